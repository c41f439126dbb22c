#!/usr/bin/env bash
# Regenerates sample.mp3, the demo file used in the README: 4.8 s of
# synthesized music-like audio (four chords of plucked strings, sines, a
# square/sawtooth bass and a little noise), encoded by lame as VBR (-V 5), so
# the first frame is a "Xing" tag frame and the audio frames use many bitrates.
#
# Needs lame, sox and python3 (made with LAME 3.100 and SoX 14.4.2). On Debian/Ubuntu:
#   apt-get install -y lame sox python3
#
# sox runs with -R ("repeatable"), so the noise and pluck generators give the
# same samples every run; re-running overwrites sample.mp3 with identical bytes
# (given the same lame/sox versions).
set -euo pipefail
cd "$(dirname "$0")"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

S="sox -R -n -r 44100 -c 1 -b 16"
$S "$tmp/s1.wav" synth 1.2 pluck C3 pluck mix E3 pluck mix G3 gain -6
$S "$tmp/s2.wav" synth 1.2 pluck A2 pluck mix C4 pluck mix E4 sine mix 880 gain -6
$S "$tmp/s3.wav" synth 1.2 square F2 pluck mix A3 pluck mix C4 pinknoise mix gain -9
$S "$tmp/s4.wav" synth 1.2 sawtooth G2 sine mix B3 sine mix D4 whitenoise mix gain -10 fade 0 1.2 0.6
sox -R "$tmp/s1.wav" "$tmp/s2.wav" "$tmp/s3.wav" "$tmp/s4.wav" "$tmp/sample.wav" remix 1 1
lame --quiet -V 5 "$tmp/sample.wav" sample.mp3

# Check: no ID3 tag, "Xing" at offset 36 of the first frame, frames run exactly
# to the end of the file, at least 4 different bitrates, at most 60 kB.
python3 - sample.mp3 <<'PY'
import sys
RATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
path = sys.argv[1]
d = open(path, 'rb').read()
if d[:3] == b'ID3' or d[36:40] != b'Xing' or len(d) > 60000:
    sys.exit(f"{path}: unexpected layout")
pos, counts = 0, {}
while pos < len(d):
    h = d[pos:pos + 4]
    if len(h) < 4 or h[0] != 0xFF or (h[1] & 0xFE) != 0xFA or (h[2] >> 2) & 3:
        sys.exit(f"{path}: no MPEG-1 Layer III 44.1 kHz frame at {pos}")
    kbps = RATES[h[2] >> 4]
    counts[kbps] = counts.get(kbps, 0) + 1
    pos += 144000 * kbps // 44100 + ((h[2] >> 1) & 1)
if pos != len(d) or len(counts) < 4:
    sys.exit(f"{path}: bad frame walk")
print(f"{path}: {len(d)} bytes, {sum(counts.values())} frames,",
      ", ".join(f"{k}:{v}" for k, v in sorted(counts.items())))
PY
