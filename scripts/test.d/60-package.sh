#!/usr/bin/env bash
# The packages as users get them: the Debian package (its files, desktop
# entry, manual pages, lintian, the same bytes when built twice, the
# programs unpacked and installed in a fresh Debian), the Windows zip (its
# programs run under Wine) and the Windows installer (installed, run and
# uninstalled silently in a fresh Wine prefix).
set -euo pipefail
cd "$(dirname "$0")/../.."
linux=${KELVANE_LINUX_BUILD:-build}
bash tests/package/check_help_to_man.sh "$linux"
bash scripts/package.sh > "$linux/package-paths.txt"
mapfile -t packages < <(tail -n 3 "$linux/package-paths.txt")
echo "packages: ${packages[*]}"
bash tests/package/check_deb.sh "${packages[0]}" "$linux"
bash tests/package/check_reproducible.sh "${packages[0]}" "$linux"
bash tests/package/check_install.sh "${packages[0]}" "$linux"
bash tests/package/check_zip.sh "${packages[1]}" "$linux"
bash tests/package/check_installer.sh "${packages[2]}" "${packages[1]}" "$linux"
