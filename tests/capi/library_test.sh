#!/usr/bin/env bash
# libratescope exports its C interface alone (the rs_ functions its header
# declares, each in the RATESCOPE_0 version node), carries its soname, and
# needs none of what the command line, the plotters and the chart module
# bring: libgd, Boost.Program_options, cairo.
# Arguments: the built library, its header.
set -uo pipefail
library=$1 header=$2
for tool in nm objdump; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
fail=0

# The version node shows as an absolute symbol of its own name.
exported=$(nm -D --defined-only "$library" | awk '$2 != "A" { print $3 }')
if [ -z "$exported" ]; then
  echo "FAIL: the library exports nothing"
  fail=1
fi
others=$(grep -v '^rs_[a-z0-9_]*@@RATESCOPE_0$' <<<"$exported")
if [ -n "$others" ]; then
  echo "FAIL: the library exports more than its rs_ functions in RATESCOPE_0:"
  echo "$others"
  fail=1
fi
# Every function the header declares, and those alone.
declared=$(grep -oE '^RS_API [^(]*\brs_[a-z0-9_]+\(' "$header" | grep -oE 'rs_[a-z0-9_]+' | sort)
if [ "$(wc -l <<<"$declared")" -lt 5 ]; then
  echo "FAIL: no functions were found declared in $header"
  fail=1
fi
for entry in $declared; do
  grep -qx "$entry@@RATESCOPE_0" <<<"$exported" || { echo "FAIL: $entry is not exported"; fail=1; }
done
undeclared=$(comm -13 <(echo "$declared") <(sed 's/@@.*//' <<<"$exported" | sort))
if [ -n "$undeclared" ]; then
  echo "FAIL: the library exports functions the header does not declare: $undeclared"
  fail=1
fi

soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
if [ "$soname" != libratescope.so.0 ]; then
  echo "FAIL: the soname is '$soname', not libratescope.so.0"
  fail=1
fi
needed=$(objdump -p "$library" | awk '$1 == "NEEDED" { print $2 }')
for unwanted in libgd libboost_program_options libcairo libpango libfontconfig libpng libisal; do
  if grep -q "^$unwanted" <<<"$needed"; then
    echo "FAIL: the library needs $(grep "^$unwanted" <<<"$needed")"
    fail=1
  fi
done
# Nor does it carry their code: the command line's option parser, the
# image plotter's GD calls.
undefined=$(nm -D --undefined-only "$library" | awk '{ print $2 }')
if grep -qE '^gd|program_options' <<<"$undefined"; then
  echo "FAIL: the library calls into libgd or Boost.Program_options: $(grep -E '^gd|program_options' <<<"$undefined")"
  fail=1
fi
[ "$fail" -eq 0 ] && echo "libratescope exports $(wc -l <<<"$exported") rs_ functions and needs: $(tr '\n' ' ' <<<"$needed")"
exit "$fail"
