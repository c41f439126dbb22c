"""The analysis of MPEG audio files, from Python.

A thin layer over libratescope's C interface (ratescope.h), loaded with
ctypes: nothing to compile.

    import ratescope
    record = ratescope.analyse("song.mp3")
    print(record["first_frame"]["bitrate_kbps"], record["findings"]["count"])

A record is the file's line of `ratescope --format json` as Python objects:
dicts and lists under the same keys. Its keys "audio_checksum", "frame_crc"
and "side_information" hold what the checks of the bytes inside the frames
read and found:

    record["audio_checksum"]   # None where no encoder's tag carries one
    {"position": 0, "checked": True, "expected_length": 14993,
     "found_length": 14993, "expected_crc": 16657, "found_crc": 451,
     "holds": False, "later_streams": []}
    record["frame_crc"]        # None where no frame has a CRC
    {"checked": 41, "failed": 3, "first_position": 2193}
    record["side_information"] # of the Layer III frames
    {"checked": 41, "failed": 3, "first_position": 6948}

The encoder's settings stored in LAME's tag are under "encoder", as the
program's JSON has them:

    record["encoder"]["settings"]   # None without a tag that tells them
    {"preset": "-V 2", "quality": 0, "minimum_kbps": 32,
     "stereo_mode": "joint stereo", "source_sampling_rate": "44.1 kHz",
     "replaygain": {"peak": None, "radio_db": -8.8, "audiophile_db": None},
     "noise_shaping": 1, "ath_type": 5}

The checksum is the first stream's, those of later streams (files joined)
in its "later_streams"; "found_crc" is None where the lengths differ and
no CRC was computed, "holds" None where the tag checks nothing (its length
and CRC are zero), "first_position" None where no frame failed. All three
are None for a file that was not scanned. A file that fails raises
ratescope.Error, with the exit code the program would end with, the
message, the detail and, when the analysis made one, the record.

The library is the file that the environment variable RATESCOPE_LIBRARY
names when it is set, else libratescope.so.0 on the loader's path.
"""

import ctypes
import json
import os
import threading

__all__ = ["Error", "analyse", "analyse_bytes", "library_version"]


class Error(Exception):
    """A file whose analysis failed.

    exit_code: the program's exit code for the file (65, 66, 70, 74, ...);
    message: why, as the program says it ("No such file or directory");
    detail: a second line about it, or None;
    record: the file's record (a dict), or None when none could be made.
    A file that failed after its scan (strict, changed while read) keeps
    its figures in the record.
    """

    def __init__(self, exit_code, message, detail=None, record=None):
        super().__init__(message if detail is None else message + " " + detail)
        self.exit_code = exit_code
        self.message = message
        self.detail = detail
        self.record = record


class _Options(ctypes.Structure):
    # rs_options of ratescope.h, field for field.
    _fields_ = [("size", ctypes.c_size_t), ("strict", ctypes.c_int), ("fail_on", ctypes.c_int),
                ("loudness", ctypes.c_int), ("decode", ctypes.c_int)]


# What each name of a strict list fails a file for (rs_options' fail_on).
_FAIL_ON = {"damage": 1, "notes": 2, "transcode": 4}


class _Loudness(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("silent", ctypes.c_int), ("integrated_lufs", ctypes.c_double),
                ("range_lu", ctypes.c_double), ("has_peak", ctypes.c_int), ("true_peak_dbtp", ctypes.c_double),
                ("samples", ctypes.c_uint64), ("decode_errors", ctypes.c_uint64)]


class _Spectrum(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("verdict", ctypes.c_int), ("verdict_name", ctypes.c_char_p),
                ("has_cutoff", ctypes.c_int), ("cutoff_hz", ctypes.c_double),
                ("encoding_keeps_hz", ctypes.c_uint), ("typical_source_kbps", ctypes.c_uint),
                ("low_sampling_rate", ctypes.c_int), ("samples", ctypes.c_uint64),
                ("decode_errors", ctypes.c_uint64)]


# rs_spectrum's verdict of a likely transcode.
_LIKELY_TRANSCODED = 0


class _AudioChecksum(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("position", ctypes.c_int64), ("checked", ctypes.c_int),
                ("expected_length", ctypes.c_uint64), ("found_length", ctypes.c_uint64),
                ("expected_crc", ctypes.c_uint16), ("has_found_crc", ctypes.c_int),
                ("found_crc", ctypes.c_uint16), ("holds", ctypes.c_int)]


class _FrameCheck(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("checked", ctypes.c_uint64), ("failed", ctypes.c_uint64),
                ("first_position", ctypes.c_int64)]


# What the C interface returns for a call that makes no record.
_USAGE = 64
_SOFTWARE = 70

_library = None
_library_lock = threading.Lock()


def _load():
    """The C library, loaded on first use and typed once."""
    global _library
    with _library_lock:
        if _library is None:
            path = os.environ.get("RATESCOPE_LIBRARY") or "libratescope.so.0"
            lib = ctypes.CDLL(path)
            record_p = ctypes.c_void_p
            lib.rs_version.restype = ctypes.c_char_p
            lib.rs_version.argtypes = []
            lib.rs_analyse_path.restype = ctypes.c_int
            lib.rs_analyse_path.argtypes = [ctypes.c_char_p, ctypes.POINTER(_Options), ctypes.POINTER(record_p)]
            lib.rs_analyse_bytes.restype = ctypes.c_int
            lib.rs_analyse_bytes.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t,
                                             ctypes.POINTER(_Options), ctypes.POINTER(record_p)]
            lib.rs_record_json.restype = ctypes.c_int
            lib.rs_record_json.argtypes = [record_p, ctypes.POINTER(ctypes.c_void_p)]
            lib.rs_string_free.restype = None
            lib.rs_string_free.argtypes = [ctypes.c_void_p]
            lib.rs_record_free.restype = None
            lib.rs_record_free.argtypes = [record_p]
            lib.rs_record_audio_checksums.restype = ctypes.c_size_t
            lib.rs_record_audio_checksums.argtypes = [record_p]
            lib.rs_record_audio_checksum.restype = ctypes.c_int
            lib.rs_record_audio_checksum.argtypes = [record_p, ctypes.c_size_t, ctypes.POINTER(_AudioChecksum)]
            for reader in (lib.rs_record_frame_crc, lib.rs_record_side_information):
                reader.restype = ctypes.c_int
                reader.argtypes = [record_p, ctypes.POINTER(_FrameCheck)]
            lib.rs_record_loudness.restype = ctypes.c_int
            lib.rs_record_loudness.argtypes = [record_p, ctypes.POINTER(_Loudness)]
            lib.rs_record_spectrum.restype = ctypes.c_int
            lib.rs_record_spectrum.argtypes = [record_p, ctypes.POINTER(_Spectrum)]
            _library = lib
        return _library


def _name_bytes(name):
    """A file name as the bytes the system takes (os.fsencode's)."""
    return os.fsencode(name)


def _audio_checksum(lib, handle):
    """The streams' audio checksums: the first's, the later ones' in it."""
    sums = []
    for index in range(lib.rs_record_audio_checksums(handle)):
        c = _AudioChecksum(size=ctypes.sizeof(_AudioChecksum))
        if lib.rs_record_audio_checksum(handle, index, ctypes.byref(c)) != 1:
            break
        sums.append({"position": c.position, "checked": bool(c.checked), "expected_length": c.expected_length,
                     "found_length": c.found_length, "expected_crc": c.expected_crc,
                     "found_crc": c.found_crc if c.has_found_crc else None,
                     "holds": bool(c.holds) if c.checked else None})
    if not sums:
        return None
    return dict(sums[0], later_streams=sums[1:])


def _frame_check(reader, handle):
    """What a check of each frame read and found, or None."""
    c = _FrameCheck(size=ctypes.sizeof(_FrameCheck))
    if reader(handle, ctypes.byref(c)) != 1:
        return None
    return {"checked": c.checked, "failed": c.failed,
            "first_position": c.first_position if c.first_position >= 0 else None}


def _loudness(lib, handle):
    """The loudness of the decoded audio, or None; silence has no integrated
    loudness (None) and no peak (None)."""
    c = _Loudness(size=ctypes.sizeof(_Loudness))
    if lib.rs_record_loudness(handle, ctypes.byref(c)) != 1:
        return None
    return {"integrated_lufs": None if c.silent else c.integrated_lufs, "range_lu": c.range_lu,
            "true_peak_dbtp": c.true_peak_dbtp if c.has_peak else None}


def _spectrum(lib, handle):
    """What the decoded audio's spectrum says of its content, or None; the
    cutoff in whole Hz (None without a wall), as the program's JSON has it."""
    c = _Spectrum(size=ctypes.sizeof(_Spectrum))
    if lib.rs_record_spectrum(handle, ctypes.byref(c)) != 1:
        return None
    transcoded = c.verdict == _LIKELY_TRANSCODED
    return {"cutoff_hz": int(c.cutoff_hz + 0.5) if c.has_cutoff else None,
            "encoding_keeps_hz": c.encoding_keeps_hz, "verdict": c.verdict_name.decode("ascii"),
            "typical_source_kbps": c.typical_source_kbps if transcoded and c.typical_source_kbps else None,
            "low_sampling_rate": bool(c.low_sampling_rate)}


def _record_of(lib, handle):
    """The record behind a handle, as Python objects."""
    text = ctypes.c_void_p()
    code = lib.rs_record_json(handle, ctypes.byref(text))
    if code != 0:
        raise MemoryError("ratescope: no memory for the record's JSON")
    try:
        line = ctypes.string_at(text.value)
    finally:
        lib.rs_string_free(text)
    record = json.loads(line.decode("utf-8"))
    # The checks of the audio, from their readers.
    record["audio_checksum"] = _audio_checksum(lib, handle)
    record["frame_crc"] = _frame_check(lib.rs_record_frame_crc, handle)
    record["side_information"] = _frame_check(lib.rs_record_side_information, handle)
    record["loudness"] = _loudness(lib, handle)
    record["spectrum"] = _spectrum(lib, handle)
    return record


def _finish(lib, code, handle):
    """The record of a call that returned code, or its Error."""
    if not handle.value:
        if code == _SOFTWARE:
            raise MemoryError("ratescope: no memory for the record")
        raise Error(code, "The library was called wrongly" if code == _USAGE else "No record was made")
    try:
        record = _record_of(lib, handle)
    finally:
        lib.rs_record_free(handle)
    if code != 0:
        error = record.get("error") or {}
        raise Error(code, error.get("message", ""), error.get("detail"), record)
    return record


def _fail_on(strict):
    """The fail_on bits of a strict argument: True or False; a comma list of
    "damage", "notes" and "transcode" ("damage,notes"), as --strict=LIST takes; or an
    iterable of those names. ValueError for any other name (an empty one
    too, as in "damage,"), TypeError for what is none of these."""
    # A bool as before; None and numbers by their truth, as before names.
    if strict is None or isinstance(strict, (bool, int)):
        return _FAIL_ON["damage"] | _FAIL_ON["notes"] if strict else 0
    if isinstance(strict, (bytes, bytearray)):
        raise TypeError("strict takes True, False, or names of damage, notes and transcode as str, not bytes")
    names = strict.split(",") if isinstance(strict, str) else strict
    try:
        names = list(names)
    except TypeError:
        raise TypeError(f"strict takes True, False, or names of damage, notes and transcode, not {strict!r}") from None
    bits = 0
    for name in names:
        if name not in _FAIL_ON:
            raise ValueError(f"strict takes a list of damage, notes and transcode, not {name!r}")
        bits |= _FAIL_ON[name]
    return bits


def _options(strict, loudness, decode):
    return _Options(ctypes.sizeof(_Options), 0, _fail_on(strict), 1 if loudness else 0, 1 if decode else 0)


def analyse(path, strict=False, loudness=False, decode=False):
    """Analyses the file at path (a str, bytes or os.PathLike) and returns its
    record. Raises Error when the file fails.

    strict says which findings fail a file with 65, as the program's
    --strict does: True, any finding; "damage" or "notes", those of that
    severity alone; "damage,notes" or an iterable of the names (["damage",
    "notes"]), both. "transcode" fails a file whose decoded spectrum says
    it was likely transcoded, and decodes (as --strict=transcode). False or
    an empty iterable fail none. Another name raises ValueError.

    With decode, the audio is decoded and the record's "spectrum" holds
    what its spectrum says of the content (as --decode: "cutoff_hz",
    "encoding_keeps_hz", "verdict", "typical_source_kbps",
    "low_sampling_rate"), and its "decoding" the samples decoded and the
    decoder's errors. With loudness (which decodes too), its "loudness"
    holds the integrated loudness, range and true peak (as --loudness).
    Error 69 when the decoding module cannot be loaded."""
    lib = _load()
    handle = ctypes.c_void_p()
    options = _options(strict, loudness, decode)
    code = lib.rs_analyse_path(_name_bytes(path), ctypes.byref(options), ctypes.byref(handle))
    return _finish(lib, code, handle)


def analyse_bytes(data, name="<bytes>", strict=False, loudness=False, decode=False):
    """Analyses the bytes data (bytes, bytearray or memoryview) as a file named
    name that held them and returns its record; options and Error as
    analyse."""
    lib = _load()
    data = bytes(data)
    handle = ctypes.c_void_p()
    options = _options(strict, loudness, decode)
    code = lib.rs_analyse_bytes(_name_bytes(name), data, len(data), ctypes.byref(options), ctypes.byref(handle))
    return _finish(lib, code, handle)


def library_version():
    """The version of the loaded libratescope, as "0.5.1"."""
    return _load().rs_version().decode("ascii")
