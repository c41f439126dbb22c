"""The Python module over libratescope: each file analysed by path and from
bytes gives the record the built ratescope writes with --format json, and a
failed file raises ratescope.Error with the program's code and message.

Run by ctest with PYTHONPATH at the module, RATESCOPE_LIBRARY at the built
library, RATESCOPE_BINARY at the built program."""

import json
import os
import subprocess

import pytest

import ratescope

PROGRAM = os.environ["RATESCOPE_BINARY"]
SAMPLE = os.environ["RATESCOPE_SAMPLE"]
DATA = os.environ["RATESCOPE_TEST_DATA"]


def program_record(path, strict=False):
    """The program's exit code and its JSON record of path."""
    args = [PROGRAM, "--format", "json"] + (["--strict"] if strict else []) + [path]
    run = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    return run.returncode, json.loads(run.stdout)


@pytest.fixture(scope="module")
def damaged(tmp_path_factory):
    """The sample with junk in its middle (a gap) and its last frame cut."""
    with open(SAMPLE, "rb") as f:
        data = f.read()
    path = tmp_path_factory.mktemp("files") / "damaged.mp3"
    path.write_bytes(data[:20000] + b"\x55" * 37 + data[20000:-100])
    return str(path)


# The keys of the checks of the audio, which the module's record has from
# the library's readers.
CHECK_KEYS = ("audio_checksum", "frame_crc", "side_information")


def as_program_writes(record, expected):
    """The record without the keys of the checks that the program's line
    lacks: where the line has them, they must be the same."""
    return {key: value for key, value in record.items() if key in expected or key not in CHECK_KEYS}


def files(damaged):
    return [SAMPLE, os.path.join(DATA, "id3v2_tagged.mp3"), os.path.join(DATA, "mpeg2_vbr_mono_tagged.mp3"), damaged]


def test_records_by_path_and_from_bytes_are_the_programs(damaged):
    for path in files(damaged):
        code, expected = program_record(path)
        assert code == 0, path
        assert as_program_writes(ratescope.analyse(path), expected) == expected, path
        with open(path, "rb") as f:
            data = f.read()
        assert as_program_writes(ratescope.analyse_bytes(data, name=path), expected) == expected, path
        assert as_program_writes(ratescope.analyse_bytes(memoryview(data), name=path), expected) == expected, path
    # The damaged file is damaged.
    record = ratescope.analyse(damaged)
    assert record["findings"]["gaps"]["count"] >= 1
    assert record["findings"]["last_frame_missing_bytes"] > 0


def test_bytes_are_named_as_asked_or_bytes():
    with open(SAMPLE, "rb") as f:
        data = f.read()
    assert ratescope.analyse_bytes(data)["file"] == "<bytes>"
    assert ratescope.analyse_bytes(data, name="x.mp3")["file"] == "x.mp3"


def test_strict_raises_for_damage_with_the_figures_kept(damaged):
    code, expected = program_record(damaged, strict=True)
    assert code == 65
    for analyse in (lambda: ratescope.analyse(damaged, strict=True),
                    lambda: ratescope.analyse_bytes(open(damaged, "rb").read(), name=damaged, strict=True)):
        with pytest.raises(ratescope.Error) as raised:
            analyse()
        error = raised.value
        assert error.exit_code == 65
        assert error.message == expected["error"]["message"]
        assert error.message.startswith("The file is damaged: ")
        assert error.detail is None
        assert as_program_writes(error.record, expected) == expected
        assert error.record["frames"] > 0
    # Without strict the same file is no failure.
    assert ratescope.analyse(SAMPLE, strict=True)["error"] is None


@pytest.fixture(scope="module")
def noted(tmp_path_factory):
    """The sample after an empty ID3v2 tag and junk: a note, no damage."""
    with open(SAMPLE, "rb") as f:
        data = f.read()
    path = tmp_path_factory.mktemp("files") / "noted.mp3"
    path.write_bytes(b"ID3\x03\x00\x00\x00\x00\x00\x00" + b"\x00" * 7 + data)
    return str(path)


def program_code(path, strict_list):
    """The program's exit code for path with --strict=LIST."""
    args = [PROGRAM, "--format", "json", "--strict=" + strict_list, path]
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False).returncode


def module_code(analyse, strict):
    """The exit code the module's analysis gives: 0, or its Error's."""
    try:
        analyse(strict)
    except ratescope.Error as error:
        return error.exit_code
    return 0


# Each way of naming what fails a file, made anew for each call (an
# iterator is read once), and the --strict list it is.
@pytest.mark.parametrize("make_strict, strict_list", [
    (lambda: "damage", "damage"),
    (lambda: "notes", "notes"),
    (lambda: "damage,notes", "damage,notes"),
    (lambda: "notes,damage", "damage,notes"),
    (lambda: ["notes"], "notes"),
    (lambda: ("damage", "notes"), "damage,notes"),
    (lambda: {"damage"}, "damage"),
    (lambda: iter(["notes"]), "notes"),
], ids=["damage", "notes", "both", "both backwards", "list", "tuple", "set", "iterator"])
def test_strict_takes_the_names_of_what_fails_a_file_as_the_program_does(make_strict, strict_list, noted, damaged):
    with open(noted, "rb") as f:
        noted_bytes = f.read()
    for path in (noted, damaged):
        expected = program_code(path, strict_list)
        assert module_code(lambda s: ratescope.analyse(path, strict=s), make_strict()) == expected, path
    assert module_code(lambda s: ratescope.analyse_bytes(noted_bytes, name=noted, strict=s), make_strict()) == \
        program_code(noted, strict_list)


def test_strict_lists_tell_notes_from_damage(noted, damaged):
    assert ratescope.analyse(noted)["findings"]["count"] > 0
    outcomes = {strict: (module_code(lambda s: ratescope.analyse(noted, strict=s), strict),
                         module_code(lambda s: ratescope.analyse(damaged, strict=s), strict))
                for strict in (False, True, "damage", "notes", "damage,notes")}
    # The damaged file has notes too.
    assert outcomes == {False: (0, 0), True: (65, 65), "damage": (0, 65), "notes": (65, 65),
                        "damage,notes": (65, 65)}
    # None of them fails a clean file.
    assert ratescope.analyse(SAMPLE, strict="damage,notes")["error"] is None
    assert ratescope.analyse(noted, strict=[])["error"] is None


@pytest.mark.parametrize("strict", ["damages", "damage,", "", "DAMAGE", ["damage", "bogus"], ("notes", 2)])
def test_strict_refuses_an_unknown_name(strict):
    with pytest.raises(ValueError):
        ratescope.analyse(SAMPLE, strict=strict)
    with pytest.raises(ValueError):
        ratescope.analyse_bytes(b"", strict=strict)


def test_the_options_struct_is_the_headers():
    """_Options lays out rs_options as ratescope.h does: size, strict, fail_on,
    loudness, decode."""
    import ctypes
    fields = [name for name, _ in ratescope._Options._fields_]
    assert fields == ["size", "strict", "fail_on", "loudness", "decode"]
    assert ratescope._Options.fail_on.offset == ctypes.sizeof(ctypes.c_size_t) + ctypes.sizeof(ctypes.c_int)
    assert ratescope._Options.loudness.offset == ratescope._Options.fail_on.offset + ctypes.sizeof(ctypes.c_int)
    assert ratescope._Options.decode.offset == ratescope._Options.loudness.offset + ctypes.sizeof(ctypes.c_int)


@pytest.mark.parametrize("name, code, message, detail", [
    ("missing.mp3", 66, "No such file or directory", None),
    ("noise.wav", 65, "Unsupported file format.", "The file looks like a RIFF/WAVE file, not MPEG audio"),
])
def test_failed_files_raise_with_code_message_detail_and_record(name, code, message, detail):
    path = os.path.join(DATA, name)
    expected_code, expected = program_record(path)
    assert expected_code == code
    with pytest.raises(ratescope.Error) as raised:
        ratescope.analyse(path)
    error = raised.value
    assert (error.exit_code, error.message, error.detail) == (code, message, detail)
    assert as_program_writes(error.record, expected) == expected
    assert error.record["audio_checksum"] is None
    assert error.record["frame_crc"] is None
    assert error.record["side_information"] is None
    assert str(error) == (message if detail is None else message + " " + detail)


def crc16_arc(data):
    """CRC-16/ARC (polynomial 0x8005 reflected, from 0): the encoder's tag's."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def layer3_frames(data):
    """Where each frame of an MPEG-1 Layer III file of frames alone begins,
    by their headers' lengths."""
    kbps = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    rates = [44100, 48000, 32000]
    positions, at = [], 0
    while at + 4 <= len(data):
        assert data[at] == 0xFF and data[at + 1] & 0xFE == 0xFA, f"no MPEG-1 Layer III header at {at}"
        positions.append(at)
        at += 144000 * kbps[data[at + 2] >> 4] // rates[(data[at + 2] >> 2) & 3] + ((data[at + 2] >> 1) & 1)
    return positions


def changed_frames(name):
    """The frames the damaged file's manifest says were changed."""
    with open(os.path.join(DATA, "damaged", "MANIFEST.tsv")) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == name:
                assert fields[3].startswith("frames "), fields
                return [int(n) for n in fields[3][len("frames "):].split(",")]
    raise AssertionError(f"{name} is not in the manifest")


# A protected file an encoder made, and the same with three frames changed:
# what the checks find is derived from the bytes (the tag's length and CRC,
# the CRC of the audio after the tag's frame, the frames the manifest names);
# which frames' side information fails, from what the frames hold.
@pytest.mark.parametrize("name, changed, side_failed, side_first", [
    ("clean_crc112.mp3", False, 0, None),
    ("side_flipped_crc.mp3", True, 3, 6948),
])
def test_the_checks_of_the_audio_are_those_of_the_files_bytes(name, changed, side_failed, side_first):
    path = os.path.join(DATA, "damaged", name)
    with open(path, "rb") as f:
        data = f.read()
    frames = layer3_frames(data)
    lame = data.find(b"LAME")
    assert 0 < lame < frames[1]
    tag_length = int.from_bytes(data[lame + 28:lame + 32], "big")
    tag_crc = int.from_bytes(data[lame + 32:lame + 34], "big")
    audio_crc = crc16_arc(data[frames[1]:tag_length])
    assert (audio_crc != tag_crc) == changed
    bad = changed_frames(name) if changed else []
    for record in (ratescope.analyse(path), ratescope.analyse_bytes(data, name=path)):
        assert record["audio_checksum"] == {
            "position": 0, "checked": True, "expected_length": tag_length, "found_length": len(data),
            "expected_crc": tag_crc, "found_crc": audio_crc, "holds": not changed, "later_streams": []}
        assert record["frame_crc"] == {"checked": len(frames), "failed": len(bad),
                                       "first_position": frames[bad[0]] if bad else None}
        assert record["side_information"] == {"checked": len(frames), "failed": side_failed,
                                              "first_position": side_first}
        assert side_first is None or side_first in [frames[i] for i in bad]
        # Each check that fails is a finding: the checksum once, each frame.
        assert record["findings"]["count"] == (1 if changed else 0) + len(bad) + side_failed


def test_joined_files_give_a_checksum_a_stream_and_layer2_no_side_information(tmp_path):
    first = os.path.join(DATA, "damaged", "clean_cbr128.mp3")
    second = os.path.join(DATA, "damaged", "clean_vbr_mono.mp3")
    with open(first, "rb") as f, open(second, "rb") as g:
        one, two = f.read(), g.read()
    joined = tmp_path / "joined.mp3"
    joined.write_bytes(one + two)
    checksum = ratescope.analyse(str(joined))["audio_checksum"]
    assert checksum["position"] == 0 and checksum["holds"] is True
    assert [(s["position"], s["found_length"], s["holds"]) for s in checksum["later_streams"]] == \
        [(len(one), len(two), True)]
    assert checksum["later_streams"][0]["expected_crc"] == ratescope.analyse(second)["audio_checksum"]["expected_crc"]
    layer2 = ratescope.analyse(os.path.join(DATA, "damaged", "side_flipped_crc_layer2.mp2"))
    assert layer2["audio_checksum"] is None
    assert layer2["side_information"] == {"checked": 0, "failed": 0, "first_position": None}
    assert layer2["frame_crc"]["failed"] == len(changed_frames("side_flipped_crc_layer2.mp2"))


def test_the_library_is_the_one_named_and_of_the_programs_version():
    version = subprocess.run([PROGRAM, "--version"], stdout=subprocess.PIPE, check=True).stdout.decode()
    assert ratescope.library_version() in version


def test_the_encoders_settings_come_with_the_record():
    path = os.path.join(DATA, "settings", "lame_v2_peak.mp3")
    settings = ratescope.analyse(path)["encoder"]["settings"]
    assert settings["preset"] == "-V 2"
    assert settings["stereo_mode"] == "joint stereo"
    assert settings["replaygain"]["radio_db"] == -8.8
    assert abs(settings["replaygain"]["peak"] - 0.5012) < 0.005
    assert program_record(path)[1]["encoder"]["settings"] == settings


def test_loudness_is_the_programs_and_absent_unless_asked():
    run = subprocess.run([PROGRAM, "--loudness", "--format", "json", SAMPLE], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, check=True)
    expected = json.loads(run.stdout)
    record = ratescope.analyse(SAMPLE, loudness=True)
    assert record["loudness"] == expected["loudness"]
    assert record["decoding"] == expected["decoding"]
    assert record["loudness"]["integrated_lufs"] is not None
    plain = ratescope.analyse(SAMPLE)
    assert plain["loudness"] is None and plain["decoding"] is None
    with open(SAMPLE, "rb") as sample:
        assert ratescope.analyse_bytes(sample.read(), name=SAMPLE, loudness=True)["loudness"] == expected["loudness"]
