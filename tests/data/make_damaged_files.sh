#!/usr/bin/env bash
# Makes small damaged MPEG audio files from clean encoder-made ones, for the
# tests of the checks that look inside frames.
#
# Usage: make_damaged_files.sh [OUT_DIR]     (default: the damaged/ folder here)
#
# Needs sox, lame, twolame and python3 (made with SoX 14.4.2, LAME 3.100 and
# TwoLAME 0.4.0). On Debian: apt-get install -y sox lame twolame python3
#
# The input audio is synthesized with fixed parameters (sox -R), and every
# damage is made with fixed positions and a fixed random seed, so a second
# run gives the same bytes with the same tools. OUT_DIR gets the clean
# inputs (clean_*), the damaged files made from them, and MANIFEST.tsv: one
# line a damaged file saying its kind of damage, what it was made from and
# which frames (counted from 0, the encoder's tag frame included) or bytes
# the damage touched.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/damaged}
mkdir -p "$out"
out=$(cd "$out" && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# synth OUT.wav RATE CHANNELS SECONDS   (16 bit, two plucked strings)
synth() {
    sox -R -n -r "$2" -c "$3" -b 16 "$tmp/$1" synth "$4" pluck 220 pluck 330 fade 0 "$4" 0.05
}

# The frame walker and the byte surgery, one subcommand a kind of damage.
# Frames are found by their headers' lengths (free format by the next
# header of the same kind); the side information of Layer III and the bit
# allocation of Layer II start after the header and its CRC.
damage() {
    python3 - "$@" <<'PY'
import random, sys

BITRATES = {  # (mpeg1, layer) -> kbit/s by index
    (True, 1): [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    (True, 2): [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    (True, 3): [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    (False, 1): [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    (False, 2): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
    (False, 3): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}

def header(d, p):
    if p + 4 > len(d) or d[p] != 0xFF or (d[p + 1] & 0xE0) != 0xE0:
        return None
    version, layer = (d[p + 1] >> 3) & 3, 4 - ((d[p + 1] >> 1) & 3)
    index, rate = d[p + 2] >> 4, (d[p + 2] >> 2) & 3
    if version == 1 or layer == 4 or index == 15 or rate == 3:
        return None
    mpeg1 = version == 3
    h = dict(pos=p, mpeg1=mpeg1, layer=layer, crc=not d[p + 1] & 1, mono=d[p + 3] >> 6 == 3,
             kbps=BITRATES[(mpeg1, layer if layer != 2 or mpeg1 else 3)][index],
             rate=RATES[version][rate], pad=(d[p + 2] >> 1) & 1)
    if layer == 1:
        h['len'] = (12000 * h['kbps'] // h['rate'] + h['pad']) * 4
    else:
        h['len'] = (144000 if mpeg1 or layer == 2 else 72000) * h['kbps'] // h['rate'] + h['pad']
    h['side'] = 4 + 2 * h['crc']
    h['side_size'] = (17 if h['mono'] else 32) if mpeg1 else (9 if h['mono'] else 17)
    if layer != 3:
        h['side_size'] = 8  # the first bytes of the bit allocation
    if h['kbps'] == 0:  # free format: up to the next header of the same kind
        q = p + h['side'] + h['side_size']
        while q + 3 < len(d) and not (d[q] == d[p] and d[q + 1] == d[p + 1] and
                                      (d[q + 2] & 0xFC) == (d[p + 2] & 0xFC)):
            q += 1
        h['len'] = q + 3 < len(d) and q - p or len(d) - p
    return h

def frames(d):
    p = 0
    if d[:3] == b'ID3':
        p = 10 + (d[6] << 21 | d[7] << 14 | d[8] << 7 | d[9])
    found = []
    while True:
        h = header(d, p)
        if h is None or p + h['len'] > len(d):
            return found, p
        found.append(h)
        p += h['len']

cmd, src, dst = sys.argv[1:4]
args = sys.argv[4:]
d = bytearray(open(src, 'rb').read())
fs, end = frames(d)
rng = random.Random(cmd + ' ' + dst.rsplit('/', 1)[-1])
picked = [int(a) for a in args[0].split(',')] if args else []
note = ''

if cmd == 'main-data':
    # Flips 16 bytes in the middle of each picked frame's own main data,
    # well clear of the side information.
    for i in picked:
        h = fs[i]
        start = h['pos'] + h['side'] + h['side_size']
        mid = start + (h['len'] - (start - h['pos'])) // 2 - 8
        for k in range(16):
            d[mid + k] ^= 0xFF
    note = 'frames ' + args[0]
elif cmd == 'side-overwrite':
    # Overwrites the picked frames' side information with random bytes.
    for i in picked:
        h = fs[i]
        s = h['pos'] + h['side']
        d[s:s + h['side_size']] = bytes(rng.randrange(256) for _ in range(h['side_size']))
    note = 'frames ' + args[0]
elif cmd in ('big-values', 'block-type-0'):
    # Rewrites one field of the first granule's first channel and leaves
    # every other bit: big_values of 400 (more than 576 lines), or window
    # switching with block type 0.
    for i in picked:
        h = fs[i]
        s = h['pos'] + h['side']
        if h['mpeg1']:
            start, switch_at = 9 + (5 if h['mono'] else 3) + 4 * (1 if h['mono'] else 2), 33
        else:
            start, switch_at = 8 + (1 if h['mono'] else 2), 38
        def put(bit, width, value):
            for k in range(width):
                b, on = bit + k, value >> (width - 1 - k) & 1
                d[s + b // 8] = d[s + b // 8] & ~(0x80 >> b % 8) | on << (7 - b % 8)
        if cmd == 'big-values':
            put(start + 12, 9, 400)
        else:
            put(start + switch_at, 3, 0b100)  # window_switching_flag 1, block_type 00
    note = 'frames ' + args[0]
elif cmd == 'side-flip':
    # Flips three random bits of each picked frame's side information (of
    # the bit allocation in Layer II), which the frame's CRC covers.
    for i in picked:
        h = fs[i]
        s = h['pos'] + h['side']
        for bit in rng.sample(range(h['side_size'] * 8), 3):
            d[s + bit // 8] ^= 0x80 >> (bit % 8)
    note = 'frames ' + args[0]
elif cmd == 'zeros':
    # Zeroes a block of bytes from the middle of the picked frame on.
    count = int(args[1])
    at = fs[picked[0]]['pos'] + fs[picked[0]]['len'] // 2
    d[at:at + count] = bytes(count)
    note = f'bytes {at}-{at + count - 1}'
elif cmd == 'cut':
    # Ends the file where the picked frame starts.
    at = fs[picked[0]]['pos']
    d = d[:at]
    note = f'cut at byte {at}, before frame {picked[0]}'
elif cmd == 'append':
    # Appends the first frames of another file after the encoder's last.
    other = bytearray(open(args[1], 'rb').read())
    ofs, _ = frames(other)
    count = picked[0]
    tail = d[end:]
    d = d[:end]
    first = len(fs)
    for h in ofs[1:1 + count]:  # past the other file's tag frame
        d += other[h['pos']:h['pos'] + h['len']]
    d += tail
    note = f'frames {first}-{first + count - 1} appended at byte {end}'
else:
    sys.exit('unknown damage ' + cmd)
open(dst, 'wb').write(d)
print(note)
PY
}

manifest=$out/MANIFEST.tsv
printf 'file\tdamage\tmade from\twhere\n' >"$manifest"

# make_damaged DAMAGE OUT SOURCE ARGS...: one damaged file and its manifest line.
make_damaged() {
    local kind=$1 name=$2 source=$3
    shift 3
    local where
    where=$(damage "$kind" "$out/$source" "$out/$name" "$@")
    printf '%s\t%s\t%s\t%s\n' "$name" "$kind" "$source" "$where" >>"$manifest"
}

# The clean inputs: Layer III of each version, CBR and VBR, mono and stereo,
# with and without CRCs, a free-format stream and a protected Layer II one.
synth s44.wav 44100 2 1
synth short44.wav 44100 2 0.5
synth m44.wav 44100 1 1
synth s22.wav 22050 2 1
synth m8.wav 8000 1 1
lame_q() { lame --quiet --noreplaygain "$@"; }
lame_q -b 128 "$tmp/s44.wav" "$out/clean_cbr128.mp3"
lame_q -V 2 -m m "$tmp/m44.wav" "$out/clean_vbr_mono.mp3"
lame_q -p -b 112 "$tmp/s44.wav" "$out/clean_crc112.mp3"
lame_q -p -V 4 "$tmp/s22.wav" "$out/clean_crc_mpeg2_vbr.mp3"
lame_q -p -b 16 -m m "$tmp/m8.wav" "$out/clean_crc_mpeg25_mono.mp3"
lame_q --freeformat -b 200 -t "$tmp/short44.wav" "$out/clean_free200.mp3"
twolame --quiet -p -b 128 "$tmp/s44.wav" "$out/clean_crc_layer2.mp2"

# Damage inside the frames: main data (side information intact), side
# information overwritten where no CRC covers it (all of it, or one field),
# side information flipped where one does.
make_damaged main-data main_data_flipped.mp3 clean_cbr128.mp3 10,25
make_damaged main-data main_data_flipped_mono.mp3 clean_vbr_mono.mp3 12,30
make_damaged side-overwrite side_overwritten.mp3 clean_cbr128.mp3 8,20,21,30
make_damaged side-overwrite side_overwritten_mono.mp3 clean_vbr_mono.mp3 5,17,30
make_damaged big-values side_big_values.mp3 clean_cbr128.mp3 7,19
make_damaged block-type-0 side_block_type_0.mp3 clean_vbr_mono.mp3 9,22
make_damaged side-flip side_flipped_crc.mp3 clean_crc112.mp3 6,19,30
make_damaged side-flip side_flipped_crc_mpeg2.mp3 clean_crc_mpeg2_vbr.mp3 4,15,26
make_damaged side-flip side_flipped_crc_layer2.mp2 clean_crc_layer2.mp2 3,9,20
# Damage of the stream's structure.
make_damaged zeros zero_block.mp3 clean_cbr128.mp3 20 1000
make_damaged cut cut_at_frame.mp3 clean_cbr128.mp3 30
make_damaged append frames_appended.mp3 clean_cbr128.mp3 5 "$out/clean_crc112.mp3"
