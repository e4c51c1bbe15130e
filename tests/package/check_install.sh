#!/usr/bin/env bash
# The Debian package installed as a user installs it, on a fresh minimal
# Debian 12 made here with debootstrap: apt resolves its dependencies from
# Debian's archive, the programs are on the PATH and run, and removing the
# package takes its files away. Needs root and Debian's mirror; where the
# fresh system cannot be made (no root, no network), says so and stops,
# since check_deb.sh has run the programs from the unpacked package.
# Usage: check_install.sh PACKAGE.deb LINUX_BUILD_DIR
set -euo pipefail
deb=$(realpath "$1")
linux=$(realpath "$2")
# Debian's archive as this machine's apt reaches it: its mirror for
# bookworm and its proxy, if any.
mirror=${DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' 2>/dev/null \
  | awk '$2 == "bookworm" && $3 == "main" {print $1; exit}')}
mirror=${mirror:-http://deb.debian.org/debian}
eval "$(apt-config shell http_proxy Acquire::http::Proxy)"
proxy=()
if [ -n "${http_proxy:-}" ]; then export http_proxy; proxy=("http_proxy=$http_proxy"); fi
target=$linux/package-chroot
cache=$linux/package-chroot-cache  # debootstrap's downloads, kept between runs
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
  echo "skipped: installing in a fresh Debian needs root and debootstrap"
  exit 0
fi

# Nothing is mounted in the new system; should anything be, it is left in
# place rather than removed with the folder.
remove_target() {
  if grep -qF " $target/" /proc/mounts; then
    echo "check_install: something is mounted under $target; not removing it" >&2
    return 1
  fi
  rm -rf "$target"
}
remove_target
trap remove_target EXIT
mkdir -p "$cache"

start=$SECONDS
if ! timeout 600 debootstrap --variant=minbase --cache-dir="$cache" bookworm "$target" "$mirror" \
    > "$linux/debootstrap.log" 2>&1; then
  tail -n 5 "$linux/debootstrap.log"
  echo "skipped: debootstrap could not make a Debian 12 from $mirror (log: $linux/debootstrap.log)"
  exit 0
fi
echo "a fresh Debian 12 (minbase) from $mirror in $((SECONDS - start)) s"

in_target() { chroot "$target" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "${proxy[@]}" "$@"; }
# A system made for this test only: dpkg need not wait for each file on disk.
cp "$deb" "$target/tmp/kelvane.deb"
cp "$linux/kelvane-dft" "$target/tmp/"  # only to make the expected bytes, then removed
start=$SECONDS
if in_target sh -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Options::=--force-unsafe-io /tmp/kelvane.deb' \
    > "$linux/package-install.log" 2>&1; then
  ok "apt-get install kelvane.deb with its dependencies in $((SECONDS - start)) s ($(grep -c '^Setting up' "$linux/package-install.log") packages set up)"
else
  tail -n 20 "$linux/package-install.log"
  fail "apt-get install kelvane.deb"
  exit 1
fi
in_target dpkg-query -W -f='${Package} ${Version} ${Status}\n' kelvane qt6-wayland

where=$(in_target sh -c 'command -v kelvane-dft; command -v kelvane' | tr '\n' ' ')
[ "$where" = "/usr/bin/kelvane-dft /usr/bin/kelvane " ] && ok "on the PATH: $where" || fail "on the PATH: '$where'"
if in_target sh -c 'cd /tmp && kelvane-dft --sample sample.bmp && kelvane-dft sample.bmp -o dft.bmp && ./kelvane-dft sample.bmp -o expected.bmp >/dev/null && cmp dft.bmp expected.bmp'; then
  ok "the installed kelvane-dft: the sample and its spectrum, the build's bytes"
else
  fail "the installed kelvane-dft"
fi
rm -f "$target/tmp/kelvane-dft"
rc=0
in_target sh -c 'cd /tmp && QT_QPA_PLATFORM=offscreen timeout 5 kelvane' > "$linux/package-kelvane.log" 2>&1 || rc=$?
[ "$rc" -eq 124 ] && ok "the installed kelvane starts and runs until stopped" \
  || { fail "the installed kelvane ended with $rc"; cat "$linux/package-kelvane.log"; }
# The platform plugins a desktop uses: X11 (in libqt6gui6) and Wayland (qt6-wayland).
plugins=/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms
for plugin in libqxcb.so libqwayland-generic.so; do
  if ! in_target test -f "$plugins/$plugin"; then fail "$plugin is not installed"
  elif in_target ldd "$plugins/$plugin" | grep 'not found'; then fail "$plugin lacks libraries"
  else ok "$plugin installed, its libraries there"; fi
done
for f in /usr/share/applications/kelvane.desktop /usr/share/icons/hicolor/48x48/apps/kelvane.png /usr/share/man/man1/kelvane-dft.1.gz; do
  in_target test -f "$f" || fail "$f is not installed"
done

in_target sh -c 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -q kelvane' > /dev/null 2>&1 || fail "apt-get remove kelvane"
left=$(in_target sh -c 'ls /usr/bin/kelvane* /usr/share/applications/kelvane.desktop /usr/share/man/man1/kelvane* 2>/dev/null' || true)
[ -z "$left" ] && ok "apt-get remove takes the files away" || fail "left after removal: $left"

[ "$failures" -eq 0 ] || { echo "check_install: $failures failure(s)"; exit 1; }
