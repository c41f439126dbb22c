"""The benchmark inputs' encoder-tag fixer (bench/fix_encoder_tag.cpp): on
files whose frames were repeated, as the 10-hour inputs are made, it writes
the music length, music CRC and tag CRC that a bitwise CRC-16/ARC computed
here gives, touching no other byte; files as the encoder wrote them already
hold and stay byte-identical; files whose music's end is not told by their
frames are refused and left alone.

Run by ctest with FIX_ENCODER_TAG at the built tool, RATESCOPE_BINARY at the
built program and RATESCOPE_TEST_DATA at the test files."""

import json
import os
import subprocess

import pytest

TOOL = os.environ["FIX_ENCODER_TAG"]
PROGRAM = os.environ["RATESCOPE_BINARY"]
DATA = os.environ["RATESCOPE_TEST_DATA"]

# Files written by lame or ffmpeg, with a LAME or Lavc tag and nothing after
# their last frame; two of them start with an ID3v2 tag, one is MPEG-2.
ENCODED = ["cbr_info.mp3", "vbr_xing.mp3", "mono_vbr.mp3", "id3v2_tagged.mp3", "ffmpeg_cbr32.mp3",
           "mpeg2_vbr_mono_tagged.mp3"]


def crc16_arc(data, crc=0):
    """CRC-16/ARC one bit at a time: polynomial 0x8005 reflected (0xA001)."""
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


assert crc16_arc(b"123456789") == 0xBB3D

# Layer III bitrates in kbit/s by index: MPEG-1, then MPEG-2 and 2.5.
KBPS = {3: (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320),
        2: (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160)}
RATES = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000)}


def layer3_length(header):
    version = header[1] >> 3 & 3
    kbps = KBPS[version][header[2] >> 4]
    rate = RATES[version][header[2] >> 2 & 3]
    return (144000 if version == 3 else 72000) * kbps // rate + (header[2] >> 1 & 1)


def layout(data):
    """Where the first frame starts, its length, and where its encoder tag
    starts: after the Xing or Info tag and the fields its flags announce."""
    start = 0
    if data[:3] == b"ID3":
        start = 10 + (data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9])
    length = layer3_length(data[start:start + 4])
    frame = data[start:start + length]
    xing = max(frame.find(b"Xing"), frame.find(b"Info"))
    flags = int.from_bytes(frame[xing + 4:xing + 8], "big")
    tag = xing + 8 + 4 * bin(flags & 0xB).count("1") + (100 if flags & 4 else 0)
    assert frame[tag:tag + 4] in (b"LAME", b"Lavc"), "no encoder tag where expected"
    return start, length, start + tag


def stored_fields(data):
    """The music length, music CRC and tag CRC as stored."""
    _, _, tag = layout(data)
    return (int.from_bytes(data[tag + 28:tag + 32], "big"), int.from_bytes(data[tag + 32:tag + 34], "big"),
            int.from_bytes(data[tag + 34:tag + 36], "big"))


def expected_fields(data):
    """The three fields as they hold for these bytes, the tag CRC taken over
    the tag frame with the new length and music CRC in place."""
    start, length, tag = layout(data)
    music_crc = crc16_arc(data[start + length:])
    music_length = len(data) - start
    frame = bytearray(data[start:tag + 34])
    frame[tag - start + 28:tag - start + 32] = music_length.to_bytes(4, "big")
    frame[tag - start + 32:tag - start + 34] = music_crc.to_bytes(2, "big")
    return music_length, music_crc, crc16_arc(frame)


def repeated(data, copies):
    """The file with its audio frames, all but the tag frame, appended
    copies - 1 more times: how the 10-hour inputs are made."""
    start, length, _ = layout(data)
    return data + data[start + length:] * (copies - 1)


def fix(path):
    return subprocess.run([TOOL, str(path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          check=False)


def encoder_record(path):
    run = subprocess.run([PROGRAM, "--format", "json", str(path)], stdout=subprocess.PIPE, check=False)
    return json.loads(run.stdout)["encoder"]


def source(name):
    with open(os.path.join(DATA, name), "rb") as f:
        return f.read()


@pytest.mark.parametrize("name", ENCODED)
def test_files_as_encoded_hold_and_stay_byte_identical(name, tmp_path):
    data = source(name)
    assert stored_fields(data) == expected_fields(data), f"{name} as encoded should hold"
    path = tmp_path / name
    path.write_bytes(data)
    run = fix(path)
    assert run.returncode == 0, run.stderr
    assert ": holds: " in run.stdout
    assert path.read_bytes() == data


@pytest.mark.parametrize("name,copies", [("cbr_info.mp3", 2), ("vbr_xing.mp3", 2), ("vbr_xing.mp3", 5),
                                         ("mono_vbr.mp3", 3), ("id3v2_tagged.mp3", 2),
                                         ("mpeg2_vbr_mono_tagged.mp3", 2)])
def test_repeated_frames_get_the_fields_of_the_whole_file(name, copies, tmp_path):
    before = repeated(source(name), copies)
    assert stored_fields(before) != expected_fields(before), "the repeated file should not hold yet"
    path = tmp_path / name
    path.write_bytes(before)

    run = fix(path)
    assert run.returncode == 0, run.stderr
    assert ": rewrote " in run.stdout
    after = path.read_bytes()
    assert stored_fields(after) == expected_fields(before)
    _, _, tag = layout(before)
    changed = [i for i, (a, b) in enumerate(zip(before, after)) if a != b]
    assert len(after) == len(before)
    assert all(tag + 28 <= i < tag + 36 for i in changed), f"bytes outside the three fields changed: {changed[:8]}"
    # ratescope reads the rewritten tag as one whose CRC holds.
    assert encoder_record(path)["tag_crc_ok"] is True

    again = fix(path)
    assert again.returncode == 0, again.stderr
    assert ": holds: " in again.stdout
    assert path.read_bytes() == after


def cut_last_frame(data):
    return data[:-100]


def frame_ends(data):
    start, _, _ = layout(data)
    ends = [start]
    while ends[-1] < len(data):
        ends.append(ends[-1] + layer3_length(data[ends[-1]:ends[-1] + 4]))
    return ends[1:]


def junk_between_frames(data):
    at = frame_ends(data)[3]
    return data[:at] + b"\x55" * 37 + data[at:]


def ape_tag_after_audio(data):
    item = (5).to_bytes(4, "little") + bytes(4) + b"Title\0" + b"hello"
    footer = (b"APETAGEX" + (2000).to_bytes(4, "little") + (len(item) + 32).to_bytes(4, "little")
              + (1).to_bytes(4, "little") + bytes(4) + bytes(8))
    return data + item + footer


@pytest.mark.parametrize("name,damage,code,message", [
    ("abr_both.mp3", None, 65, "followed by an ID3v1 tag at byte 12946"),
    ("ffmpeg_vbr_mono_id3v1.mp3", None, 65, "followed by an ID3v1 tag at byte 4981"),
    ("vbr_xing.mp3", ape_tag_after_audio, 65, "followed by an APE tag at byte 28150"),
    ("cbr32.mp3", None, 65, "holds no LAME, Lavc or Lavf tag"),
    ("cbr_notag_false_sync.mp3", None, 65, "holds no LAME, Lavc or Lavf tag"),
    ("vbr_xing.mp3", cut_last_frame, 65, "is cut short by the end of the file"),
    ("cbr_info.mp3", junk_between_frames, 65, "the bytes at 1670 are no frame of the stream"),
])
def test_files_whose_music_end_is_not_told_by_their_frames_are_refused_untouched(name, damage, code, message,
                                                                                 tmp_path):
    data = source(name)
    if damage:
        data = damage(data)
    path = tmp_path / name
    path.write_bytes(data)
    run = fix(path)
    assert (run.returncode, run.stdout) == (code, "")
    assert message in run.stderr
    assert run.stderr.startswith(f"fix_encoder_tag: {path}: ")
    assert path.read_bytes() == data


def test_a_missing_file_and_a_missing_argument(tmp_path):
    missing = fix(tmp_path / "absent.mp3")
    assert missing.returncode == 66
    assert "cannot open: No such file or directory" in missing.stderr
    usage = subprocess.run([TOOL], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
    assert (usage.returncode, usage.stderr) == (64, "usage: fix_encoder_tag FILE\n")
