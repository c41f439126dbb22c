#!/usr/bin/env python3
"""Checks ratescope's reading of MPEG audio files against ffprobe's packets.

For each file, the headers at the positions of ffprobe's packets are decoded
here with the standard's tables, apart from ratescope's own code, and
compared with what ratescope prints: the first frame's report lines, the
number of frames read and the console chart's rows. ffprobe leaves out the
Xing/Info frame an encoder writes first; a Xing frame is out of ratescope's
chart too, an Info frame is charted. Exits 1 on any difference.

    check_against_ffprobe.py RATESCOPE FILE...
"""
import re
import subprocess
import sys

BITRATES = {
    "1-I": [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1],
    "1-II": [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1],
    "1-III": [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1],
    "2-I": [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1],
    "2-II": [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1],
}
BITRATES["2-III"] = BITRATES["2-II"]
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}
VERSION_NAMES = {3: "MPEG v1", 2: "MPEG v2", 0: "MPEG v2.5"}
LAYER_NAMES = {3: "Layer I", 2: "Layer II", 1: "Layer III"}
CHANNEL_NAMES = ["Stereo", "Joint Stereo", "Dual Mono", "Mono"]


def decode(h):
    version, layer = h[1] >> 3 & 3, h[1] >> 1 & 3
    row = ("1" if version == 3 else "2") + "-" + {3: "I", 2: "II", 1: "III"}[layer]
    return {"version": version, "layer": layer, "crc": h[1] & 1 == 0, "kbps": BITRATES[row][h[2] >> 4],
            "rate": RATES[version][h[2] >> 2 & 3], "channels": h[3] >> 6}


def audio_start(data):
    if data[:3] != b"ID3":
        return 0
    return 10 + (data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9])


def check(ratescope, path):
    data = open(path, "rb").read()
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pos",
                          "-of", "csv=p=0", path], stdout=subprocess.PIPE, text=True, check=True).stdout
    positions = [int(p.strip(",")) for p in out.split()]
    first_at = audio_start(data)
    tag_frame = positions[0] != first_at
    first = decode(data[first_at:first_at + 4])
    xing = tag_frame and b"Xing" in data[first_at + 4:first_at + 40]

    chart = {}
    for pos in positions + ([first_at] if tag_frame and not xing else []):
        kbps = decode(data[pos:pos + 4])["kbps"]
        chart[kbps] = chart.get(kbps, 0) + 1

    run = subprocess.run([ratescope, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    problems = []
    if run.returncode != 0:
        problems.append(f"exit {run.returncode}: {run.stderr.strip()}")
    report = (f"MPEG Version: {VERSION_NAMES[first['version']]}\nMPEG Layer: {LAYER_NAMES[first['layer']]}\n"
              f"Has CRC: {'Yes' if first['crc'] else 'No'}\nNominal bitrate: {first['kbps']} kbps\n"
              f"Sampling rate: {first['rate']} Hz\nChannel mode: {CHANNEL_NAMES[first['channels']]}\n")
    if report not in run.stdout:
        problems.append("report differs:\n" + report)
    frames = len(positions) + (1 if tag_frame else 0)
    if f"\n{frames} frames read\n" not in run.stderr:
        problems.append(f"expected {frames} frames read")
    rows = {int(kbps): int(count) for kbps, count in re.findall(r"^\[ *(\d+)kbps\]: (\d+)", run.stdout, re.M)}
    got = {kbps: count for kbps, count in rows.items() if count}
    if got != chart:
        problems.append(f"chart {got}, ffprobe's packets {chart}")
    table = BITRATES[("1" if first["version"] == 3 else "2") + "-" + {3: "I", 2: "II", 1: "III"}[first["layer"]]]
    if sorted(rows) != table[1:15]:
        problems.append(f"chart rows {sorted(rows)}, table {table[1:15]}")
    kind = f"{VERSION_NAMES[first['version']]} {LAYER_NAMES[first['layer']]} {first['rate']} Hz"
    print(f"{'FAIL' if problems else 'ok  '} {path}: {kind}, {frames} frames, chart {chart}")
    for p in problems:
        print("      " + p.replace("\n", "\n      "))
    return not problems


def main():
    ratescope, files = sys.argv[1], sys.argv[2:]
    results = [check(ratescope, f) for f in files]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
