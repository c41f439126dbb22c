#!/usr/bin/env bash
# Regenerates the small files with a CRC in every frame that the frame CRC
# tests read: Layer III from lame -p, Layer II from twolame --protect.
#
# Needs lame, twolame and sox (made with LAME 3.100, TwoLAME 0.4.0 and SoX
# 14.4.2). On Debian/Ubuntu:
#   apt-get install -y lame twolame sox
#
# The audio is synthesized; sox runs with -R so its noise and pluck
# generators give the same samples on every run.
set -euo pipefail
cd "$(dirname "$0")"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# synth OUT.wav RATE CHANNELS SECONDS
synth() {
    sox -R -n -r "$2" -c "$3" -b 16 "$tmp/$1" synth "$4" pluck A3 pluck mix E4 synth "$4" pinknoise mix gain -6
}

synth s44.wav 44100 2 1
synth m44.wav 44100 1 1
synth s22.wav 22050 2 1
synth m8.wav 8000 1 1
synth s48.wav 48000 2 0.3
synth m48.wav 48000 1 0.3
synth s32.wav 32000 2 0.3
synth s24.wav 24000 2 0.3
synth s44short.wav 44100 2 0.3

# Layer III: MPEG-1 joint stereo and mono, MPEG-2 joint stereo, MPEG 2.5
# mono; each begins with lame's "Info" frame, which is protected as well.
lame --quiet -p -b 128 "$tmp/s44.wav" crc_l3_mpeg1_joint.mp3
lame --quiet -p -b 64 -m m "$tmp/m44.wav" crc_l3_mpeg1_mono.mp3
lame --quiet -p -b 48 "$tmp/s22.wav" crc_l3_mpeg2_joint.mp3
lame --quiet -p -b 16 -m m "$tmp/m8.wav" crc_l3_mpeg25_mono.mp3

# Layer II, one file for each allocation table and the joint-stereo bound:
# per channel 96 kbit/s at 44.1 kHz (table b), 64 at 48 kHz joint stereo
# (a), 128 at 48 kHz (a again), 48 mono at 48 kHz (c), 32 at 32 kHz (d),
# and MPEG-2 at 24 kHz joint stereo (the low-sampling-rate table).
twolame --quiet --protect -m s -b 192 "$tmp/s44short.wav" crc_l2_44100_b.mp2
twolame --quiet --protect -m j -b 128 "$tmp/s48.wav" crc_l2_48000_a_joint.mp2
twolame --quiet --protect -m s -b 256 "$tmp/s48.wav" crc_l2_48000_a.mp2
twolame --quiet --protect -m m -b 48 "$tmp/m48.wav" crc_l2_48000_c_mono.mp2
twolame --quiet --protect -m s -b 64 "$tmp/s32.wav" crc_l2_32000_d.mp2
twolame --quiet --protect -m j -b 64 "$tmp/s24.wav" crc_l2_24000_lsf_joint.mp2

ls -l crc_l*.mp[23]
