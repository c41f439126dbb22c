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


def files(damaged):
    return [SAMPLE, os.path.join(DATA, "id3v2_tagged.mp3"), os.path.join(DATA, "mpeg2_vbr_mono_tagged.mp3"), damaged]


def test_records_by_path_and_from_bytes_are_the_programs(damaged):
    for path in files(damaged):
        code, expected = program_record(path)
        assert code == 0, path
        assert ratescope.analyse(path) == expected, path
        with open(path, "rb") as f:
            data = f.read()
        assert ratescope.analyse_bytes(data, name=path) == expected, path
        assert ratescope.analyse_bytes(memoryview(data), name=path) == expected, path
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
        assert error.record == expected
        assert error.record["frames"] > 0
    # Without strict the same file is no failure.
    assert ratescope.analyse(SAMPLE, strict=True)["error"] is None


@pytest.mark.parametrize("name, code, message, detail", [
    ("missing.mp3", 66, "No such file or directory", None),
    ("noise.wav", 65, "Unsupported file format.", "The file looks like a RIFF/WAVE file, not MPEG audio."),
])
def test_failed_files_raise_with_code_message_detail_and_record(name, code, message, detail):
    path = os.path.join(DATA, name)
    expected_code, expected = program_record(path)
    assert expected_code == code
    with pytest.raises(ratescope.Error) as raised:
        ratescope.analyse(path)
    error = raised.value
    assert (error.exit_code, error.message, error.detail) == (code, message, detail)
    assert error.record == expected
    assert str(error) == (message if detail is None else message + " " + detail)


def test_the_library_is_the_one_named_and_of_the_programs_version():
    version = subprocess.run([PROGRAM, "--version"], stdout=subprocess.PIPE, check=True).stdout.decode()
    assert ratescope.library_version() in version
