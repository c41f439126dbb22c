#!/usr/bin/env bash
# Makes the small lame-made files whose LAME tags the encoder settings tests
# read: one file for each -V quality, two ABR bitrates, CBR at two
# bitrates and at the best and fastest -q, a mono, a stereo 48 kHz and a
# 22.05 kHz source, a measured ReplayGain peak and no ReplayGain at all.
#
# Usage: make_settings_files.sh [OUT_DIR]   (default: the settings/ folder here)
#
# Needs sox and lame (made with SoX 14.4.2 and LAME 3.100). On Debian:
#   apt-get install -y sox lame
#
# The input is a quarter second of a 440 Hz sine at -6 dB (sox -R, so a
# second run gives the same bytes): the tag lame writes does not depend on
# the length, and a short input keeps the files small.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/settings}
mkdir -p "$out"
out=$(cd "$out" && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sine() { sox -R -n -r "$1" -c "$2" -b 16 "$3" synth 0.25 sine 440 gain -6; }
sine 44100 2 "$tmp/s44.wav"
sine 48000 2 "$tmp/s48.wav"
sine 22050 2 "$tmp/s22.wav"

enc() { local name=$1; shift; lame --quiet "$@" "$out/$name.mp3"; }

for v in 0 1 2 3 4 5 6 7 8 9; do
    enc "lame_v$v" -V "$v" "$tmp/s44.wav"
done
enc lame_abr160 --abr 160 "$tmp/s44.wav"
enc lame_abr64 --abr 64 "$tmp/s44.wav"
enc lame_b320 -b 320 "$tmp/s44.wav"
enc lame_b128 -b 128 "$tmp/s44.wav"
enc lame_q0_b64 -q 0 -b 64 "$tmp/s44.wav"
enc lame_q9_b64 -q 9 -b 64 "$tmp/s44.wav"
enc lame_mono_b64 -m m -b 64 "$tmp/s44.wav"
enc lame_stereo_48k_b128 -m s -b 128 "$tmp/s48.wav"
enc lame_22k_v5 -V 5 "$tmp/s22.wav"
enc lame_v2_peak -V 2 --replaygain-accurate "$tmp/s44.wav"
enc lame_v4_noreplaygain -V 4 --noreplaygain "$tmp/s44.wav"

ls -l "$out"
