#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when
# they are missing. Runs apt-get as root, through sudo otherwise.
# `install-deps.sh fuzz` also installs the compiler of the fuzz programs,
# `install-deps.sh bench` the OpenGL library the benchmarks compare against.
# The 32-bit program's i386 libraries come from the i386 architecture, which
# is added to dpkg first when it is missing. The install never removes a
# package; it may upgrade amd64 packages to the archive's versions, since an
# i386 library and its amd64 twin must be of one version.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libbenchmark-dev
  libstb-dev libx11-dev libasound2-dev libvorbis-dev
  unifont xfonts-base zlib1g-dev
  xvfb xdotool x11-apps alsa-utils
  # The Windows programs and their tests: mingw-w64 with the posix thread
  # model, GoogleTest's sources, and Wine to run them (64-bit only).
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64
  # The 32-bit Linux program: the multilib compiler, and qemu to run its tests.
  g++-multilib qemu-user
)
# The 32-bit build (`make linux32`), its build-time tools and its tests.
i386_packages=(
  libx11-dev:i386 libasound2-dev:i386 libvorbis-dev:i386 libstb-dev:i386
  zlib1g-dev:i386 libgtest-dev:i386
)
packages+=("${i386_packages[@]}")
if [ "${1:-}" = "fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [ "${1:-}" = "bench" ]; then
  packages+=(libosmesa6-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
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
