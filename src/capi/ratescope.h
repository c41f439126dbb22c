/* ratescope.h: the analysis of MPEG audio files from C (libratescope.so.0).
 *
 * Analyse a file by its path, or bytes in memory under a name, into a
 * record; read the record's fields through the functions below, or take it
 * as the line of JSON that `ratescope --format json` writes for the file;
 * free it. Build with `pkg-config --cflags --libs ratescope`.
 *
 *     rs_record* record = NULL;
 *     rs_options options = {sizeof(rs_options), 0};
 *     int code = rs_analyse_path("song.mp3", &options, &record);
 *     ...
 *     rs_record_free(record);
 *
 * Calls print nothing and share no state: several threads may analyse at
 * once, and one record may be read from several threads at once.
 *
 * Codes. An analysis returns the exit code the program ends with for the
 * file: 0 for a file analysed without failure, else the code of its
 * failure (the RS_ codes below), whose message the record holds. A file
 * that failed still gets a record, as the JSON has one; only a call that
 * can make none (a null argument, bad options: 64; no memory: 70) leaves
 * *record NULL. No call raises an exception or aborts for a file.
 *
 * Structs. Each struct a record is read into begins with its size: the
 * caller sets size to sizeof the struct it was built with, and the library
 * fills the fields that size holds and no more, so that fields may be
 * added at the end of a struct without a new soname. A reader returns 1
 * when the record has what was asked for (and fills the struct), 0 when it
 * has not (the struct's fields are then zero and NULL), and -1 for a null
 * argument or a size too small to hold the size itself.
 *
 * Strings. Every string a record gives is NUL-terminated and the record's
 * own, valid until the record is freed. The file name is the bytes it was
 * given; the other strings are UTF-8.
 *
 * This header is C99, and compiles as C89 where <stdint.h> exists; it is
 * C++ too, where the functions are extern "C" and noexcept.
 */
#ifndef RATESCOPE_H
#define RATESCOPE_H

#include <stddef.h>
#include <stdint.h>

/* RS_API marks what the library exports; RS_NOEXCEPT says to C++ that
 * nothing is thrown. */
#if defined(__GNUC__) && __GNUC__ >= 4
#define RS_API __attribute__((visibility("default")))
#else
#define RS_API
#endif
#ifdef __cplusplus
#define RS_NOEXCEPT noexcept
extern "C" {
#else
#define RS_NOEXCEPT
#endif

/* The exit codes an analysis returns (the BSD sysexits ones). */
#define RS_OK 0
#define RS_USAGE 64       /* a null argument, or options of a bad size: no record */
#define RS_DATA_ERROR 65  /* not MPEG audio, no frame; with strict, findings */
#define RS_NO_INPUT 66    /* the file cannot be opened */
#define RS_UNAVAILABLE 69 /* with decode or loudness: the decoding module cannot be loaded */
#define RS_SOFTWARE 70    /* out of memory ("Out of memory"), or a fault */
#define RS_IO_ERROR 74    /* a read failed, or the file changed while it was read */

/* The library's version, as "0.5.1": the program's version it was built
 * with. */
RS_API const char* rs_version(void) RS_NOEXCEPT;

/* ---- Analysing ---------------------------------------------------- */

/* How a file is analysed. Set size to sizeof(rs_options); a NULL options
 * pointer means every field's default (0). A caller built with a later,
 * larger rs_options may pass it to an older library as long as the fields
 * that library does not know are zero; otherwise the call returns 64. */
typedef struct rs_options {
  size_t size;
  /* Non-zero: a file with any finding fails with 65 "The file is damaged:
   * N finding(s)", keeping its figures (as --strict). */
  int strict;
  /* What else fails a file so: RS_FAIL_DAMAGE, RS_FAIL_NOTES or both (as
   * --strict=damage, --strict=notes); strict is both. RS_FAIL_TRANSCODE
   * fails a file whose decoded spectrum says it was likely transcoded with
   * 65 "The file is likely transcoded" (as --strict=transcode), and
   * implies decode. */
  int fail_on;
  /* Non-zero: decode the audio frames after the scan and measure their
   * loudness (as --loudness; see rs_record_loudness). The decoding module,
   * ratescope-decode.so, is looked for in the folder "ratescope" beside
   * the library, then beside it: where it cannot be loaded the file fails
   * with 69 "Failed to load the decoding module: ..." (or "refusing the
   * decoding module PATH: REASON" for one in a folder others may write).
   * Implies decode. */
  int loudness;
  /* Non-zero: decode the audio frames after the scan and judge their
   * spectrum (as --decode; see rs_record_spectrum). The module is looked
   * for, and fails the file, as for loudness. */
  int decode;
} rs_options;
#define RS_FAIL_DAMAGE 1    /* findings of the severity "damage" */
#define RS_FAIL_NOTES 2     /* findings of the severity "note" */
#define RS_FAIL_TRANSCODE 4 /* a likely transcode, by its decoded spectrum */

/* The record of one analysed file; opaque. */
typedef struct rs_record rs_record;

/* Analyses the file at path ("-" reads standard input, as the program
 * does) and sets *record to its record, which the caller frees with
 * rs_record_free. Returns the file's exit code: 0; 66 when it cannot be
 * opened, the system's reason as the message ("No such file or
 * directory"); 65 "Unsupported file format." with what the file looks
 * like as the detail, for a file that is no MPEG audio; 74 when a read
 * failed or the file changed while it was read (keeping its figures);
 * with strict, 65 for a file with findings (keeping its figures); 70 for
 * want of memory. 64 (null path or record, bad options) and 70 when even
 * the record cannot be made leave *record NULL. */
RS_API int rs_analyse_path(const char* path, const rs_options* options, rs_record** record) RS_NOEXCEPT;

/* Analyses size bytes at bytes as a file named name that held them would
 * be (the name is only the record's; nothing is opened) and sets *record
 * as rs_analyse_path does. bytes may be NULL when size is 0. The bytes are
 * copied: the caller may free them once the call returns. */
RS_API int rs_analyse_bytes(const char* name, const void* bytes, size_t size, const rs_options* options,
                            rs_record** record) RS_NOEXCEPT;

/* Frees a record and every string it gave; NULL is allowed. */
RS_API void rs_record_free(rs_record* record) RS_NOEXCEPT;

/* Sets *json to the record as the one line of JSON that `ratescope --format
 * json` writes for the file, without its line end: a string the caller
 * frees with rs_string_free. Returns 0, 64 for a null argument (*json is
 * then left alone) or 70 for want of memory (*json is NULL). */
RS_API int rs_record_json(const rs_record* record, char** json) RS_NOEXCEPT;

/* Frees a string rs_record_json made; NULL is allowed. */
RS_API void rs_string_free(char* text) RS_NOEXCEPT;

/* ---- The file and its error --------------------------------------- */

/* The file's name as given to the analysis; NULL for a NULL record. */
RS_API const char* rs_record_file(const rs_record* record) RS_NOEXCEPT;

/* 1 when the file was scanned and the record has its figures, 0 when it
 * failed before (every figure below is then absent). A file that failed
 * after its scan (strict, changed while read) has both figures and an
 * error. */
RS_API int rs_record_scanned(const rs_record* record) RS_NOEXCEPT;

/* What the record says of its file in a word: "clean" (no finding),
 * "notes" (findings, none of them damage), "damaged", or "failed" (not
 * analysed); a file failed for its findings keeps its verdict by them.
 * NULL for a NULL record. */
RS_API const char* rs_record_verdict(const rs_record* record) RS_NOEXCEPT;

/* Why the file failed. */
typedef struct rs_error {
  size_t size;
  int exit_code;       /* what the analysis returned */
  const char* message; /* "No such file or directory", "Unsupported file format." */
  const char* detail;  /* a second line about it, or NULL */
} rs_error;

/* 1 and the error when the file failed, 0 when it did not. */
RS_API int rs_record_error(const rs_record* record, rs_error* error) RS_NOEXCEPT;

/* ---- Tags --------------------------------------------------------- */

/* The ten-byte header of the ID3v2 tag the file begins with. */
typedef struct rs_id3v2_header {
  size_t size;
  unsigned major;    /* 3 for ID3v2.3.0 */
  unsigned revision; /* 0 for ID3v2.3.0 */
  unsigned flags;
  uint32_t tag_size; /* the bytes after the header, as the tag says */
} rs_id3v2_header;

RS_API int rs_record_id3v2_header(const rs_record* record, rs_id3v2_header* header) RS_NOEXCEPT;

/* The kinds of tag a file may carry: the ID3v2 tag at the start, the
 * others after the audio. */
#define RS_TAG_ID3V2 0
#define RS_TAG_ID3V1 1
#define RS_TAG_APEV2 2 /* APEv1 too */
#define RS_TAG_LYRICS3 3

/* Where a tag lies and how long it is, its header and footer included. */
typedef struct rs_tag_place {
  size_t size;
  uint64_t position;
  uint64_t length;
} rs_tag_place;

/* 1 and the place of the file's tag of kind (an RS_TAG_ value), 0 when
 * the file has none of that kind or kind is no RS_TAG_ value. */
RS_API int rs_record_tag(const rs_record* record, int kind, rs_tag_place* place) RS_NOEXCEPT;

/* An ID3v2 tag that follows the first one (RS_TAG_ID3V2) in a row, each
 * beginning where the one before ends: where it lies, how long it is (its
 * header and footer included), and its ten-byte header. */
typedef struct rs_later_id3v2_tag {
  size_t size;
  uint64_t position;
  uint64_t length;
  unsigned major;    /* 4 for ID3v2.4.0 */
  unsigned revision;
  unsigned flags;
  uint32_t tag_size; /* the bytes after the header, as the tag says */
} rs_later_id3v2_tag;

/* How many ID3v2 tags follow the first in a row: the first hundred of
 * them, as the JSON's tags.later_id3v2 lists them; 0 for a file not
 * scanned. */
RS_API size_t rs_record_later_id3v2_tags(const rs_record* record) RS_NOEXCEPT;

/* 1 and the later ID3v2 tag of index (0 the one right after the first
 * tag), in file order; 0 when there is no such tag. */
RS_API int rs_record_later_id3v2_tag(const rs_record* record, size_t index, rs_later_id3v2_tag* tag) RS_NOEXCEPT;

/* ---- The first frame and the streams' header frames ---------------- */

/* The file's first frame. */
typedef struct rs_frame {
  size_t size;
  int64_t position;         /* of its first header byte */
  uint32_t header;          /* the four header bytes, the first in the top bits */
  const char* version;      /* the MPEG version: "1", "2" or "2.5" */
  int layer;                /* 1 to 3 (Layer I to III); 0 for the reserved code */
  int crc;                  /* 1 when a CRC follows the header */
  int bitrate_kbps;         /* 0 free format, -1 the bad index */
  unsigned sampling_rate_hz;/* 0 for the reserved index */
  const char* channel_mode; /* "Stereo", "Joint Stereo", "Dual Mono" or "Mono" */
} rs_frame;

RS_API int rs_record_first_frame(const rs_record* record, rs_frame* frame) RS_NOEXCEPT;

/* A file has one stream, or more where a stream starts again with a header
 * frame of its own (two files joined). Stream 0 begins with the first
 * frame; the others with their header frame. The number of streams: 0 for
 * a file that was not scanned, else 1 and one for each later header frame. */
RS_API size_t rs_record_streams(const rs_record* record) RS_NOEXCEPT;

/* Where stream's header frame (for stream 0, the first frame) begins; -1
 * when the record has no such stream. */
RS_API int64_t rs_record_stream_position(const rs_record* record, size_t stream) RS_NOEXCEPT;

/* What a VBR header (Xing, Info or VBRI) says. */
typedef struct rs_vbr_header {
  size_t size;
  const char* kind; /* "Xing", "Info" or "VBRI" */
  int is_vbr;       /* Xing and VBRI: 1; Info (a CBR file): 0 */
  int has_frames;   /* the header counts the frames: */
  uint32_t frames;
  int has_bytes;    /* the header counts the bytes: */
  uint32_t bytes;
  int toc;          /* it has a seek table */
  int scale;        /* it has a quality scale */
} rs_vbr_header;

/* 1 and the VBR header of stream's header frame (stream 0: the first
 * frame's), 0 when it has none. */
RS_API int rs_record_vbr_header(const rs_record* record, size_t stream, rs_vbr_header* header) RS_NOEXCEPT;

/* The encoder tag after a Xing or Info header (LAME's, say). */
typedef struct rs_encoder_tag {
  size_t size;
  const char* name;       /* "LAME3.100" */
  int detailed;           /* the fields below were read: */
  const char* vbr_method; /* "CBR", "ABR", "VBR"; NULL for none */
  unsigned lowpass_hz;
  unsigned delay;         /* encoder delay in samples */
  unsigned padding;       /* padding at the end in samples */
  int tag_crc_ok;         /* the tag's CRC matches the frame's bytes */
} rs_encoder_tag;

/* 1 and the encoder tag of stream's header frame, 0 when it has none. */
RS_API int rs_record_encoder_tag(const rs_record* record, size_t stream, rs_encoder_tag* tag) RS_NOEXCEPT;

/* How the encoder was set, as LAME's tag stores it (LAME's and the tags of
 * encoders built on it that name a VBR method). */
typedef struct rs_encoder_settings {
  size_t size;
  const char* preset;        /* as lame's options: "-V 2", "--abr 160", "-b 320"; "" for none told */
  const char* line;          /* every option in one line: "-V 2 -q 0 -m j --lowpass 18.5 -b 32" */
  int has_quality;           /* the Xing header's scale gives lame's -q: */
  unsigned quality;          /* 0 (best) to 9 */
  int has_minimum;           /* a VBR file, which names its lowest bitrate: */
  unsigned minimum_kbps;
  const char* stereo_mode;   /* "mono", "stereo", "dual channel", "joint stereo", "forced joint stereo",
                                "auto", "intensity stereo", "undefined" */
  const char* source_sampling_rate; /* "32 kHz or less", "44.1 kHz", "48 kHz", "over 48 kHz" */
  int has_peak;              /* ReplayGain, each value when the tag sets it: */
  double peak;               /* the highest sample, 1.0 at full scale */
  int has_radio_gain;
  double radio_db;           /* the track's gain */
  int has_audiophile_gain;
  double audiophile_db;      /* the album's gain */
  unsigned noise_shaping;    /* lame's noise shaping, 0 to 3 */
  unsigned ath_type;         /* lame's ATH type, 0 to 15 */
} rs_encoder_settings;

/* 1 and the encoder's settings from the tag of stream's header frame, 0
 * when it has no tag or the tag tells no settings. */
RS_API int rs_record_encoder_settings(const rs_record* record, size_t stream,
                                      rs_encoder_settings* settings) RS_NOEXCEPT;

/* 1 and the samples the file plays, by its first encoder tag (every audio
 * frame's less the delay and padding), 0 when it has no detailed tag. */
RS_API int rs_record_gapless_samples(const rs_record* record, uint64_t* samples) RS_NOEXCEPT;

/* ---- The figures -------------------------------------------------- */

typedef struct rs_totals {
  size_t size;
  uint64_t frames;              /* every frame, header frames included */
  double average_kbps;          /* cut (not rounded) two digits after the point */
  uint64_t size_estimate_bytes; /* of the chart's frames at that bitrate */
  double duration_seconds;
  uint64_t chart_frames;        /* the frames of every chart row but the invalid one */
  uint64_t most_frames;         /* the frames of the fullest row */
} rs_totals;

/* 1 and the totals of a scanned file, 0 for one that was not scanned. */
RS_API int rs_record_totals(const rs_record* record, rs_totals* totals) RS_NOEXCEPT;

/* A row of the bitrate chart. */
typedef struct rs_chart_row {
  size_t size;
  int kbps; /* 0 free format, -1 the frames of no valid bitrate */
  uint64_t frames;
} rs_chart_row;

/* The rows of the chart: free format, the first frame's bitrate table from
 * the lowest up (and the bitrates of other kinds where the stream
 * changes), then the invalid row last; none for a file not scanned. */
RS_API size_t rs_record_chart_rows(const rs_record* record) RS_NOEXCEPT;

/* 1 and the row of index, 0 when there is no such row. */
RS_API int rs_record_chart_row(const rs_record* record, size_t index, rs_chart_row* row) RS_NOEXCEPT;

/* ---- Findings ----------------------------------------------------- */

/* How many findings the file has, as the JSON counts them: each gap, bad
 * header, stream change and frame whose CRC or side information fails
 * once. */
RS_API uint64_t rs_record_finding_count(const rs_record* record) RS_NOEXCEPT;

/* One finding of the list. Its numbers mean, by kind:
 *   position: where it begins (for several places, the first); for a cut
 *     frame, that frame's; for the VBR counts and the audio's length and
 *     checksum, the header frame's; for the frames whose CRC or side
 *     information fails, the first of them;
 *   count: the places it stands for (gaps, bad headers, frames whose CRC
 *     or side information fails), else 1;
 *   bytes: the bytes it covers (the junk, every gap's skipped bytes, those
 *     the cut frame lacks, the audio a checksum that differs covers);
 *   expected, found: what the VBR header counts and what the file has; the
 *     audio's length, or its CRC, as the encoder's tag gives it and as the
 *     stream has it; for a stream change, the header words of the last
 *     frame of the old kind and of the first of the new one, named in
 *     expected_kind and found_kind; for a joined stream ("stream_joined",
 *     a later stream that starts with a header frame of its own), its
 *     number in the file (2 for the second) and the playing time before it
 *     in milliseconds; for "no_vbr_header" (frames of several bitrates and
 *     no VBR header), the lowest and highest bitrate in kbit/s;
 *   bitrates: for "no_vbr_header", how many bitrates the frames use, else
 *     0. */
typedef struct rs_finding {
  size_t size;
  /* "junk_at_start", "junk_after_id3v2", "gaps", "bad_headers",
   * "stream_change", "last_frame_cut", "junk_after_frames",
   * "stream_joined", "no_vbr_header", "vbr_frame_count", "vbr_byte_count", "audio_length", "audio_checksum",
   * "frame_crc" or "side_information" */
  const char* kind;
  const char* severity; /* "damage" (what plays is lost or wrong) or "note" */
  int64_t position;
  uint64_t count;
  uint64_t bytes;
  uint64_t expected;
  uint64_t found;
  /* For a stream change, the kinds of frame before and after it, as
   * "MPEG-1 Layer III 44100 Hz"; NULL for the other kinds. */
  const char* expected_kind;
  const char* found_kind;
  /* The playing time in seconds where it begins: of the audio frames
   * before position. */
  double time_seconds;
  uint64_t bitrates;
} rs_finding;

/* The findings listed, in the order a report tells them; fewer than
 * rs_record_finding_count where one stands for several places. */
RS_API size_t rs_record_findings(const rs_record* record) RS_NOEXCEPT;

/* 1 and the finding of index, 0 when there is no such finding. */
RS_API int rs_record_finding(const rs_record* record, size_t index, rs_finding* finding) RS_NOEXCEPT;

/* The severity of the findings of a kind ("gaps"), as rs_finding gives it:
 * "damage" or "note"; NULL for a name that is no kind. */
RS_API const char* rs_kind_severity(const char* kind) RS_NOEXCEPT;

/* Stream changes past the first hundred, which have no finding of their
 * own. */
RS_API uint64_t rs_record_unlisted_stream_changes(const rs_record* record) RS_NOEXCEPT;

/* One place of bytes skipped between frames. */
typedef struct rs_gap_place {
  size_t size;
  int64_t position; /* where the skipped bytes begin */
  uint64_t bytes;
  double time_seconds; /* the playing time there */
} rs_gap_place;

/* The first hundred places of the gaps finding, one by one. */
RS_API size_t rs_record_gap_places(const rs_record* record) RS_NOEXCEPT;

/* 1 and the gap place of index, 0 when there is no such place. */
RS_API int rs_record_gap_place(const rs_record* record, size_t index, rs_gap_place* place) RS_NOEXCEPT;

/* ---- The checks of the audio ------------------------------------- */

/* What the bytes inside the frames were checked against: the CRC that an
 * encoder's tag carries over its stream's audio, each protected frame's
 * CRC, and each Layer III frame's side information. What fails is a
 * finding too ("audio_length", "audio_checksum", "frame_crc",
 * "side_information"); these give what was checked. */

/* The audio of one stream against what its encoder's tag says of it: the
 * bytes from the first byte of the tag's frame to the end of the stream's
 * last frame, and the CRC-16 of those after the tag's frame. */
typedef struct rs_audio_checksum {
  size_t size;
  int64_t position;         /* of the tag's frame: its stream's position */
  int checked;              /* 0 where the tag's length and CRC are both 0: it checks nothing */
  uint64_t expected_length; /* as the tag says */
  uint64_t found_length;    /* as the stream holds */
  uint16_t expected_crc;    /* as the tag says */
  int has_found_crc;        /* the audio's CRC was computed (the lengths agree): */
  uint16_t found_crc;
  int holds;                /* checked, of the tag's length and of its CRC */
} rs_audio_checksum;

/* The streams whose encoder's tag carries the audio's CRC (LAME's, say),
 * one checksum each, in file order; none for a file not scanned. */
RS_API size_t rs_record_audio_checksums(const rs_record* record) RS_NOEXCEPT;

/* 1 and the checksum of index, 0 when there is no such checksum. */
RS_API int rs_record_audio_checksum(const rs_record* record, size_t index, rs_audio_checksum* checksum) RS_NOEXCEPT;

/* How many frames a check of each frame read, and how many failed. */
typedef struct rs_frame_check {
  size_t size;
  uint64_t checked;
  uint64_t failed;
  int64_t first_position; /* of the first frame that failed; -1 for none */
} rs_frame_check;

/* 1 and the check of the CRCs of the protected frames, of every layer; 0
 * when no frame was checked (the file has no frame with a CRC, or was not
 * scanned). */
RS_API int rs_record_frame_crc(const rs_record* record, rs_frame_check* check) RS_NOEXCEPT;

/* 1 and the check of the Layer III frames' side information, for every
 * scanned file (checked 0 where it has no Layer III frame); 0 for a file
 * not scanned. */
RS_API int rs_record_side_information(const rs_record* record, rs_frame_check* check) RS_NOEXCEPT;

/* The loudness of the decoded audio (EBU R 128, ITU-R BS.1770), with the
 * decoder's counts. Set size to sizeof(rs_loudness). */
typedef struct rs_loudness {
  size_t size;
  /* 1 for silence, which has no integrated loudness: integrated_lufs is
   * then 0 and means nothing. */
  int silent;
  double integrated_lufs; /* LUFS */
  double range_lu;        /* the loudness range, LU */
  /* 1 when some sample is not zero: true_peak_dbtp is then the highest
   * true peak of any channel, dBTP; 0 leaves it 0. */
  int has_peak;
  double true_peak_dbtp;
  uint64_t samples;       /* decoded, per channel */
  uint64_t decode_errors; /* places the decoder lost the frames, frames it could not decode */
} rs_loudness;

/* 1 and the loudness, for a file analysed with the option loudness whose
 * audio decoded; 0 (and the struct zeroed) for one analysed without it,
 * not scanned, or of which nothing could be decoded. */
RS_API int rs_record_loudness(const rs_record* record, rs_loudness* loudness) RS_NOEXCEPT;

/* What the spectrum of the decoded audio says of its content. */
#define RS_CONTENT_LIKELY_TRANSCODED 0 /* a wall below what the encoding keeps */
#define RS_CONTENT_FULL_BAND 1         /* content up to what the encoding keeps */
#define RS_CONTENT_CANNOT_TELL 2       /* too little content above 11 kHz to tell */

/* The judgement of the decoded audio's spectrum (as the JSON key
 * "spectrum"), with the decoder's counts. Set size to sizeof(rs_spectrum). */
typedef struct rs_spectrum {
  size_t size;
  int verdict;             /* an RS_CONTENT_ value */
  /* "likely transcoded", "full band" or "cannot tell": a string that lives
   * as long as the library. */
  const char* verdict_name;
  /* 1 when the spectrum has a wall: cutoff_hz is then where the content
   * stops, in Hz; 0 leaves it 0. */
  int has_cutoff;
  double cutoff_hz;
  /* How high the encoding keeps content, in Hz: the encoder tag's lowpass,
   * else LAME's default for the file's bitrate or quality. */
  unsigned encoding_keeps_hz;
  /* For a likely transcode, the bitrate in kbit/s its wall is typical of
   * (that bitrate or less); else 0. */
  unsigned typical_source_kbps;
  /* 1 when the sampling rate is lower than the bitrate suggests: a source
   * resampled down before it was encoded. */
  int low_sampling_rate;
  uint64_t samples;        /* decoded, per channel */
  uint64_t decode_errors;  /* places the decoder lost the frames, frames it could not decode */
} rs_spectrum;

/* 1 and the spectrum's judgement, for a file analysed with decode (or
 * loudness, or RS_FAIL_TRANSCODE) whose audio decoded; 0 (and the struct
 * zeroed) for one analysed without it, not scanned, or of which nothing
 * could be decoded. */
RS_API int rs_record_spectrum(const rs_record* record, rs_spectrum* spectrum) RS_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
