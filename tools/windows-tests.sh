#!/usr/bin/env bash
# Runs the tests of a Windows build folder under Wine: a private Wine prefix
# in the build folder (made on first use), a null ALSA device so that the
# sound output opens, and a virtual X display. Extra arguments go to ctest.
#
#   tools/windows-tests.sh build-windows/win64 [ctest arguments...]
set -euo pipefail

build=$(cd "$1" && pwd)
shift

export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# ALSA reads ~/.asoundrc: a home of its own with a null device.
export HOME="$build/wine-home"
mkdir -p "$HOME"
cat > "$HOME/.asoundrc" <<'ASOUND'
pcm.!default { type null }
ctl.!default { type hw card 0 }
ASOUND

xvfb_pid=
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# A display of its own; Xvfb picks a free number and writes it to a pipe.
fifo=$(mktemp -u "$build/xvfb-display.XXXXXX")
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 </dev/null &
xvfb_pid=$!
read -r -t 20 display <"$fifo" || true
rm -f "$fifo"
if [ -z "${display:-}" ]; then
  echo "windows-tests: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"

# The Wine server stays up for the whole run, and the prefix is made (or
# brought up to date) before the first test. Their output is detached:
# ctest would otherwise wait for the pipe they inherit.
start=$(date +%s)
(wineserver -p >/dev/null 2>&1 </dev/null &)
wineboot >/dev/null 2>&1 </dev/null
echo "windows-tests: Wine ready after $(( $(date +%s) - start )) s"

ctest --test-dir "$build" "$@"
