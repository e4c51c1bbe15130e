#!/usr/bin/env bash
# The manual page generator on help texts of other shapes than today's (the
# help will change): each page renders without a warning from man and has
# the name line, the synopsis and the entries the help gave; a failing
# --help fails the build, a missing --version falls back to the version given.
# Usage: check_help_to_man.sh WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
generator=$here/../../packaging/help_to_man.pl
work=$1/help-to-man
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# fake_program NAME VERSION_LINE: a kelvane-dft that prints the help on stdin.
fake_program() {
  mkdir -p "$work/$1"
  cat > "$work/$1/help.txt"
  cat > "$work/$1/kelvane-dft" <<EOF
#!/bin/sh
if [ "\$1" = --version ]; then [ -n "$2" ] || exit 64; echo "$2"; exit 0; fi
cat "$work/$1/help.txt"
EOF
  chmod +x "$work/$1/kelvane-dft"
}
# expect NAME PATTERN...: the rendered page of NAME holds each (fixed) line part.
expect() {
  local name=$1 page=$work/$1/kelvane-dft.1
  shift
  perl "$generator" "$work/$name/kelvane-dft" 9.8.7 "$page" 'kelvane(1)' || { fail "$name: no page"; return; }
  man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2> "$work/$name/warnings" > /dev/null
  [ -s "$work/$name/warnings" ] && fail "$name: man warns: $(cat "$work/$name/warnings")"
  MANWIDTH=200 man -l "$page" > "$work/$name/page.txt" 2>/dev/null
  for want in "$@"; do
    grep -qF -- "$want" "$work/$name/page.txt" || fail "$name: the page lacks '$want'"
  done
  if [ "$failures" -eq 0 ]; then echo "ok: $name"; fi
}

fake_program usage-first "" <<'EOF'
usage: kelvane-dft INPUT.bmp [-o OUTPUT.bmp] [--threads N]
       kelvane-dft --sample PATH

Computes the spectrum of a picture. It writes a BMP.

  -o OUTPUT          where to write
  --engine reference the per-term definition
  --threads N        threads (default: every core)
EOF
expect usage-first "kelvane-dft - computes the spectrum of a picture" "Kelvane 9.8.7" \
  "SYNOPSIS" "kelvane-dft --sample PATH" "OPTIONS" "--engine reference" "the per-term definition" "SEE ALSO"

fake_program name-first "kelvane-dft 2.0.1 (Kelvane)" <<'EOF'
kelvane-dft - the magnitude spectrum of a picture, from a terminal

Usage:
  kelvane-dft [options] INPUT [-o OUTPUT]
  kelvane-dft --version

Reads a BMP, PNG or JPEG picture. A \backslash and
.a dot at the start of a line stay text.

Options:
  -o, --output FILE    where to write,
                       in the picture's own format
  --threads N
	threads to use
  -h, --help           this help

EXIT STATUS
  0    done
  65   the input is refused
Faults: tell the developers.
EOF
expect name-first "kelvane-dft - the magnitude spectrum of a picture, from a terminal" "Kelvane 2.0.1" \
  "kelvane-dft [options] INPUT [-o OUTPUT]" "A \\backslash and .a dot at the start" "OPTIONS" \
  "-o, --output FILE" "where to write, in the picture's own format" "threads to use" "EXIT STATUS" \
  "65     the input is refused" "Faults: tell the developers."

fake_program bare-usage "" <<'EOF'
kelvane-dft INPUT [--threads N]
  --threads N   how many
EOF
expect bare-usage "kelvane-dft - a program of Kelvane" "OPTIONS" "kelvane-dft INPUT [--threads N]" "--threads N" "how many"

printf '#!/bin/sh\nexit 3\n' > "$work/failing" && chmod +x "$work/failing"
if perl "$generator" "$work/failing" 1.0 "$work/failing.1" 2>/dev/null || [ -e "$work/failing.1" ]; then
  fail "a failing --help made a page"
fi

[ "$failures" -eq 0 ] || { echo "check_help_to_man: $failures failure(s)"; exit 1; }
