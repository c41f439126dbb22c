#!/usr/bin/env bash
# Renders the manual page with every troff warning turned on and fails on any
# warning; then checks the rendered text against the program itself: every
# option that --help-full shows, every exit code that src/errors.h names and
# the version on the banner must appear in it.
# Arguments: the page's source, the ratescope executable, src/errors.h.
set -euo pipefail
page=$1 binary=$2 errors_header=$3

if ! command -v groff >/dev/null; then
  echo "SKIP: groff is not installed (scripts/install-deps installs groff-base)"
  exit 77
fi
export LC_ALL=C.UTF-8
fail=0

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "FAIL: groff warns about the page:"
  echo "$warnings"
  fail=1
fi
# man's own pipeline (preprocessors, 80 columns) must be just as quiet.
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: man -l warns about the page:"
    echo "$warnings"
    fail=1
  fi
fi

# The page as plain text, without bold or underlining.
text=$(groff -man -Tutf8 -P-cbou "$page")
section() {  # the lines of one section, without its heading
  awk -v name="$1" '$0 == name { inside = 1; next } /^[A-Z]/ { inside = 0 } inside' <<<"$text"
}

options=$(section OPTIONS)
help=$("$binary" --help-full)
if ! grep -qE '^  -h \[ --help \]' <<<"$help"; then
  echo "FAIL: cannot read the options from ratescope --help-full:"
  echo "$help"
  exit 1
fi
# "  -i [ --input ] arg   input file" and "  --old-colorscheme   same as ..."
while read -r short long; do
  if ! grep -qF -- "-$short, --$long" <<<"$options"; then
    echo "FAIL: OPTIONS does not describe -$short, --$long"
    fail=1
  fi
done < <(sed -nE 's/^  -([[:alnum:]]) \[ --([[:alnum:]-]+) \].*/\1 \2/p' <<<"$help")
while read -r long; do
  if ! grep -qE -- "^ +--$long( |\$)" <<<"$options"; then
    echo "FAIL: OPTIONS does not describe --$long"
    fail=1
  fi
done < <(sed -nE 's/^  --([[:alnum:]-]+) .*/\1/p' <<<"$help")

status=$(section "EXIT STATUS")
grep -qE '^ *exit_usage = 64,' "$errors_header" || { echo "FAIL: no exit codes found in $errors_header"; exit 1; }
while read -r code; do
  if ! grep -qE "^ +$code( |\$)" <<<"$status"; then
    echo "FAIL: EXIT STATUS does not explain exit code $code"
    fail=1
  fi
done < <(sed -nE 's/^ *exit_[a-z_]+ = ([0-9]+),.*/\1/p' "$errors_header")

version=$("$binary" --version | head -n 1 | cut -d' ' -f1,2)
if [ "$(tail -n 1 <<<"$text" | awk '{ print $1, $2 }')" != "$version" ]; then
  echo "FAIL: the page's footer does not name $version:"
  tail -n 1 <<<"$text"
  fail=1
fi

for name in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES BUGS "SEE ALSO"; do
  grep -qx "$name" <<<"$text" || { echo "FAIL: the page has no $name section"; fail=1; }
done

[ "$fail" -eq 0 ] && echo "PASS: the manual page renders cleanly and matches the program"
exit "$fail"
