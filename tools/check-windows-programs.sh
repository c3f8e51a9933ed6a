#!/usr/bin/env bash
# Checks the Windows programs in a folder: each is a GUI program of its
# processor that imports nothing but the system's own DLLs, so that it runs
# on a bare Windows without anything beside it.
#
#   tools/check-windows-programs.sh build-windows/bin
set -euo pipefail

bin=$1
system_dlls="advapi32.dll gdi32.dll kernel32.dll msvcrt.dll shell32.dll user32.dll winmm.dll"
status=0

check() {
  local program=$1 format=$2 objdump=$3
  if [ ! -f "$bin/$program" ]; then
    echo "$program: missing" >&2
    status=1
    return
  fi
  local info
  info=$("$objdump" -p "$bin/$program")
  if ! grep -q "file format $format\$" <<<"$info"; then
    echo "$program: not a $format program" >&2
    status=1
  fi
  if ! grep -q "Subsystem.*(Windows GUI)" <<<"$info"; then
    echo "$program: not a GUI program" >&2
    status=1
  fi
  local dll
  for dll in $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$info" | tr 'A-Z' 'a-z'); do
    if ! grep -qw "$dll" <<<"$system_dlls"; then
      echo "$program: imports $dll, which Windows does not have" >&2
      status=1
    fi
  done
}

check quenvari-win64.exe pei-x86-64 x86_64-w64-mingw32-objdump
check quenvari-win64-b.exe pei-x86-64 x86_64-w64-mingw32-objdump
check quenvari-win32.exe pei-i386 i686-w64-mingw32-objdump
[ $status -eq 0 ] && echo "Windows programs checked: $(cd "$bin" && echo quenvari-win*.exe)"
exit $status
