#!/usr/bin/env bash
# Regenerates the small MP3 files in this folder that the end-to-end tests use.
#
# Needs lame, sox and python3 (made with LAME 3.100 and SoX 14.4.2). On Debian/Ubuntu:
#   apt-get install -y lame sox python3
#
# All input audio is synthesized with fixed parameters; sox runs with -R
# ("repeatable") so even its noise and pluck generators give the same samples
# on every run. Re-running the script overwrites the files with identical bytes
# (given the same lame/sox versions). Each file is checked after encoding;
# the script stops with an error if a property the tests rely on does not hold.
set -euo pipefail
cd "$(dirname "$0")"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# synth OUT.wav CHANNELS SOX-EFFECTS...   (44.1 kHz, 16 bit)
synth() {
    local out=$1 ch=$2
    shift 2
    sox -R -n -r 44100 -c "$ch" -b 16 "$tmp/$out" "$@"
}

# check FILE TAG CHANNELS BITRATE [ID3V2_SIZE]
#   TAG       Info | Xing | none   (what the first frame must carry)
#   CHANNELS  mono | stereo        (stereo = any non-mono mode)
#   BITRATE   kbit/s of every frame (CBR) or "vbr" (at least 3 different)
#   ID3V2_SIZE  if given: the file must start with an ID3v2 tag of this size
# Walks the file frame by frame and requires MPEG-1 Layer III, 44.1 kHz,
# frames running exactly to the end of the file (so no ID3v1 tag either).
check() {
    python3 - "$@" <<'PY'
import sys
path, tag, chans, rate = sys.argv[1:5]
id3size = int(sys.argv[5]) if len(sys.argv) > 5 else None
RATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
d = open(path, 'rb').read()
def fail(msg):
    sys.exit(f"{path}: {msg}")
pos = 0
if d[:3] == b'ID3':
    if id3size is None:
        fail("unexpected ID3v2 tag")
    if any(b & 0x80 for b in d[6:10]):
        fail("ID3v2 size is not syncsafe")
    size = d[6] << 21 | d[7] << 14 | d[8] << 7 | d[9]
    if size != id3size or d[5] & 0x10:
        fail(f"ID3v2 size {size}, flags {d[5]:#x}")
    pos = 10 + size
elif id3size is not None:
    fail("no ID3v2 tag")
first = pos
counts = {}
while pos < len(d):
    h = d[pos:pos + 4]
    if len(h) < 4 or h[0] != 0xFF or (h[1] & 0xFE) != 0xFA:
        fail(f"no MPEG-1 Layer III frame header at {pos}")
    if (h[2] >> 2) & 3 != 0:
        fail(f"frame at {pos} is not 44.1 kHz")
    kbps = RATES[h[2] >> 4]
    mono = h[3] >> 6 == 3
    if mono != (chans == 'mono'):
        fail(f"frame at {pos}: wrong channel mode")
    if pos == first:
        off = 4 + (17 if mono else 32)
        found = d[pos + off:pos + off + 4]
        if tag == 'none':
            if found in (b'Xing', b'Info') or b'Xing' in d[pos:pos + 200] or b'Info' in d[pos:pos + 200]:
                fail("first frame carries a tag")
        elif found != tag.encode():
            fail(f"expected {tag} at frame offset {off}, found {found!r}")
    counts[kbps] = counts.get(kbps, 0) + 1
    pos += 144000 * kbps // 44100 + ((h[2] >> 1) & 1)
if pos != len(d):
    fail("last frame runs past the end of the file")
if rate == 'vbr':
    if len(counts) < 3:
        fail(f"only bitrates {sorted(counts)}")
elif list(counts) != [int(rate)]:
    fail(f"bitrates {sorted(counts)}, expected only {rate}")
print(f"{path}: {len(d)} bytes, first frame at {first}, {sum(counts.values())} frames,",
      ", ".join(f"{k}:{v}" for k, v in sorted(counts.items())))
PY
}

# cbr_info.mp3: CBR 128 kbit/s, joint stereo; lame's "Info" tag frame first. 2 s.
synth cbr.wav 2 synth 2 sine 440 sine 660 gain -6
lame --quiet -b 128 "$tmp/cbr.wav" cbr_info.mp3
check cbr_info.mp3 Info stereo 128

# vbr_xing.mp3: VBR -V 2, joint stereo; "Xing" tag frame first. 2.4 s of
# quiet sine, plucked chord, pink noise, so several bitrates are used.
synth v1.wav 1 synth 0.8 sine 440 gain -12
synth v2.wav 1 synth 0.8 pluck A3 pluck mix C4 pluck mix E4 gain -6
synth v3.wav 1 synth 0.8 pinknoise gain -12
sox "$tmp/v1.wav" "$tmp/v2.wav" "$tmp/v3.wav" "$tmp/vbr_stereo.wav" remix 1 1
sox "$tmp/v1.wav" "$tmp/v2.wav" "$tmp/v3.wav" "$tmp/vbr_mono.wav"
lame --quiet -V 2 "$tmp/vbr_stereo.wav" vbr_xing.mp3
check vbr_xing.mp3 Xing stereo vbr

# mono_vbr.mp3: the same audio in mono, VBR -V 2; "Xing" tag at frame offset 21.
lame --quiet -V 2 -m m "$tmp/vbr_mono.wav" mono_vbr.mp3
check mono_vbr.mp3 Xing mono vbr

# id3v2_tagged.mp3: ID3v2.3 tag (title, artist; lame also adds encoder and
# length frames) padded to a syncsafe size of 220 (bytes 00 00 01 5c), then
# 1 s of CBR 128 kbit/s joint stereo starting with an "Info" frame at offset 230.
synth id3.wav 2 synth 1 sine 523.25 sine 659.25 gain -6
lame --quiet -b 128 --id3v2-only --pad-id3v2-size 100 --tt Title --ta Artist \
    "$tmp/id3.wav" id3v2_tagged.mp3
check id3v2_tagged.mp3 Info stereo 128 220

# cbr_notag_false_sync.mp3: CBR 128 kbit/s joint stereo without a tag frame
# (lame -t). Its first frame (417 or 418 bytes) must hold a byte 0xFF followed
# by a byte >= 0xF0 somewhere from offset 116 on. Try a few sine frequencies
# and keep the first that has one (440 Hz does with LAME 3.100).
found=
for f in 440 1000 2000 3000 5000; do
    synth fs.wav 2 synth 2 sine "$f" gain -3
    lame --quiet -t -b 128 "$tmp/fs.wav" cbr_notag_false_sync.mp3
    if python3 - cbr_notag_false_sync.mp3 <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
length = 144000 * 128 // 44100 + ((d[2] >> 1) & 1)
hits = [i for i in range(116, length - 1) if d[i] == 0xFF and d[i + 1] >= 0xF0]
print(f"{sys.argv[1]}: false syncs in first frame at", hits)
sys.exit(0 if hits else 1)
PY
    then found=$f; break; fi
done
[ -n "$found" ] || { echo "no false sync found in any candidate" >&2; exit 1; }
check cbr_notag_false_sync.mp3 none stereo 128

# cbr32.mp3: CBR 32 kbit/s mono at 44.1 kHz (lame would otherwise resample to
# a lower rate), no tag frame, so the first frame is an ordinary 104-byte one.
synth c32.wav 1 synth 1.5 sine 440 gain -6
lame --quiet -t -b 32 --resample 44.1 "$tmp/c32.wav" cbr32.mp3
check cbr32.mp3 none mono 32

# ---- Other MPEG versions and layers, and a file that is no MPEG audio ----
# Needs ffmpeg as well (its mp2 encoder writes the Layer II files). The
# frames of these files are checked against ffprobe's packets by
# check_against_ffprobe.py when RATESCOPE names a built binary.
synth kinds.wav 2 synth 1 pluck A3 pluck mix E4 synth 1 pinknoise mix gain -6

# mpeg2_cbr.mp3: MPEG-2 Layer III, 22.05 kHz, CBR 64 kbit/s, joint stereo; "Info" frame first.
lame --quiet -b 64 --resample 22.05 "$tmp/kinds.wav" mpeg2_cbr.mp3
# mpeg2_vbr_mono_tagged.mp3: MPEG-2 Layer III, 24 kHz, VBR -V 4, mono, behind an ID3v2.3 tag.
lame --quiet -V 4 -m m --resample 24 --id3v2-only --tt Speech --ta Reader "$tmp/kinds.wav" mpeg2_vbr_mono_tagged.mp3
# mpeg25_cbr_mono.mp3: MPEG 2.5 Layer III, 8 kHz, CBR 16 kbit/s, mono; "Info" frame first.
lame --quiet -b 16 -m m --resample 8 "$tmp/kinds.wav" mpeg25_cbr_mono.mp3
# mpeg25_vbr.mp3: MPEG 2.5 Layer III, 11.025 kHz, VBR -V 6, joint stereo; "Xing" frame first.
lame --quiet -V 6 --resample 11.025 "$tmp/kinds.wav" mpeg25_vbr.mp3
# layer2_RATE.mp2: Layer II at 24 kHz (MPEG-2, 64 kbit/s) and 32, 44.1, 48 kHz
# (MPEG-1, 192 kbit/s), 0.3 s each, no tag frame.
for rate in 24000 32000 44100 48000; do
    kbps=192k; [ "$rate" = 24000 ] && kbps=64k
    ffmpeg -v error -y -i "$tmp/kinds.wav" -t 0.3 -ar "$rate" -c:a mp2 -b:a "$kbps" -f mp2 "layer2_$rate.mp2"
done
# ffmpeg_cbr32.mp3: ffmpeg's libmp3lame, CBR 32 kbit/s, 0.5 s, behind ffmpeg's
# ID3v2.4 tag; its "Info" frame is a 64 kbit/s frame, wider than the audio's.
ffmpeg -v error -y -i "$tmp/kinds.wav" -t 0.5 -c:a libmp3lame -b:a 32k -f mp3 ffmpeg_cbr32.mp3
# abr_both.mp3: ABR 96 kbit/s (lame resamples it to 32 kHz), joint stereo,
# with an ID3v2.3 tag before the frames and an ID3v1 tag after them.
lame --quiet --abr 96 --tt Title --ta Artist --add-id3v2 "$tmp/kinds.wav" abr_both.mp3
# ffmpeg_vbr_mono_id3v1.mp3: ffmpeg's libmp3lame, VBR -q:a 5, mono, 0.5 s,
# ID3v2.4 and ID3v1 tags; ffmpeg's tag CRC on a mono file does not hold.
ffmpeg -v error -y -i "$tmp/kinds.wav" -t 0.5 -ac 1 -c:a libmp3lame -q:a 5 -write_id3v1 1 \
    -metadata title=Title -f mp3 ffmpeg_vbr_mono_id3v1.mp3
# noise.wav: 0.25 s of 16-bit stereo pink noise, full of sync-like byte pairs.
sox -R -n -r 44100 -c 2 -b 16 noise.wav synth 0.25 pinknoise gain -3

if [ -n "${RATESCOPE:-}" ]; then
    python3 check_against_ffprobe.py "$RATESCOPE" mpeg2_*.mp3 mpeg25_*.mp3 layer2_*.mp2
fi
