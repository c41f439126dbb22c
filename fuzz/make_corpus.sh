#!/usr/bin/env bash
# Rebuilds the seed inputs of the analysis fuzzer in corpus/analysis_fuzzer:
# the head of each test file, and a few streams that start the fuzzer at the
# edges of the format. Inputs that libFuzzer added later (named by their
# SHA-1) are left alone.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p corpus/analysis_fuzzer

for f in ../tests/data/*.mp3; do
  head -c 3000 "$f" > "corpus/analysis_fuzzer/head_$(basename "$f")"
done

python3 - <<'PY'
import struct

def frame(b2, b3=0x40, b1=0xFB, body=0):
    """Header FF b1 b2 b3, then a zeroed body up to the MPEG-1 Layer III length."""
    rates = [44100, 48000, 32000, 0]
    bitrates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1]
    rate = rates[b2 >> 2 & 3]
    length = 144000 * bitrates[b2 >> 4] // rate + (b2 >> 1 & 1) if rate else 0
    header = bytes([0xFF, b1, b2, b3])
    return header + bytes(max(length - 4, body))

def xing(b2, mono, flags, frames, size):
    first = bytearray(frame(b2, 0xC0 if mono else 0x40))
    tag = b"Xing" + struct.pack(">III", flags, frames, size) + bytes([1] * 100) + struct.pack(">I", 50)
    at = 21 if mono else 36
    first[at:at + len(tag)] = tag
    return bytes(first)

def id3(size, major=3, flags=0):
    syncsafe = bytes([size >> 21 & 0x7F, size >> 14 & 0x7F, size >> 7 & 0x7F, size & 0x7F])
    return b"ID3" + bytes([major, 0, flags]) + syncsafe + bytes(size)

seeds = {
    "id3_alone": b"ID3",
    "id3_size_past_end": b"ID3\x03\x00\x00\x7F\x7F\x7F\x7F" + frame(0x90)[:4],
    "id3_then_stray_bytes": id3(0) + b"\x01\x02\x03" + frame(0x90) * 2,
    "junk_then_frames": bytes(100) + frame(0x90) * 3,
    "header_cut": frame(0x90)[:3],
    "sync_bytes_only": b"\xFF" * 512,
    "xing_stereo_all_fields": xing(0x90, False, 15, 3, 1668) + frame(0x90) + frame(0xB0) + frame(0x50),
    "xing_mono_scale_only": xing(0x90, True, 8, 0, 0) + frame(0x90, 0xC0),
    "xing_at_two_offsets": xing(0x90, False, 3, 2, 834)[:8] + b"Xing" + xing(0x90, False, 3, 2, 834)[12:]
                           + frame(0x90),  # the tag at offset 8 wins over the one at 36
    "info_tag_first_frame": xing(0x90, False, 15, 2, 1251).replace(b"Xing", b"Info") + frame(0x90) * 2,
    "odd_headers": frame(0x90) + frame(0x00) + frame(0xF0) + frame(0x9C) + frame(0x90, b1=0xF3)
                   + frame(0x90, b1=0xFA) + frame(0x90, b1=0xFF) + frame(0x92) + frame(0x94) + frame(0x98),
    "first_frame_shorter_than_vbr_fields": frame(0x10) * 4,
}
for name, data in seeds.items():
    with open(f"corpus/analysis_fuzzer/{name}", "wb") as out:
        out.write(data)
PY
