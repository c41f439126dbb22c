#!/usr/bin/env bash
# Draws report.png, the README's picture of the HTML report: a ratescope
# that is already built writes the page over the sample and the test files
# (noise.wav among them, a file that fails), and headless Chromium takes a
# screenshot of it. Works from any directory.
#
# Usage: sample/make_report.sh [path/to/ratescope]
#   (default: build/ratescope in the repository)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
binary=${1:-$root/build/ratescope}
if [[ ! -x $binary ]]; then
  echo "$0: no ratescope binary at $binary; build it first or pass its path" >&2
  exit 1
fi
browser=$(command -v chromium || true)
if [[ -z $browser ]]; then
  echo "$0: chromium is needed (scripts/install-deps installs it)" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The names as the repository has them, not as this machine's paths; a
# file that fails is part of the picture, so the run's status is not.
(cd "$root" && "$binary" --format html sample/sample.mp3 tests/data/*.mp[23] tests/data/noise.wav \
  >"$scratch/report.html" 2>"$scratch/errors") || true
if ! grep -q '</html>' "$scratch/report.html"; then
  cat "$scratch/errors" >&2
  exit 1
fi

# Chromium will not start as root without --no-sandbox.
sandbox=()
[[ $(id -u) -eq 0 ]] && sandbox=(--no-sandbox)
if ! log=$("$browser" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
             --disable-component-update --disable-sync --hide-scrollbars "${sandbox[@]}" \
             --user-data-dir="$scratch/profile" --window-size=1400,1360 \
             --screenshot="$here/report.png" "file://$scratch/report.html" 2>&1); then
  printf '%s\n' "$log" >&2
  exit 1
fi
echo "wrote $here/report.png"
