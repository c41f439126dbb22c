#!/usr/bin/env bash
# Draws chart.png, the README's readable chart, from sample.mp3 with a
# ratescope that is already built (its chart module beside it). Works from
# any directory.
#
# Usage: sample/make_chart.sh [path/to/ratescope]
#   (default: build/ratescope in the repository)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-$here/../build/ratescope}
if [[ ! -x $binary ]]; then
  echo "$0: no ratescope binary at $binary; build it first or pass its path" >&2
  exit 1
fi

# The name shown is the one given: run from the repository, so that the
# title reads sample/sample.mp3.
cd "$here/.."
if ! log=$("$binary" -p chart --output sample/chart.png sample/sample.mp3 2>&1); then
  printf '%s\n' "$log" >&2
  exit 1
fi
echo "wrote $here/chart.png"
