#!/usr/bin/env bash
# Rebuilds the named seed inputs: for the analysis fuzzer the head of each
# test file and a few streams that start it at the edges of the format; for
# the chart layout, SVG and HTML writer fuzzers those heads again behind
# names (hostile ones among them) and sizes, scenes built from bytes, and
# failed files. Inputs that libFuzzer added later (named by their SHA-1)
# are left alone.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p corpus/analysis_fuzzer corpus/chart_layout_fuzzer corpus/svg_writer_fuzzer corpus/html_writer_fuzzer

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

# The writers' fuzzers take a name, a size or a file's parts from the front
# of their input (see byte_reader in fuzz_support.h).
python3 - <<'PY'
import glob, os, struct

heads = {os.path.basename(f): open(f, "rb").read()[:3000] for f in sorted(glob.glob("../tests/data/*.mp3"))}
names = {
    "plain": b"song.mp3",
    "markup": b"<b>&amp;\"quoted\" 'and' </svg>.mp3",
    "noncharacters": b"a\xef\xbf\xbe\xef\xbf\xbf\xef\xb7\x90\xf0\x9f\xbf\xbe\xf4\x8f\xbf\xbfz.mp3",
    "controls": b"tab\tnew\nline\rbell\x07del\x7f.mp3",
    "bad_bytes": b"bad\xff\xfe\xed\xa0\x80\xc0\xafend.mp3",
    "long": "ünïcödé/".encode() * 30,
}

def counted(text):
    text = text[:255]
    return bytes([len(text)]) + text

def write(target, name, data):
    with open(f"corpus/{target}/{name}", "wb") as out:
        out.write(data)

def size(width, height):
    return struct.pack(">HH", width, height)

# The chart layout: each head under a plain name at the default size, and
# one under each other name at the smallest and a large size.
for head_name, head in heads.items():
    write("chart_layout_fuzzer", f"plain_{head_name}", counted(names["plain"]) + size(720, 440) + head)
for i, (label, name) in enumerate(names.items()):
    head = heads["vbr_xing.mp3"]
    write("chart_layout_fuzzer", f"name_{label}", counted(name) + size(0, 0) + head)
    write("chart_layout_fuzzer", f"large_{label}", counted(name) + size(1920, 1240) + head)

# The SVG writer: charts as above (first byte odd), and scenes built from
# bytes (first byte even).
for label, name in names.items():
    write("svg_writer_fuzzer", f"chart_{label}", b"\x01" + counted(name) + size(100, 100) + heads["mono_vbr.mp3"])
write("svg_writer_fuzzer", "chart_damaged", b"\x01" + counted(b"cut.mp3") + size(0, 0) + heads["cbr_notag_false_sync.mp3"][:1500])

def item(kind, text, role, points=0):
    return (bytes([kind]) + struct.pack(">HHHH", 8192 + 40, 8192 + 80, 8192 + 400, 8192 + 200)
            + bytes([0x2f, 0x6d, 0xb5, 255, 0, 0, 0, 128]) + bytes([8, 16, points])
            + struct.pack(">" + "H" * (2 * points), *([8192 + 12 * k for k in range(2 * points)]))
            + bytes([1]) + counted(text) + bytes([44, 1, 1, 1]) + counted(role))

def scene(title, font, items):
    return (b"\x00" + struct.pack(">HH", 1200, 800) + bytes([255, 255, 255, 255]) + bytes([1]) + counted(title)
            + bytes([1]) + counted(font) + bytes([len(items)]) + b"".join(items))

write("svg_writer_fuzzer", "scene_every_kind", scene(b"chart", b"DejaVu Sans", [
    item(0, b"bar: 3 frames", b"bar"), item(1, b"", b"grid"), item(2, b"", b"band", 5),
    item(3, b"", b"area", 4), item(4, b"128 kbit/s", b"bar-label")]))
write("svg_writer_fuzzer", "scene_hostile_texts", scene(names["noncharacters"], b"<font & 'family'>", [
    item(4, names["controls"], b"c\"l'a<s>s"), item(0, names["bad_bytes"], b"\x01role\xef\xbf\xbe"),
    item(4, names["markup"], b"")]))

# The HTML writer: one to four files, each scanned or failed.
def scanned(name, head):
    return counted(name) + b"\x01" + struct.pack(">H", len(head)) + head

def failed(name, message, detail):
    return counted(name) + b"\x02" + counted(message) + counted(detail)

write("html_writer_fuzzer", "one_file", b"\x00" + scanned(names["plain"], heads["vbr_xing.mp3"]))
write("html_writer_fuzzer", "hostile_names", b"\x03" + b"".join(
    scanned(names[label], heads["id3v2_tagged.mp3"]) for label in ("markup", "noncharacters", "controls", "bad_bytes")))
write("html_writer_fuzzer", "failures", b"\x02"
      + failed(b"missing.mp3", b"No such file or directory", b"")
      + failed(names["markup"], b"Failed to write output file <x>.png", b"No space left on device\n\x01")
      + counted(b"strict.mp3") + b"\x03" + struct.pack(">H", len(heads["cbr_notag_false_sync.mp3"]))
      + heads["cbr_notag_false_sync.mp3"])
write("html_writer_fuzzer", "no_frames", b"\x01" + scanned(b"text.txt", b"hello " * 100)
      + scanned(b"cut.mp3", heads["cbr32.mp3"][:700]))
PY
