#!/usr/bin/env bash
# Draws sample.png, the README's picture, from sample.mp3 with a ratescope
# that is already built. Works from any directory.
#
# Usage: sample/make_picture.sh [path/to/ratescope]
#   (default: build/ratescope in the repository)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-$here/../build/ratescope}
if [[ ! -x $binary ]]; then
  echo "$0: no ratescope binary at $binary; build it first or pass its path" >&2
  exit 1
fi

# Keep the report and the scan's notes out of the way; show them on failure.
if ! log=$("$binary" --image --output "$here/sample.png" "$here/sample.mp3" 2>&1); then
  printf '%s\n' "$log" >&2
  exit 1
fi
echo "wrote $here/sample.png"
