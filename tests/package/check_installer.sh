#!/usr/bin/env bash
# The Windows installer as a user (or an administrator's script) runs it, in
# a fresh Wine prefix: a silent install into Program Files puts the zip's
# files there with an uninstaller, a Start menu entry that opens the window
# program, and the Add/Remove Programs entry; the installed kelvane-dft.exe
# runs; a silent uninstall takes all of that away again. Installed with /D=
# into a folder that holds a file of the user's, the installer goes there
# (and there again when run once more without /D=), and the uninstaller
# leaves the user's file and its folder. And the installer made again from
# the same build is the same bytes.
# Usage: check_installer.sh kelvane-setup-VERSION.exe PACKAGE.zip LINUX_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${KELVANE_IN_XVFB:-}" ]; then
  exec env KELVANE_IN_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" "$@"
fi
setup=$(realpath "$1")
zip=$(realpath "$2")
linux=$(realpath "$3")
version=$(basename "$setup" .exe)
version=${version#kelvane-setup-}
source tests/windows/wine_env.sh
source tests/package/wine_window.sh
export WINEPREFIX=$win_out/wine-prefix-installer  # a machine without Kelvane
work=$win_out/check/installer
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
start=$SECONDS

cp "$setup" "$work/first.exe"
sleep 1  # a time stamp that leaked into the installer would now differ
cmake --build "$win_out" --target kelvane-installer >/dev/null
again=$win_out/package/$(basename "$setup")
cmp -s "$work/first.exe" "$again" && ok "the installer made twice is the same bytes ($(stat -c %s "$setup") bytes)" \
  || fail "the installer made twice differs"

# What the installer should install: the zip's files.
(cd "$work" && cmake -E tar xf "$zip")
shipped=$(echo "$work"/kelvane-*-windows-x64)
drive_c=$WINEPREFIX/drive_c
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvane'
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kelvane.lnk"
unix_path() { local p=${1#C:\\}; echo "$drive_c/${p//\\//}"; }

fresh_wine_prefix
wine_on_this_display

# The Add/Remove Programs entry's values that a user or a script reads.
entry() {
  timeout 60 wine reg query "$key" 2>/dev/null | tr -d '\r' \
    | sed -n -E 's/^    (DisplayName|DisplayVersion|Publisher|InstallLocation|UninstallString|QuietUninstallString)    REG_SZ    /\1=/p' | sort
}

# silent_install WINDOWS_DIR [INSTALLER_ARGS...]: runs the installer with /S
# and checks what it left in WINDOWS_DIR, the Start menu and the registry.
silent_install() {
  local windir=$1 dir
  shift
  dir=$(unix_path "$windir")
  echo "-- kelvane-setup /S $*"
  wine_run 120 "$setup" /S "$@" || fail "the installer ended with status $?"
  timeout 60 wineserver -w
  (cd "$shipped" && ls -A; echo uninstall.exe; [ ! -e "$dir/mine.txt" ] || echo mine.txt) | sort > "$work/expected"
  (cd "$dir" 2>/dev/null && ls -A | sort) > "$work/files" || true
  if diff -u "$work/expected" "$work/files"; then ok "$windir holds $(tr '\n' ' ' < "$work/files")"
  else fail "the files in $windir"; fi
  for file in "$shipped"/*; do
    cmp -s "$file" "$dir/$(basename "$file")" || fail "the installed $(basename "$file") is not the zip's"
  done
  [ -f "$shortcut" ] && ok "the Start menu entry" || fail "no Start menu entry ($shortcut)"
  cat > "$work/entry-expected" <<END
DisplayName=Kelvane
DisplayVersion=$version
InstallLocation=$windir
Publisher=The Kelvane developers
QuietUninstallString="$windir\\uninstall.exe" /S
UninstallString="$windir\\uninstall.exe"
END
  entry > "$work/entry"
  if diff -u "$work/entry-expected" "$work/entry"; then ok "the Add/Remove Programs entry"
  else fail "the Add/Remove Programs entry"; fi
}

# silent_uninstall WINDOWS_DIR: runs its uninstaller with /S (it copies
# itself to the temporary folder and starts that copy: wineserver -w waits
# for it) and checks that all it installed has gone, and nothing else.
silent_uninstall() {
  local windir=$1 dir
  dir=$(unix_path "$windir")
  echo "-- uninstall.exe /S from $windir"
  wine_run 120 "$dir/uninstall.exe" /S || fail "the uninstaller ended with status $?"
  timeout 60 wineserver -w
  local left
  left=$(cd "$dir" 2>/dev/null && ls -A | tr '\n' ' ') || true
  if [ -f "$work/user-file" ]; then
    [ "$left" = "mine.txt " ] && cmp -s "$work/user-file" "$dir/mine.txt" \
      && ok "the uninstaller left the user's file alone, and took its own" \
      || fail "after uninstalling, $windir holds: $left"
  else
    [ ! -e "$dir" ] && ok "$windir has gone" || fail "after uninstalling, $windir holds: $left"
  fi
  [ ! -e "$shortcut" ] && ok "the Start menu entry has gone" || fail "the Start menu entry is still there"
  timeout 60 wine reg query "$key" >/dev/null 2>&1 && fail "the Add/Remove Programs entry is still there" \
    || ok "the Add/Remove Programs entry has gone"
}

default='C:\Program Files\Kelvane'
silent_install "$default"
echo "-- the installed programs"
version_linux=$("$linux/kelvane-dft" --version)
version_installed=$(cd "$work" && wine_run 60 "$(unix_path "$default")/kelvane-dft.exe" --version | tr -d '\r') \
  || fail "the installed kelvane-dft.exe --version"
[ "$version_installed" = "$version_linux" ] && ok "the installed kelvane-dft.exe --version: $version_installed" \
  || fail "the installed kelvane-dft.exe --version said '$version_installed', the Linux build '$version_linux'"
window_opens_and_closes "kelvane.exe from the Start menu entry" "$work" start /wait /unix "$shortcut"
silent_uninstall "$default"

chosen='C:\Tools\Kelvane Spectrum'
mkdir -p "$(unix_path "$chosen")"
echo "the user's own notes" > "$work/user-file"
cp "$work/user-file" "$(unix_path "$chosen")/mine.txt"
# /D= is the rest of the command line, unquoted even with spaces in it: wine
# joins separate words with spaces, as cmd passes what the user typed.
read -r -a words <<< "/D=$chosen"
silent_install "$chosen" "${words[@]}"
silent_install "$chosen"  # again, without /D=: where it went before
[ ! -e "$(unix_path "$default")" ] || fail "installed again, it also went to $default"
silent_uninstall "$chosen"

echo "check_installer: $(stat -c %s "$setup") bytes, checked in $((SECONDS - start)) s"
[ "$failures" -eq 0 ] || { echo "check_installer: $failures failure(s)"; exit 1; }
