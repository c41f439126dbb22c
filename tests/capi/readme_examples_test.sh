#!/usr/bin/env bash
# The README's C and Python examples work as written against an installed
# tree: the library, the development files and the Python module are
# installed by component into a scratch prefix; the C example is built with
# the pkg-config line there and both run on the sample, found by the loader
# without RATESCOPE_LIBRARY. Both must print the figures the program's JSON
# has, and fail on a missing file with its code and message.
# Arguments: the README, the build tree, the sample, the built ratescope,
# the Python interpreter (empty for python3 on PATH).
set -uo pipefail
readme=$1 build=$2 sample=$3 program=$4 python=${5:-python3}
for tool in cc pkg-config "$python"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ratescope-readme.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail=0
check() {  # message, then a command that must succeed
  local message=$1
  shift
  if ! "$@"; then
    echo "FAIL: $message"
    fail=1
  fi
}

prefix=$scratch/usr
for component in libratescope0 libratescope-dev ratescope; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null ||
    { echo "FAIL: the $component component did not install"; exit 1; }
done
runtime=$(find "$prefix" -name libratescope.so.0)
[ -n "$runtime" ] || { echo "FAIL: no libratescope.so.0 was installed"; find "$prefix"; exit 1; }
libdir=$(dirname "$runtime")
check "libratescope.so.0 is no link to the versioned library" test -L "$runtime" -a -f "$(readlink -f "$runtime")"
check "no libratescope.so link beside it" test -L "$libdir/libratescope.so"
check "no include/ratescope.h" test -f "$prefix/include/ratescope.h"
check "no pkgconfig/ratescope.pc in the libdir" test -f "$libdir/pkgconfig/ratescope.pc"
check "no Python module" test -f "$prefix/lib/python3/dist-packages/ratescope/__init__.py"

# The fenced blocks of each language, as the README has them.
block() { awk -v lang="$1" '$0 == "```" lang { inside = 1; next } $0 == "```" { inside = 0 } inside' "$readme"; }
block c >"$scratch/example.c"
block python >"$scratch/example.py"
check "the README has no C example" test -s "$scratch/example.c"
check "the README has no Python example" test -s "$scratch/example.py"

export PKG_CONFIG_PATH=$libdir/pkgconfig
unset RATESCOPE_LIBRARY
# shellcheck disable=SC2046 # the flags are words
if ! cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$scratch/example.c" $(pkg-config --cflags --libs ratescope) \
     -o "$scratch/example"; then
  echo "FAIL: the C example does not build with the README's pkg-config line"
  exit 1
fi

expected=$("$program" --format json "$sample" | "$python" -c '
import json, sys
r = json.load(sys.stdin)
print("%s: %d frames, %.2f kbps, %d findings" % (r["file"], r["frames"], r["average_kbps"], r["findings"]["count"]))')
c_line=$(LD_LIBRARY_PATH=$libdir "$scratch/example" "$sample")
check "the C example failed on the sample" test $? -eq 0
check "the C example printed '$c_line', not '$expected'" test "$c_line" = "$expected"
python_line=$(cd "$scratch" && LD_LIBRARY_PATH=$libdir PYTHONPATH=$prefix/lib/python3/dist-packages \
              "$python" example.py "$sample")
check "the Python example failed on the sample" test $? -eq 0
check "the Python example printed '$python_line', not '$expected'" test "$python_line" = "$expected"

missing=$scratch/missing.mp3
c_error=$(LD_LIBRARY_PATH=$libdir "$scratch/example" "$missing" 2>&1 >/dev/null)
check "the C example did not end with 66 on a missing file" test $? -eq 66
check "the C example said '$c_error' of a missing file" test "$c_error" = "No such file or directory"
python_error=$(cd "$scratch" && LD_LIBRARY_PATH=$libdir PYTHONPATH=$prefix/lib/python3/dist-packages \
               "$python" example.py "$missing" 2>&1 >/dev/null)
check "the Python example said '$python_error' of a missing file" \
  test "$python_error" = "No such file or directory (66)"
exit "$fail"
