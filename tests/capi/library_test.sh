#!/usr/bin/env bash
# libratescope exports its C interface alone (rs_ functions, in the
# RATESCOPE_0 version node), carries its soname, and needs none of what the
# command line, the plotters and the chart module bring: libgd,
# Boost.Program_options, cairo.
# Argument: the built library.
set -uo pipefail
library=$1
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
for entry in rs_analyse_path rs_analyse_bytes rs_record_json rs_record_free rs_version; do
  grep -qx "$entry@@RATESCOPE_0" <<<"$exported" || { echo "FAIL: $entry is not exported"; fail=1; }
done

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
