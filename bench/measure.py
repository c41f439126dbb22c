#!/usr/bin/env python3
"""Times the ratescope binary against reading the same file with cat.

Runs every command once per round, interleaved, after a warm-up round, so
that ratios are paired run by run on the same machine state; reports
medians, peak memory (/usr/bin/time) and system calls (strace), checks the
frame counts against ffprobe where installed, and the figures ratescope is
held to.

With --baseline-binary OLD (bench/run --baseline REF builds it from a git
commit or branch) it then times the console run of the 10-hour CBR and VBR
files by both binaries in pairs, this one then OLD, at least 11 pairs after
a warm-up, and prints for each file: the wall-time median and spread
(min-max) of each, the median of the pair-wise ratio new/old, the medians of
processor time (user and system) and of peak memory (max RSS, from GNU
time, over 3 runs) of each. The pairs are shown, never checked: this is
how the cost of a change is told side by side. --baseline-name names OLD
in the table's heading.
"""
import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FILES = ["minutes4_vbr.mp3", "hour1_cbr.mp3", "hour1_vbr.mp3", "hour10_cbr.mp3", "hour10_vbr.mp3"]


def timed(cmd, **kw):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, **kw)
    return time.perf_counter() - start


def cpu_timed(cmd):
    """The processor time (user and system) the command took."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def peak_kib(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=False).stderr
    return int(out.strip().splitlines()[-1])


def syscalls(cmd):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
        subprocess.run(["strace", "-c", "-f", "-o", log.name] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        text = log.read()
    counts = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[-1].isidentifier() and parts[3].isdigit():
            counts[parts[-1]] = int(parts[3])
        elif len(parts) >= 4 and parts[-1] == "total":
            counts["total"] = int(parts[2])
    return counts


def rounds_of(commands, rounds, after_each=None):
    """Each command's wall times over rounds, the commands taking turns in
    each round (after one warm-up run each, the page cache filled), so that
    a change in the machine's load falls on all of them alike; after_each
    runs at the end of every round."""
    for cmd in commands.values():
        timed(cmd)
    times = {key: [] for key in commands}
    for _ in range(rounds):
        for key, cmd in commands.items():
            times[key].append(timed(cmd))
        if after_each is not None:
            after_each()
    return times


def median(values):
    return statistics.median(values)


def measured(cmd):
    """Wall time and processor time (user and system, the child's own from
    wait4) in seconds of one run of cmd, and its exit code. Its peak memory
    is not taken here: a child of this process starts as a copy of it, whose
    size its maximum resident set keeps across exec (peak_kib measures a
    child of GNU time instead)."""
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "code": child.returncode}


def side_by_side(binary, baseline, name, data, pairs):
    """The 10-hour console runs of binary (new) and baseline (old), in pairs
    new then old, so that each ratio is taken on one machine state."""
    files = ["hour10_cbr.mp3", "hour10_vbr.mp3"]
    rows = []
    for file in files:
        path = os.path.join(data, file)
        runs = {"new": [], "old": []}
        for exe in (binary, baseline):  # warm-up, page cache filled
            measured([exe, path])
        for _ in range(pairs):
            for key, exe in (("new", binary), ("old", baseline)):
                runs[key].append(measured([exe, path]))
        peaks = {"new": [], "old": []}
        for _ in range(3):
            for key, exe in (("new", binary), ("old", baseline)):
                peaks[key].append(peak_kib([exe, path]))
        rows.append((file, runs, peaks))
    print(f"\nConsole runs beside the baseline {name}, built at {baseline}: {pairs} pairs alternating new and old, "
          "peaks the median of 3 runs each:\n")
    header = ["file", "new ms", "new min-max", "old ms", "old min-max", "new/old", "new cpu ms", "old cpu ms",
              "new peak MiB", "old peak MiB"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for file, runs, peaks in rows:
        row = [file]
        for key in ("new", "old"):
            wall = [r["wall"] * 1e3 for r in runs[key]]
            row += [f"{median(wall):.1f}", f"{min(wall):.1f}-{max(wall):.1f}"]
        ratio = median([n["wall"] / o["wall"] for n, o in zip(runs["new"], runs["old"])])
        row.append(f"{ratio:.3f}")
        row += [f"{median([r['cpu'] for r in runs[key]]) * 1e3:.1f}" for key in ("new", "old")]
        row += [f"{median(peaks[key]) / 1024:.1f}" for key in ("new", "old")]
        print("| " + " | ".join(row) + " |")
    for file, runs, _ in rows:
        for key in ("new", "old"):
            codes = sorted({r["code"] for r in runs[key]})
            if codes != [0]:
                print(f"  note  {file}: the {key} binary ended with exit code {', '.join(map(str, codes))}")


# MPEG-1 Layer III bitrates by index (0 is free format).
KBPS = (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320)

# MPEG-1 Layer III frame lengths at 44.1 kHz, unpadded and padded, by bitrate.
LENGTHS = {}
for kbps in KBPS[1:]:
    LENGTHS[144000 * kbps // 44100] = kbps
    LENGTHS[144000 * kbps // 44100 + 1] = kbps


def ffprobe_histogram(path):
    """Audio packets per bitrate, told by ffprobe's packet sizes."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=size",
                          "-of", "csv=p=0", path], stdout=subprocess.PIPE, text=True, check=True).stdout
    counts = {}
    for line in out.split():
        size = int(line.strip(","))
        kbps = LENGTHS.get(size, f"length {size}")
        counts[kbps] = counts.get(kbps, 0) + 1
    return counts


def chart_histogram(stdout):
    """Frames per bitrate from the console chart, rows with frames only."""
    counts = {}
    for kbps, n in re.findall(r"^\[ *(\d+)kbps\]: (\d+)", stdout, re.M):
        if int(n):
            counts[int(kbps)] = int(n)
    return counts


def reads_of(result):
    """System calls that read the file: read and pread."""
    return result["syscalls"].get("read", 0) + result["syscalls"].get("pread64", 0)


def frame_ends(data):
    """Where each frame of an MPEG-1 Layer III file at 44.1 kHz ends."""
    ends = []
    position = 0
    while position + 4 <= len(data) and data[position] == 0xFF:
        kbps = KBPS[data[position + 2] >> 4]
        position += 144000 * kbps // 44100 + (data[position + 2] >> 1 & 1)
        ends.append(position)
    return ends


def shortened(path, dropped, source=None):
    """The MPEG-1 Layer III file at path, starting with its Xing frame,
    without its last dropped frames, the Xing frame and byte counts made to
    match: a file as long and as whole as the original but for its end, so
    that every file of a collection has a length of its own. source, when
    given, is the file's bytes and frame ends, read once for many cuts."""
    data, ends = source if source else (open(path, "rb").read(), None)
    ends = ends or frame_ends(data)
    cut = bytearray(data[:ends[len(ends) - 1 - dropped]])
    xing = cut.find(b"Xing", 0, ends[0])
    flags = int.from_bytes(cut[xing + 4:xing + 8], "big")
    field = xing + 8
    if flags & 1:
        frames = int.from_bytes(cut[field:field + 4], "big") - dropped
        cut[field:field + 4] = frames.to_bytes(4, "big")
        field += 4
    if flags & 2:
        size = int.from_bytes(cut[field:field + 4], "big") - (len(data) - len(cut))
        cut[field:field + 4] = size.to_bytes(4, "big")
    return bytes(cut)


def collection(binary, data, count, rounds, check):
    """Files per second over a collection cut from the 4-minute file, each
    a frame shorter than the one before:
    text, json and pictures, one file after another and on every processor,
    beside mp3val over the same files in one call."""
    folder = os.path.join(data, "collection")
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(data, "minutes4_vbr.mp3")
    files = []
    for i in range(count):
        path = os.path.join(folder, f"cut{i:04d}.mp3")
        if not os.path.exists(path):
            with open(path, "wb") as out:
                out.write(shortened(source, i))
        files.append(path)
    commands = {
        "text -j 1": [binary, "-j", "1"] + files,
        "text -j 0": [binary, "-j", "0"] + files,
        "json -j 1": [binary, "--format", "json", "-j", "1"] + files,
        "json -j 0": [binary, "--format", "json", "-j", "0"] + files,
        "-g -j 1": [binary, "-g", "-j", "1"] + files,
        "-g -j 0": [binary, "-g", "-j", "0"] + files,
        "chart -j 1": [binary, "-p", "chart", "-j", "1"] + files,
        "html -j 0": [binary, "--format", "html", "-j", "0"] + files,
    }
    if shutil.which("mp3val"):
        commands["mp3val"] = ["mp3val"] + files
    times = rounds_of(commands, rounds)
    rate = {key: count / median(v) for key, v in times.items()}
    print(f"\nA collection of {count} files cut from minutes4_vbr.mp3, a frame shorter each "
          f"({os.cpu_count()} processors), {rounds} rounds:\n")
    print("| run | files/s | ms per file |")
    print("|---|---|---|")
    for key in commands:
        print(f"| {key} | {rate[key]:.0f} | {1e3 / rate[key]:.2f} |")
    print("\nCollection figures:")
    if "mp3val" in rate:
        check(rate["text -j 1"] >= rate["mp3val"],
              f"-j 1 console at least mp3val's files/s: {rate['text -j 1']:.0f} vs {rate['mp3val']:.0f}")
    else:
        print("  --    mp3val not installed")
    check(rate["text -j 0"] >= 6 * rate["text -j 1"],
          f"-j 0 at least 6x -j 1: {rate['text -j 0'] / rate['text -j 1']:.1f}x")
    per_file = rate["text -j 1"] / rate["-g -j 1"]
    check(per_file < 4, f"-g under 4x the console time per file: {per_file:.2f}x")
    chart_per_file = rate["-g -j 1"] / rate["chart -j 1"]
    check(chart_per_file <= 4, f"chart at most 4x the -g picture's time per file: {chart_per_file:.2f}x")
    html_share = rate["html -j 0"] / rate["text -j 0"]
    check(html_share >= 0.8, f"html -j 0 at least 0.8x text -j 0's files/s: {html_share:.2f}x")


def large_collection(binary, data, count, rounds, check):
    """A collection of many small files (the first 10 to 19 frames of the
    4-minute file): files per second at -j 1 and -j 0, the share of the run
    the command line takes to parse, and peak memory at 5,000 files and at
    count, which must not grow with the files the workers run ahead of.
    The parse is measured in processor time, as below."""
    folder = os.path.join(data, "small")
    os.makedirs(folder, exist_ok=True)
    source_path = os.path.join(data, "minutes4_vbr.mp3")
    source = open(source_path, "rb").read()
    ends = frame_ends(source)
    files = []
    for i in range(count):
        path = os.path.join(folder, f"s{i:05d}.mp3")
        if not os.path.exists(path):
            with open(path, "wb") as out:
                out.write(shortened(source_path, len(ends) - 10 - i % 10, (source, ends)))
        files.append(path)
    json_run = {jobs: [binary, "--format", "json", "-j", jobs] for jobs in ("1", "0")}
    commands = {
        "json -j 1": json_run["1"] + files,
        "json -j 0": json_run["0"] + files,
    }
    times = rounds_of(commands, rounds)
    t = {key: median(v) for key, v in times.items()}
    # The parse: the processor time --version takes with the names beyond
    # its time without them, less what the system takes to pass the names
    # to a program (measured on true), over 21 interleaved rounds.
    parse_runs = {
        "names": [binary, "--version"] + files,
        "none": [binary, "--version"],
        "names to true": ["true"] + files,
        "true": ["true"],
    }
    cpu = {key: [] for key in parse_runs}
    for _ in range(21):
        for key, cmd in parse_runs.items():
            cpu[key].append(cpu_timed(cmd))
    c = {key: median(v) for key, v in cpu.items()}
    parse = max(c["names"] - c["none"] - (c["names to true"] - c["true"]), 0)
    workers = os.cpu_count()
    peaks = {}
    for n in (5000, count):
        for jobs in ("1", "0"):
            peaks[(n, jobs)] = peak_kib(json_run[jobs] + files[:n]) / 1024
    print(f"\nA collection of {count} small files (10 to 19 frames each, {workers} processors), "
          f"{rounds} rounds:\n")
    print("| run | s | files/s |")
    print("|---|---|---|")
    for key in ("json -j 1", "json -j 0"):
        print(f"| {key} | {t[key]:.3f} | {count / t[key]:.0f} |")
    print(f"| parsing {count} names | {parse:.4f} | |")
    print("\n| files | peak -j 1 MiB | peak -j 0 MiB |")
    print("|---|---|---|")
    for n in (5000, count):
        print(f"| {n} | {peaks[(n, '1')]:.1f} | {peaks[(n, '0')]:.1f} |")
    print("\nLarge collection figures:")
    check(t["json -j 1"] >= 6 * t["json -j 0"],
          f"-j 0 at least 6x -j 1 over {count} files: {t['json -j 1'] / t['json -j 0']:.1f}x")
    check(parse < 0.02 * t["json -j 0"],
          f"parsing under 2% of the -j 0 run: {100 * parse / t['json -j 0']:.1f}%")
    for n in (5000, count):
        extra = peaks[(n, "0")] - peaks[(n, "1")]
        check(extra <= 2 * workers, f"{n} files: -j 0 peak at most -j 1's + 2 MiB per worker: +{extra:.1f} MiB")
    growth = (peaks[(count, "0")] - peaks[(count, "1")]) - (peaks[(5000, "0")] - peaks[(5000, "1")])
    check(growth <= 1, f"-j 0's extra peak the same at 5000 and {count} files: {growth:+.1f} MiB")


def decoding(binary, data, rounds, check):
    """The decoding pass on the 4-minute 320 kbit/s file against mpg123's
    decoding to nothing (-t), in turns, each ratio taken pair by pair:
    --decode decodes alone, --loudness measures too (its true peak
    oversamples every channel fourfold)."""
    if not shutil.which("mpg123"):
        print("  --    mpg123 not installed: the decoding pass is not timed")
        return
    path = os.path.join(data, "minutes4_cbr320.mp3")
    if not os.path.exists(path):
        # Timing commands that fail at once on a missing file would pass.
        check(False, f"{path} is missing: bench/make-inputs makes it")
        return
    commands = {
        "mpg123 -t": ["mpg123", "-q", "-t", path],
        "--decode": [binary, "--decode", path],
        "--loudness": [binary, "--loudness", path],
    }
    times = rounds_of(commands, rounds)
    ratio = {key: median([t / m for t, m in zip(times[key], times["mpg123 -t"])]) for key in commands}
    print("\n| 4-minute 320 kbit/s | ms | / mpg123 -t |")
    print("|---|---|---|")
    for key in commands:
        print(f"| {key} | {median(times[key]) * 1e3:.1f} | {ratio[key]:.2f} |")
    check(ratio["--decode"] <= 1.5, f"--decode at most 1.5x mpg123 -t: {ratio['--decode']:.2f}x")
    check(ratio["--loudness"] <= 8, f"--loudness at most 8x mpg123 -t: {ratio['--loudness']:.2f}x")


def decoding_long(binary, data, rounds, check):
    """The 10-hour files' chart with its spectrogram (-p chart --decode),
    --decode and --loudness: a long file is decoded in segments at once, so
    the chart is under 5 s and 128 MiB on a machine of many processors."""
    for name in ("hour10_cbr.mp3", "hour10_vbr.mp3"):
        path = os.path.join(data, name)
        with tempfile.TemporaryDirectory() as folder:
            png = os.path.join(folder, "x.png")
            commands = {
                "-p chart --decode": [binary, "-p", "chart", "--decode", "-o", png, path],
                "--decode": [binary, "--decode", path],
                "--loudness": [binary, "--loudness", path],
            }
            times = rounds_of(commands, rounds)
            peaks = {key: peak_kib(cmd) / 1024 for key, cmd in commands.items()}
        print(f"\n| {name} | s | peak MiB |")
        print("|---|---|---|")
        for key in commands:
            print(f"| {key} | {median(times[key]):.2f} | {peaks[key]:.1f} |")
        chart = median(times["-p chart --decode"])
        check(chart < 5, f"{name}: the chart with its spectrogram under 5 s: {chart:.2f} s")
        check(peaks["-p chart --decode"] < 128,
              f"{name}: the chart under 128 MiB: {peaks['-p chart --decode']:.1f} MiB")


def decoding_collection(binary, data, count, rounds, check):
    """--decode (the spectrum with it) over a collection of count files cut
    from the start of the 4-minute VBR file, 200 frames (5 s) and one more
    each, one file after another against every processor: the decoding
    module's decoders run side by side in the workers."""
    folder = os.path.join(data, "decoding_collection")
    os.makedirs(folder, exist_ok=True)
    source_path = os.path.join(data, "minutes4_vbr.mp3")
    source = None
    files = []
    for i in range(count):
        path = os.path.join(folder, f"start{i:04d}.mp3")
        if not os.path.exists(path):
            if source is None:
                whole = open(source_path, "rb").read()
                source = (whole, frame_ends(whole))
            with open(path, "wb") as out:
                out.write(shortened(source_path, len(source[1]) - 1 - (200 + i), source))
        files.append(path)
    commands = {
        "--decode -j 1": [binary, "--decode", "--format", "json", "-j", "1"] + files,
        "--decode -j 0": [binary, "--decode", "--format", "json", "-j", "0"] + files,
    }
    times = rounds_of(commands, rounds)
    seconds = {key: median(v) for key, v in times.items()}
    speedup = median([one / every for one, every in zip(times["--decode -j 1"], times["--decode -j 0"])])
    print(f"\n| {count} files of 5 to {(200 + count) * 1152 / 44100:.0f} s, --decode "
          f"({os.cpu_count()} processors) | s | files/s |")
    print("|---|---|---|")
    for key in commands:
        print(f"| {key} | {seconds[key]:.2f} | {count / seconds[key]:.0f} |")
    print(f"| -j 1 / -j 0 | {speedup:.2f} | |")
    workers = os.cpu_count() or 1
    if workers >= 2:
        check(speedup >= min(workers, 4) / 2,
              f"--decode -j 0 at least {min(workers, 4) / 2:.1f}x -j 1 over {count} files: {speedup:.2f}x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("data")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--collection", type=int, default=1000, help="files of the collection benchmark")
    parser.add_argument("--collection-only", action="store_true")
    parser.add_argument("--large-collection", type=int, default=20000, help="files of the small-file benchmark")
    parser.add_argument("--baseline-binary", help="an older ratescope to time the 10-hour console runs beside")
    parser.add_argument("--baseline-name", help="what the older binary was built from, for the table's heading")
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    png = os.path.join(tempfile.mkdtemp(), "out.png")
    chart_png = os.path.join(os.path.dirname(png), "chart.png")
    peers = {}
    if shutil.which("ffprobe"):
        peers["ffprobe"] = lambda f: ["ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0",
                                      "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", f]
    for name, flags in (("mp3val", []), ("mp3guessenc", [])):
        if shutil.which(name):
            peers[name] = lambda f, n=name, fl=flags: [n] + fl + [f]

    failures = []

    def check(ok, text):
        print(("  ok    " if ok else "  FAIL  ") + text)
        if not ok:
            failures.append(text)

    if args.collection_only:
        collection(binary, args.data, args.collection, 3, check)
        large_collection(binary, args.data, args.large_collection, 3, check)
        return 1 if failures else 0

    results = {}
    startup = []
    for name in FILES:
        path = os.path.join(args.data, name)
        commands = {
            "cat": ["cat", path],
            "console": [binary, path],
            "image": [binary, "-g", "-o", png, path],
            "chart": [binary, "-p", "chart", "-o", chart_png, path],
        }
        for peer, make in peers.items():
            commands[peer] = make(path)
        version = []
        times = rounds_of(commands, args.rounds, after_each=lambda: version.append(timed([binary, "--version"])))
        startup += version
        ratios = {key: median([t / c for t, c in zip(times[key], times["cat"])]) for key in commands}
        results[name] = {
            "size": os.path.getsize(path),
            "median": {key: median(v) for key, v in times.items()},
            "ratio": ratios,
            "image_vs_console": median([i / c for i, c in zip(times["image"], times["console"])]),
            "chart_vs_image": median([c / i for c, i in zip(times["chart"], times["image"])]),
            "over_startup": median([c - v for c, v in zip(times["console"], version)]),
            "peak_console": peak_kib(commands["console"]),
            "peak_image": peak_kib(commands["image"]),
            "peak_chart": peak_kib(commands["chart"]),
            "syscalls": syscalls(commands["console"]),
        }
        err = subprocess.run(commands["console"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, check=False)
        frames = int(re.search(r"(\d+) frames read", err.stderr).group(1))
        total = int(re.search(r"with a total of (\d+) frames", err.stdout).group(1))
        results[name]["frames"] = frames
        results[name]["charted"] = total
        results[name]["chart"] = chart_histogram(err.stdout)
        if "ffprobe" in peers:
            results[name]["ffprobe"] = ffprobe_histogram(path)

    peer_names = list(peers)
    header = ["file", "MiB", "frames", "cat ms", "console ms", "console/cat", "image ms", "image/console",
              "chart ms", "chart/image", "peak console MiB", "peak image MiB", "peak chart MiB", "reads",
              "syscalls"] + [f"{p}/console" for p in peer_names]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for name, r in results.items():
        m = r["median"]
        row = [name, f"{r['size'] / 2**20:.1f}", str(r["frames"]), f"{m['cat'] * 1e3:.1f}",
               f"{m['console'] * 1e3:.1f}", f"{r['ratio']['console']:.2f}", f"{m['image'] * 1e3:.1f}",
               f"{r['image_vs_console']:.2f}", f"{m['chart'] * 1e3:.1f}", f"{r['chart_vs_image']:.2f}",
               f"{r['peak_console'] / 1024:.1f}", f"{r['peak_image'] / 1024:.1f}", f"{r['peak_chart'] / 1024:.1f}",
               str(reads_of(r)), str(r["syscalls"].get("total", 0))]
        row += [f"{r['ratio'][p] / r['ratio']['console']:.1f}" for p in peer_names]
        print("| " + " | ".join(row) + " |")
    print(f"\nstart-up (ratescope --version): {median(startup) * 1e3:.1f} ms median\n")

    print("Figures:")
    h10 = results["hour10_vbr.mp3"]
    check(h10["ratio"]["console"] <= 1.5, f"10-hour VBR console at most 1.5x cat: {h10['ratio']['console']:.2f}x")
    for name in ("hour1_cbr.mp3", "hour1_vbr.mp3"):
        check(results[name]["ratio"]["console"] <= 2, f"{name} console at most 2x cat: "
                                                       f"{results[name]['ratio']['console']:.2f}x")
    over = results["minutes4_vbr.mp3"]["over_startup"] * 1e3
    check(over <= 3, f"4-minute file at most 3 ms above start-up: {over:.2f} ms")
    reads = reads_of(h10)
    allowed = h10["size"] / 65536 + 100
    check(reads <= allowed, f"10-hour reads at most one per 64 KiB plus a constant: {reads} <= {allowed:.0f}")
    check(h10["peak_console"] <= 100 * 1024, f"10-hour console peak at most 100 MiB: {h10['peak_console'] / 1024:.1f}")
    check(h10["peak_image"] <= 400 * 1024, f"10-hour image peak at most 400 MiB: {h10['peak_image'] / 1024:.1f}")
    for name in ("hour10_cbr.mp3", "hour10_vbr.mp3"):
        r = results[name]
        check(r["image_vs_console"] <= 4, f"{name} image at most 4x console: {r['image_vs_console']:.2f}x")
    m4 = results["minutes4_vbr.mp3"]
    check(m4["chart_vs_image"] <= 3, f"4-minute chart at most 3x its gd picture: {m4['chart_vs_image']:.2f}x")
    check(h10["median"]["chart"] < 2, f"10-hour chart under 2 s: {h10['median']['chart']:.2f} s")
    check(h10["peak_chart"] < 64 * 1024, f"10-hour chart peak under 64 MiB: {h10['peak_chart'] / 1024:.1f}")
    for kind in ("cbr", "vbr"):
        one = results[f"hour1_{kind}.mp3"]["median"]["console"]
        ten = results[f"hour10_{kind}.mp3"]["median"]["console"]
        check(ten <= 11 * one, f"{kind} 10 hours at most 11x 1 hour: {ten / one:.2f}x")
    for peer, factor in (("mp3val", 1), ("mp3guessenc", 4)):
        if peer not in peers:
            print(f"  --    {peer} not installed")
            continue
        for name, r in results.items():
            times = r["ratio"][peer] / r["ratio"]["console"]
            check(times >= factor, f"{name} {peer} takes at least {factor}x console's time: {times:.2f}x")
    for name, r in results.items():
        if "ffprobe" in r:
            # ffprobe leaves out the tag frame lame writes first, and so does
            # the chart, whether it is a Xing (VBR) or an Info (CBR) frame.
            packets = sum(r["ffprobe"].values())
            check(r["frames"] == packets + 1, f"{name} frames {r['frames']} = ffprobe packets {packets} + the tag frame")
            expected = dict(r["ffprobe"])
            check(r["chart"] == expected, f"{name} chart per bitrate = ffprobe's packets per bitrate"
                                          + ("" if r["chart"] == expected else f": {r['chart']} vs {expected}"))
    decoding(binary, args.data, args.rounds, check)
    decoding_long(binary, args.data, args.rounds, check)
    decoding_collection(binary, args.data, args.collection, 3, check)
    collection(binary, args.data, args.collection, 3, check)
    large_collection(binary, args.data, args.large_collection, 3, check)
    if args.baseline_binary:
        baseline = os.path.abspath(args.baseline_binary)
        side_by_side(binary, baseline, args.baseline_name or baseline, args.data, max(args.rounds, 11))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
