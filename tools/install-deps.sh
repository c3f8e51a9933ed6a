#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when
# they are missing. Runs apt-get as root, through sudo otherwise.
#
#   install-deps.sh        everything `make test` needs (the default)
#   install-deps.sh run    only what the show, the media tool, the two side
#                          programs and the contact sheet need to build and run
#   install-deps.sh fuzz   everything, and the compiler of the fuzz programs
#   install-deps.sh bench  everything, and the OpenGL library the benchmarks
#                          compare against
#
# The 32-bit program's i386 libraries come from the i386 architecture, which
# is added to dpkg first when it is missing (not for `run`). The install never
# removes a package; it may upgrade amd64 packages to the archive's versions,
# since an i386 library and its amd64 twin must be of one version.
set -euo pipefail

mode="${1:-all}"

# The show: compiler, CMake and Ninja, X11, ALSA, stb_image/stb_vorbis, Vorbis (the
# media tool encodes the theme) and the glyph fonts with zlib to read them.
packages=(
  build-essential cmake ninja-build pkg-config
  libstb-dev libx11-dev libasound2-dev libvorbis-dev
  unifont xfonts-base zlib1g-dev
)
if [ "$mode" != "run" ]; then
  packages+=(
    libgtest-dev libbenchmark-dev
    xvfb xdotool x11-apps alsa-utils
    # The Windows programs and their tests: mingw-w64 with the posix thread
    # model, GoogleTest's sources, and Wine to run them (64-bit only).
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64
    # The 32-bit Linux program: the multilib compiler, and qemu to run its tests.
    g++-multilib qemu-user
    # The 32-bit build (`make linux32`), its build-time tools and its tests.
    libx11-dev:i386 libasound2-dev:i386 libvorbis-dev:i386 libstb-dev:i386
    zlib1g-dev:i386 libgtest-dev:i386
  )
fi
case "$mode" in
  all | run) ;;
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  bench) packages+=(libosmesa6-dev) ;;
  *)
    echo "install-deps.sh: unknown mode '$mode' (run, fuzz or bench, or nothing for all)" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing ${#missing[@]} missing packages: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}"
