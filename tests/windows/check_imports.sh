#!/usr/bin/env bash
# The Windows programs are 64-bit and self-contained: they import only DLLs
# that every Windows has (no mingw runtime DLL beside them).
# Usage: check_imports.sh PROGRAM.exe...
set -euo pipefail
system_dlls=" kernel32.dll user32.dll gdi32.dll comdlg32.dll msvcrt.dll advapi32.dll shell32.dll "
status=0
for exe in "$@"; do
  dump=$(x86_64-w64-mingw32-objdump -p "$exe")
  if ! x86_64-w64-mingw32-objdump -f "$exe" | grep -q 'file format pei-x86-64'; then
    echo "FAIL: $exe is not a 64-bit Windows program"
    status=1
  fi
  dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  for dll in $dlls; do
    case "$system_dlls" in
      *" $dll "*) ;;
      *) echo "FAIL: $exe needs $dll"; status=1 ;;
    esac
  done
  subsystem=$(awk '/^Subsystem/ {print $3, $4}' <<<"$dump")
  [ "$status" -eq 0 ] && echo "ok: $(basename "$exe"): PE32+ $subsystem, imports $dlls"
done
exit "$status"
