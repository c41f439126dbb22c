#!/usr/bin/env bash
# Makes small clean encoder-made files of every MPEG version, channel mode
# and kind of bitrate, on which the checks of what lies inside the frames
# must find nothing.
#
# Usage: make_clean_files.sh [OUT_DIR]     (default: the clean/ folder here)
#
# Needs sox, lame and ffmpeg (made with SoX 14.4.2, LAME 3.100 and FFmpeg
# 5.1 with libmp3lame). On Debian: apt-get install -y sox lame ffmpeg
#
# The input audio is synthesized with fixed parameters (sox -R), so a
# second run gives the same bytes with the same tools. File names say what
# each is: lame_<version>_<mode>_<bitrate kind>.mp3, where the version is
# given by the sampling rate lame resamples to (--resample: 44.1 kHz
# MPEG-1, 22.05 kHz MPEG-2, 11.025 kHz MPEG 2.5; lame's -s would instead
# say the input's rate and stretch the audio), the mode is lame's -m (m mono,
# s stereo, j joint stereo), and the kind is CBR, ABR (--abr) or VBR (-V);
# then free-format and ffmpeg-made files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/clean}
mkdir -p "$out"
out=$(cd "$out" && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Two plucked strings over quiet pink noise, stereo, so that the encoder
# uses its bit reservoir, short and long blocks and both stereo codings.
sox -R -n -r 44100 -c 2 -b 16 "$tmp/in.wav" synth 0.6 pluck A3 pluck E4 synth 0.6 pinknoise mix gain -8 \
    fade 0 0.6 0.05

lame_q() { lame --quiet --noreplaygain "$@"; }

# version name, sampling rate (kHz), CBR and ABR bitrates, VBR quality
for version in "mpeg1 44.1 128 112 2" "mpeg2 22.05 64 56 4" "mpeg25 11.025 32 24 6"; do
    read -r name rate cbr abr quality <<<"$version"
    for mode in m s j; do
        lame_q --resample "$rate" -m "$mode" -b "$cbr" "$tmp/in.wav" "$out/lame_${name}_${mode}_cbr.mp3"
        lame_q --resample "$rate" -m "$mode" --abr "$abr" "$tmp/in.wav" "$out/lame_${name}_${mode}_abr.mp3"
        lame_q --resample "$rate" -m "$mode" -V "$quality" "$tmp/in.wav" "$out/lame_${name}_${mode}_vbr.mp3"
    done
done

# Free format, beyond the bitrate table's highest entry: MPEG-1 at 400
# kbit/s and MPEG-2 at 200, with lame's Info frame and without one (-t);
# shorter, as their frames are large.
sox "$tmp/in.wav" "$tmp/short.wav" trim 0 0.3
lame_q --freeformat -b 400 "$tmp/short.wav" "$out/lame_mpeg1_j_free400.mp3"
lame_q --freeformat -b 400 -t "$tmp/short.wav" "$out/lame_mpeg1_j_free400_notag.mp3"
lame_q --freeformat --resample 22.05 -b 200 "$tmp/short.wav" "$out/lame_mpeg2_j_free200.mp3"

# ffmpeg's libmp3lame: CBR and VBR, whose header frame carries a Lavc tag,
# and the mp3 muxer with no Xing frame at all.
ff() { ffmpeg -nostdin -v error -y -i "$tmp/in.wav" -map_metadata -1 -fflags +bitexact -c:a libmp3lame "$@"; }
ff -b:a 96k "$out/ffmpeg_mpeg1_j_cbr.mp3"
ff -q:a 4 -ar 22050 "$out/ffmpeg_mpeg2_j_vbr.mp3"
ff -b:a 64k -ac 1 -write_xing 0 "$out/ffmpeg_mpeg1_m_cbr_noxing.mp3"
