#!/usr/bin/env bash
# Draws the README's pair of charts with their spectrograms: a genuine
# 320 kbit/s encode (spectrogram_genuine.png) and the same source encoded
# at 128 kbit/s, decoded and encoded again at 320 (spectrogram_transcode.png),
# with a ratescope that is already built (its modules beside it). The
# source is synthesized by sox (pink noise that swells and a sweep), so a
# second run draws the same pictures. Works from any directory.
#
# Usage: sample/make_spectrograms.sh [path/to/ratescope]
#   (default: build/ratescope in the repository)
# Needs sox, lame and ffmpeg.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-$here/../build/ratescope}
if [[ ! -x $binary ]]; then
  echo "$0: no ratescope binary at $binary; build it first or pass its path" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
sox -R -m "|sox -R -n -r 44100 -c 2 -p synth 20 pinknoise tremolo 0.25 70 vol 0.5" \
          "|sox -R -n -r 44100 -c 2 -p synth 20 sine 100-18000 vol 0.2" -b 16 source.wav
lame --quiet -b 320 source.wav genuine.mp3
lame --quiet -b 128 source.wav first_128.mp3
ffmpeg -v quiet -y -i first_128.mp3 -f wav - | lame --quiet -b 320 - transcode.mp3

for name in genuine transcode; do
  if ! log=$("$binary" -p chart --decode --size 900x600 --output "$here/spectrogram_$name.png" "$name.mp3" 2>&1); then
    printf '%s\n' "$log" >&2
    exit 1
  fi
  echo "wrote $here/spectrogram_$name.png"
done
