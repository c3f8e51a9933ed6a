#!/bin/bash
# Checks that no room of the engine uses a symbol defined by a room above it.
# Usage: check-layers.sh NM ROOM=LIBRARY... (lowest room first; one room may
# be given several libraries, one after the other, and they share its rank).
# Prints every upward use and fails on any; the platform's sound channels,
# which play files by name through brelnik and scene, are the one use the
# other way and are allowed. A library that is missing, or that nm cannot
# read, fails the check too, since its uses would go unseen. Only where there
# is no nm and none of the libraries exists (nothing was built to check) is
# the check skipped, with a message.
set -u
nm_tool=$1
shift
if ! command -v "$nm_tool" > /dev/null 2>&1; then
  for spec in "$@"; do
    if [ -f "${spec#*=}" ]; then
      echo "check-layers: no nm ($nm_tool) to read the built libraries with"
      exit 1
    fi
  done
  echo "check-layers: no nm ($nm_tool) and no library built, check skipped"
  exit 0
fi
rank=-1
previous=
for spec in "$@"; do
  room=${spec%%=*}
  lib=${spec#*=}
  if [ "$room" != "$previous" ]; then
    rank=$((rank + 1))
    previous=$room
  fi
  if [ ! -f "$lib" ]; then
    echo "E library $lib of $room is missing"
    continue
  fi
  if ! defined=$("$nm_tool" -A --defined-only "$lib" 2> /dev/null) || ! used=$("$nm_tool" -A -u "$lib" 2> /dev/null); then
    echo "E $nm_tool cannot read $lib of $room"
    continue
  fi
  awk -v r="$rank" -v room="$room" 'NF >= 3 && $(NF-1) ~ /^[TDBRVWSGu]$/ {print "D", r, room, $NF}' <<< "$defined"
  awk -v r="$rank" -v room="$room" 'NF >= 2 {f = $1; sub(/:$/, "", f); n = split(f, p, ":"); print "U", r, room, $NF, p[n]}' <<< "$used"
done | awk '
  $1 == "E" { sub(/^E /, ""); failure[++failures] = $0; next }
  $1 == "D" { if (!($4 in rank) || $2 < rank[$4]) { rank[$4] = $2; room[$4] = $3 } next }
  { use[++n] = $0 }
  END {
    bad = 0
    for (i = 1; i <= failures; i++) { print "check-layers: " failure[i]; bad = 1 }
    for (i = 1; i <= n; i++) {
      split(use[i], f, " ")
      s = f[4]
      if (!(s in rank) || rank[s] <= f[2]) continue
      # The platform sound channels load their files by name.
      if (f[3] == "platform" && f[5] ~ /^audio_/ && (room[s] == "brelnik" || room[s] == "scene")) continue
      print "check-layers: " f[3] " (" f[5] ") uses " s " of " room[s]
      bad = 1
    }
    if (!bad) print "check-layers: every room uses only the rooms below it"
    exit bad
  }'
