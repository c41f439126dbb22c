/* Reads a file's record through libratescope's C interface and prints what
 * it read as one JSON object: "record", laid out as `ratescope --format
 * json` lays out the file's line, built from the readers alone, and
 * "extra", what the readers give beyond that line.
 *
 *   read_record path|bytes FILE [strict] [decode] [transcode]
 *
 * strict, decode and transcode set the options strict, decode and
 * RS_FAIL_TRANSCODE of fail_on.
 * "bytes" reads the file into memory and analyses the bytes under its
 * name. Exits with the code the analysis returned; 1 when the interface
 * broke a promise (a reader's answer, a struct's size). */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ratescope.h"

/* Set by check() and read once, at the end of main, where it turns the exit code into 1. It is
   never cleared, so one failed check marks the whole run. */
static int broken = 0;

/* Reports a condition that does not hold on stderr and carries on, so the JSON on stdout is still
   written to its end and one run can report several broken promises. */
static void check(int holds, const char* what) {
  if (!holds) {
    fprintf(stderr, "read_record: %s\n", what);
    broken = 1;
  }
}

static void text(const char* s) {
  /* Through unsigned char, a byte of 0x80 or more cannot turn negative and fall under the 0x20
     test where char is signed. */
  const unsigned char* p = (const unsigned char*)s;
  putchar('"');
  for (; *p != 0; ++p) {
    if (*p == '"' || *p == '\\')
      printf("\\%c", *p);
    else if (*p < 0x20)
      printf("\\u%04x", *p);
    else
      putchar(*p);
  }
  putchar('"');
}

/* For strings that may be absent: JSON null without quotes, so that a reader can tell absence from
   an empty string. */
static void text_or_null(const char* s) {
  if (s == NULL)
    fputs("null", stdout);
  else
    text(s);
}

/* Starts a member: the comma before it, the name and the colon; the caller prints the value next.
   first must be nonzero for the first member of an object and 0 for the others, since nothing here
   remembers what was printed before. */
static void key(const char* name, int first) {
  if (!first) putchar(',');
  text(name);
  putchar(':');
}

static void boolean(int value) { fputs(value ? "true" : "false", stdout); }

/* The cast makes the argument match %llu whichever type the platform has behind uint64_t; i64 does
   the same for signed values. */
static void u64(uint64_t value) { printf("%llu", (unsigned long long)value); }

static void i64(int64_t value) { printf("%lld", (long long)value); }

/* A double as JSON reads it back bit for bit, and as a float. */
static void real(double value) {
  char buffer[64];
  /* 17 significant digits are enough for a double to survive the trip through text: 0.1 is written
     as 0.10000000000000001. */
  snprintf(buffer, sizeof buffer, "%.17g", value);
  fputs(buffer, stdout);
  /* %g drops the point from a whole number, so 128 would read back as an integer; it becomes
     128.0. Text that already has a point or an exponent, such as 1e+20, is left alone. */
  if (strpbrk(buffer, ".eEn") == NULL) fputs(".0", stdout);
}

/* Reads major and revision alone, which lets print_later_id3v2 pass a header with just these two
   set. */
static void id3v2_version(const rs_id3v2_header* h) { printf("\"2.%u.%u\"", h->major, h->revision); }

/* Prints a tag's members without the braces around them, or null when the tag is absent.
   print_tags adds the braces, and must do so exactly when the reader answers 1. */
static void print_tag(const rs_record* r, int kind) {
  rs_tag_place place;
  /* The interface's structs carry their own size, which the caller sets before the call; the
     reader writes no further than that. The same step comes before each reader below that fills a
     struct. */
  place.size = sizeof place;
  if (rs_record_tag(r, kind, &place) != 1) {
    fputs("null", stdout);
    return;
  }
  key("position", 1);
  u64(place.position);
  if (kind == RS_TAG_ID3V2) {
    rs_id3v2_header h;
    h.size = sizeof h;
    /* The two readers must agree: a first ID3v2 tag that has a place must also have a header, as
       the version printed next comes from that header. */
    check(rs_record_id3v2_header(r, &h) == 1, "an ID3v2 tag's place without its header");
    key("version", 0);
    id3v2_version(&h);
  }
  key("size", 0);
  u64(place.length);
}

/* The ID3v2 tags after the first, under the key the JSON gives them only
 * where there are some. */
static void print_later_id3v2(const rs_record* r) {
  const size_t count = rs_record_later_id3v2_tags(r);
  rs_later_id3v2_tag t;
  size_t i;
  /* The key itself is left out when there are no later tags, where other absent values are printed
     as null. */
  if (count == 0) return;
  key("later_id3v2", 0);
  putchar('[');
  for (i = 0; i < count; ++i) {
    rs_id3v2_header h;
    /* Set anew for each tag, so that the check of t.size below compares against a value written
       just before this call. */
    t.size = sizeof t;
    check(rs_record_later_id3v2_tag(r, i, &t) == 1, "a later ID3v2 tag below the count is missing");
    check(t.size == sizeof t, "a later ID3v2 tag's size was changed");
    if (i > 0) putchar(',');
    putchar('{');
    key("position", 1);
    u64(t.position);
    key("version", 0);
    /* The later tag's struct has its own version fields; they are copied into a header only to
       share id3v2_version's format. The header's other fields stay unset and must not be read
       here. */
    h.major = t.major;
    h.revision = t.revision;
    id3v2_version(&h);
    key("size", 0);
    u64(t.length);
    putchar('}');
  }
  putchar(']');
  t.size = sizeof t;
  /* A nonzero position put there on purpose: if the reader left the struct untouched past the
     count, the check would see 1 instead of 0. The length still holds the last tag's value for the
     same use. */
  t.position = 1;
  check(rs_record_later_id3v2_tag(r, count, &t) == 0 && t.position == 0 && t.length == 0,
        "a later ID3v2 tag past the count is not absent and zeroed");
}

static void print_tags(const rs_record* r) {
  /* Indexed by the tag's kind, so the order must match the RS_TAG_ constants, which must run
     without a gap from 0 for id3v2 to 3 for lyrics3. */
  static const char* const names[] = {"id3v2", "id3v1", "apev2", "lyrics3"};
  int kind;
  putchar('{');
  for (kind = RS_TAG_ID3V2; kind <= RS_TAG_LYRICS3; ++kind) {
    rs_tag_place place;
    place.size = sizeof place;
    key(names[kind], kind == RS_TAG_ID3V2);
    /* The place is asked for only to decide on the braces; print_tag reads it again for the
       values. An absent tag gives a bare null. */
    if (rs_record_tag(r, kind, &place) == 1) putchar('{');
    print_tag(r, kind);
    if (rs_record_tag(r, kind, &place) == 1) putchar('}');
    /* Printed after the first tag's closing brace, so "later_id3v2" is a sibling of "id3v2" and
       not a member of it. */
    if (kind == RS_TAG_ID3V2) print_later_id3v2(r);
  }
  putchar('}');
}

static void print_first_frame(const rs_record* r) {
  rs_frame f;
  f.size = sizeof f;
  /* Called only for a scanned record, which must have a first frame; the fields below are read on
     the strength of that. */
  check(rs_record_first_frame(r, &f) == 1, "a scanned record without its first frame");
  putchar('{');
  key("position", 1);
  i64(f.position);
  key("version", 0);
  text(f.version);
  key("layer", 0);
  /* A layer of 0 stands for no layer number and becomes null. */
  if (f.layer == 0)
    fputs("null", stdout);
  else
    printf("%d", f.layer);
  key("crc", 0);
  boolean(f.crc);
  key("bitrate_kbps", 0);
  printf("%d", f.bitrate_kbps);
  key("sampling_rate_hz", 0);
  printf("%u", f.sampling_rate_hz);
  key("channel_mode", 0);
  text(f.channel_mode);
  putchar('}');
}

/* Prints the VBR header of the stream with this index, or null. print_record asks for stream 0,
   print_extra for each stream in turn. */
static void print_vbr(const rs_record* r, size_t stream) {
  rs_vbr_header h;
  h.size = sizeof h;
  if (rs_record_vbr_header(r, stream, &h) != 1) {
    /* h was not initialised apart from its size, so these values can be relied on only because the
       reader zeroes the struct when it answers that there is no header. */
    check(h.kind == NULL && h.frames == 0, "an absent VBR header's struct is not zeroed");
    fputs("null", stdout);
    return;
  }
  putchar('{');
  key("kind", 1);
  text(h.kind);
  key("is_vbr", 0);
  boolean(h.is_vbr);
  key("frames", 0);
  /* A header may lack the frame count or the byte count. The has_ flags keep a missing count
     (null) apart from a count of 0. */
  if (h.has_frames)
    u64(h.frames);
  else
    fputs("null", stdout);
  key("bytes", 0);
  if (h.has_bytes)
    u64(h.bytes);
  else
    fputs("null", stdout);
  key("toc", 0);
  boolean(h.toc);
  key("scale", 0);
  boolean(h.scale);
  putchar('}');
}

static void print_gapless(const rs_record* r) {
  /* Printed both inside "encoder" and at the top level of the record, from this one reader, so the
     two values agree. */
  uint64_t samples = 0;
  if (rs_record_gapless_samples(r, &samples) == 1)
    u64(samples);
  else
    fputs("null", stdout);
}

static void real_or_null(int has, double value) {
  if (has)
    real(value);
  else
    fputs("null", stdout);
}

/* The "spectrum" key, from the spectrum's reader: null for a file analysed
   without decoding. The cutoff in whole Hz, as the JSON has it. */
static void print_spectrum(const rs_spectrum* s, int decoded) {
  key("spectrum", 0);
  if (!decoded) {
    fputs("null", stdout);
    return;
  }
  putchar('{');
  key("cutoff_hz", 1);
  /* Adding 0.5 before the cast rounds to the nearest whole Hz, as the cast alone cuts the fraction
     off: 15999.6 becomes 16000.1 and then 16000. */
  if (s->has_cutoff)
    printf("%ld", (long)(s->cutoff_hz + 0.5));
  else
    fputs("null", stdout);
  key("encoding_keeps_hz", 0);
  printf("%u", s->encoding_keeps_hz);
  key("verdict", 0);
  text(s->verdict_name);
  key("typical_source_kbps", 0);
  /* The source bitrate is given only with the verdict that the content is likely transcoded, and
     only when it is not 0; otherwise the key holds null. */
  if (s->verdict == RS_CONTENT_LIKELY_TRANSCODED && s->typical_source_kbps != 0)
    printf("%u", s->typical_source_kbps);
  else
    fputs("null", stdout);
  key("low_sampling_rate", 0);
  boolean(s->low_sampling_rate);
  putchar('}');
}

/* The "decoding", "loudness" and "spectrum" keys, from the loudness's and
   the spectrum's readers: null for a file analysed without them. */
static void print_decoding(const rs_record* r) {
  rs_loudness l;
  rs_spectrum s;
  int decoded;
  /* Both structs are zeroed whole before their sizes are set, so no field is indeterminate even if
     a reader has nothing to give. */
  memset(&l, 0, sizeof l);
  l.size = sizeof l;
  memset(&s, 0, sizeof s);
  s.size = sizeof s;
  /* Read first, because the answer is needed on both paths below: it fills "spectrum", and without
     a loudness it also supplies the sample and error counts. */
  decoded = rs_record_spectrum(r, &s) == 1;
  /* Without a loudness, "decoding" can still be filled from the spectrum's own counts. It is null
     only when neither reader has an answer, while "loudness" is null on this whole path. */
  if (rs_record_loudness(r, &l) != 1) {
    key("decoding", 0);
    if (decoded) {
      putchar('{');
      key("samples", 1);
      u64(s.samples);
      key("decode_errors", 0);
      u64(s.decode_errors);
      putchar('}');
    } else {
      fputs("null", stdout);
    }
    key("loudness", 0);
    fputs("null", stdout);
    print_spectrum(&s, decoded);
    return;
  }
  key("decoding", 0);
  putchar('{');
  key("samples", 1);
  u64(l.samples);
  key("decode_errors", 0);
  u64(l.decode_errors);
  putchar('}');
  key("loudness", 0);
  putchar('{');
  key("integrated_lufs", 1);
  /* A silent file has no integrated loudness to give, so null is printed instead of the number. */
  real_or_null(!l.silent, l.integrated_lufs);
  key("range_lu", 0);
  real(l.range_lu);
  key("true_peak_dbtp", 0);
  real_or_null(l.has_peak, l.true_peak_dbtp);
  putchar('}');
  print_spectrum(&s, decoded);
}

/* The settings of stream 0's encoder, or null. print_encoder calls this inside its own object, so
   it is reached only when that stream has an encoder tag. */
static void print_settings(const rs_record* r) {
  rs_encoder_settings e;
  e.size = sizeof e;
  if (rs_record_encoder_settings(r, 0, &e) != 1) {
    fputs("null", stdout);
    return;
  }
  putchar('{');
  key("preset", 1);
  /* An absent preset comes as an empty string, not as a NULL pointer, and is turned into null
     here. */
  text_or_null(e.preset[0] != '\0' ? e.preset : NULL);
  key("quality", 0);
  if (e.has_quality)
    printf("%u", e.quality);
  else
    fputs("null", stdout);
  key("minimum_kbps", 0);
  if (e.has_minimum)
    printf("%u", e.minimum_kbps);
  else
    fputs("null", stdout);
  key("stereo_mode", 0);
  text(e.stereo_mode);
  key("source_sampling_rate", 0);
  text(e.source_sampling_rate);
  key("replaygain", 0);
  /* One object for three values that can each be missing: it appears when at least one is present,
     with null for the others, and the whole key is null when none is. */
  if (e.has_peak || e.has_radio_gain || e.has_audiophile_gain) {
    putchar('{');
    key("peak", 1);
    real_or_null(e.has_peak, e.peak);
    key("radio_db", 0);
    real_or_null(e.has_radio_gain, e.radio_db);
    key("audiophile_db", 0);
    real_or_null(e.has_audiophile_gain, e.audiophile_db);
    putchar('}');
  } else {
    fputs("null", stdout);
  }
  key("noise_shaping", 0);
  printf("%u", e.noise_shaping);
  key("ath_type", 0);
  printf("%u", e.ath_type);
  putchar('}');
}

static void print_encoder(const rs_record* r) {
  rs_encoder_tag t;
  t.size = sizeof t;
  if (rs_record_encoder_tag(r, 0, &t) != 1) {
    fputs("null", stdout);
    return;
  }
  putchar('{');
  key("name", 1);
  text(t.name);
  key("vbr_method", 0);
  text_or_null(t.vbr_method);
  key("lowpass_hz", 0);
  /* detailed covers lowpass, delay and padding together: without it all three are null, so that a
     0 is not taken for a value the tag gave. */
  if (t.detailed)
    printf("%u", t.lowpass_hz);
  else
    fputs("null", stdout);
  key("delay", 0);
  if (t.detailed)
    printf("%u", t.delay);
  else
    fputs("null", stdout);
  key("padding", 0);
  if (t.detailed)
    printf("%u", t.padding);
  else
    fputs("null", stdout);
  key("gapless_samples", 0);
  print_gapless(r);
  key("tag_crc_ok", 0);
  boolean(t.tag_crc_ok);
  key("settings", 0);
  print_settings(r);
  putchar('}');
}

static void print_chart(const rs_record* r) {
  size_t i;
  rs_chart_row row;
  putchar('[');
  /* i is used again after the loop, where it equals the number of rows and so is the first index
     past the end. */
  for (i = 0; i < rs_record_chart_rows(r); ++i) {
    row.size = sizeof row;
    check(rs_record_chart_row(r, i, &row) == 1, "a chart row below the count is missing");
    if (i > 0) putchar(',');
    printf("{\"kbps\":%d,\"frames\":", row.kbps);
    u64(row.frames);
    putchar('}');
  }
  row.size = sizeof row;
  check(rs_record_chart_row(r, i, &row) == 0, "a chart row past the count");
  putchar(']');
}

/* The first finding of a kind, or 0 when there is none. */
static int first_finding(const rs_record* r, const char* kind, rs_finding* f) {
  size_t i;
  for (i = 0; i < rs_record_findings(r); ++i) {
    /* Filled in place, so after a return of 0 f may hold some other finding, or nothing at all
       when the list is empty. Callers must not read f then. */
    f->size = sizeof *f;
    if (rs_record_finding(r, i, f) == 1 && strcmp(f->kind, kind) == 0) return 1;
  }
  return 0;
}

/* Ends a finding's object with its severity, "damage" or "note". */
static void close_with_severity(const char* severity) {
  /* Closes the object its caller opened, so it must come after the object's last member, and the
     caller must not write the brace itself. */
  check(severity != NULL, "a finding without a severity");
  key("severity", 0);
  text(severity);
  putchar('}');
}

/* For a finding that sets a count from the VBR header against the one found: the header's figure
   is in expected, the file's in found. */
static void print_counts(const rs_record* r, const char* kind) {
  rs_finding f;
  if (!first_finding(r, kind, &f)) {
    fputs("null", stdout);
    return;
  }
  fputs("{\"header\":", stdout);
  u64(f.expected);
  fputs(",\"found\":", stdout);
  u64(f.found);
  close_with_severity(f.severity);
}

/* The first finding of an audio checksum's kind: its stream's header
   frame, what the encoder's tag says and what the stream holds. */
static void print_audio_finding(const rs_record* r, const char* kind) {
  rs_finding f;
  if (!first_finding(r, kind, &f)) {
    fputs("null", stdout);
    return;
  }
  fputs("{\"position\":", stdout);
  i64(f.position);
  key("time_seconds", 0);
  real(f.time_seconds);
  fputs(",\"header\":", stdout);
  u64(f.expected);
  fputs(",\"found\":", stdout);
  u64(f.found);
  close_with_severity(f.severity);
}

/* The finding of frames that fail a check: how many, the first. */
static void print_frames_finding(const rs_record* r, const char* kind) {
  rs_finding f;
  if (!first_finding(r, kind, &f)) {
    fputs("null", stdout);
    return;
  }
  fputs("{\"count\":", stdout);
  u64(f.count);
  fputs(",\"first_position\":", stdout);
  i64(f.position);
  key("first_time_seconds", 0);
  real(f.time_seconds);
  close_with_severity(f.severity);
}

static void print_findings(const rs_record* r) {
  rs_finding f;
  size_t i;
  int first = 1;
  /* Stays 0 unless the second search on the condition below runs and succeeds. */
  int after_id3v2 = 0;
  putchar('{');
  key("count", 1);
  /* This total has its own reader; the loops below are bounded by rs_record_findings, the number
     of findings that can be fetched by index. */
  u64(rs_record_finding_count(r));
  key("junk_before_first_frame", 0);
  /* The order matters: || stops at the first match, so junk_at_start wins and leaves after_id3v2
     at 0. Only when it is missing is junk_after_id3v2 looked for, and its result becomes the flag.
     Either way f holds the finding that matched. */
  if (first_finding(r, "junk_at_start", &f) || (after_id3v2 = first_finding(r, "junk_after_id3v2", &f))) {
    putchar('{');
    key("after_id3v2", 1);
    boolean(after_id3v2);
    key("position", 0);
    i64(f.position);
    key("time_seconds", 0);
    real(f.time_seconds);
    key("bytes", 0);
    u64(f.bytes);
    close_with_severity(f.severity);
  } else {
    fputs("null", stdout);
  }
  key("bad_headers", 0);
  if (first_finding(r, "bad_headers", &f)) {
    fputs("{\"count\":", stdout);
    u64(f.count);
    fputs(",\"first_position\":", stdout);
    i64(f.position);
    key("first_time_seconds", 0);
    real(f.time_seconds);
    close_with_severity(f.severity);
  } else {
    fputs("null", stdout);
  }
  key("stream_changes", 0);
  putchar('[');
  for (i = 0; i < rs_record_findings(r); ++i) {
    f.size = sizeof f;
    rs_record_finding(r, i, &f);
    if (strcmp(f.kind, "stream_change") != 0) {
      /* The kinds of frame belong to stream changes alone, so for other findings both pointers
         must be NULL. */
      check(f.expected_kind == NULL && f.found_kind == NULL, "kinds of frame for a finding that is no stream change");
      continue;
    }
    /* The comma depends on first and not on i, because i also counts the findings skipped above: a
       first stream change at index 3 must have no comma. */
    if (!first) putchar(',');
    first = 0;
    fputs("{\"position\":", stdout);
    i64(f.position);
    key("time_seconds", 0);
    real(f.time_seconds);
    key("from", 0);
    text(f.expected_kind);
    key("to", 0);
    text(f.found_kind);
    close_with_severity(f.severity);
  }
  putchar(']');
  key("gaps", 0);
  /* "gaps" is an object even in a file without gaps, so its totals are set to 0 here; f may still
     hold an unrelated finding from the search. */
  if (!first_finding(r, "gaps", &f)) f.count = f.bytes = 0;
  fputs("{\"count\":", stdout);
  u64(f.count);
  fputs(",\"bytes\":", stdout);
  u64(f.bytes);
  fputs(",\"places\":[", stdout);
  /* The places have their own list, apart from the single finding that carries the totals. */
  for (i = 0; i < rs_record_gap_places(r); ++i) {
    rs_gap_place g;
    g.size = sizeof g;
    check(rs_record_gap_place(r, i, &g) == 1, "a gap place below the count is missing");
    if (i > 0) putchar(',');
    fputs("{\"position\":", stdout);
    i64(g.position);
    key("time_seconds", 0);
    real(g.time_seconds);
    fputs(",\"bytes\":", stdout);
    u64(g.bytes);
    putchar('}');
  }
  putchar(']');
  /* Asked by kind and not taken from f, as there may be no gaps finding to take it from. */
  close_with_severity(rs_kind_severity("gaps"));
  key("last_frame_missing_bytes", 0);
  /* A plain number with no severity: the bytes missing from the last frame, or 0 when it was not
     cut. */
  u64(first_finding(r, "last_frame_cut", &f) ? f.bytes : 0);
  key("junk_after_last_frame", 0);
  if (first_finding(r, "junk_after_frames", &f)) {
    fputs("{\"position\":", stdout);
    i64(f.position);
    key("time_seconds", 0);
    real(f.time_seconds);
    fputs(",\"bytes\":", stdout);
    u64(f.bytes);
    close_with_severity(f.severity);
  } else {
    fputs("null", stdout);
  }
  key("streams_joined", 0);
  putchar('[');
  /* Used a second time, for the commas of this array. */
  first = 1;
  for (i = 0; i < rs_record_findings(r); ++i) {
    f.size = sizeof f;
    rs_record_finding(r, i, &f);
    if (strcmp(f.kind, "stream_joined") != 0) continue;
    if (!first) putchar(',');
    first = 0;
    fputs("{\"position\":", stdout);
    i64(f.position);
    key("stream", 0);
    /* This kind uses the general fields in its own way: expected holds the stream's number and
       found its length in milliseconds. */
    u64(f.expected);
    key("seconds", 0);
    /* The cast comes before the division, which would otherwise drop the fraction: 2500 gives 2.5,
       not 2. */
    real((double)f.found / 1000);
    close_with_severity(f.severity);
  }
  putchar(']');
  key("no_vbr_header", 0);
  if (first_finding(r, "no_vbr_header", &f)) {
    fputs("{\"bitrates\":", stdout);
    u64(f.bitrates);
    key("lowest_kbps", 0);
    /* Here expected and found hold the lowest and the highest bitrate, not a pair to compare. */
    u64(f.expected);
    key("highest_kbps", 0);
    u64(f.found);
    close_with_severity(f.severity);
  } else {
    fputs("null", stdout);
  }
  key("vbr_frames", 0);
  print_counts(r, "vbr_frame_count");
  key("vbr_bytes", 0);
  print_counts(r, "vbr_byte_count");
  key("audio_length", 0);
  print_audio_finding(r, "audio_length");
  key("audio_checksum", 0);
  print_audio_finding(r, "audio_checksum");
  key("frame_crc", 0);
  print_frames_finding(r, "frame_crc");
  key("side_information", 0);
  print_frames_finding(r, "side_information");
  putchar('}');
}

static void print_error(const rs_record* r) {
  rs_error e;
  e.size = sizeof e;
  if (rs_record_error(r, &e) != 1) {
    fputs("null", stdout);
    return;
  }
  putchar('{');
  key("message", 1);
  text(e.message);
  key("exit_code", 0);
  printf("%d", e.exit_code);
  key("detail", 0);
  text_or_null(e.detail);
  putchar('}');
}

static void print_record(const rs_record* r) {
  /* Decides for most keys below between a value and null. It is also compared with a reader's
     answer further down, so it must be exactly 0 or 1. */
  const int scanned = rs_record_scanned(r);
  rs_id3v2_header h;
  rs_totals totals;
  putchar('{');
  key("file", 1);
  text(rs_record_file(r));
  key("id3v2", 0);
  h.size = sizeof h;
  if (rs_record_id3v2_header(r, &h) == 1) {
    fputs("{\"version\":", stdout);
    id3v2_version(&h);
    printf(",\"flags\":%u,\"size\":%lu}", h.flags, (unsigned long)h.tag_size);
  } else {
    fputs("null", stdout);
  }
  key("first_frame", 0);
  if (scanned)
    print_first_frame(r);
  else
    fputs("null", stdout);
  key("tags", 0);
  if (scanned)
    print_tags(r);
  else
    fputs("null", stdout);
  key("vbr_header", 0);
  /* Not guarded by scanned: the VBR, encoder and gapless readers tell by themselves when there is
     nothing, and null is printed then. */
  print_vbr(r, 0);
  key("encoder", 0);
  print_encoder(r);
  key("gapless_samples", 0);
  print_gapless(r);
  totals.size = sizeof totals;
  /* Totals must exist exactly when the file was scanned. Later lines read them under scanned
     alone, so a mismatch would mean printing fields that were never filled. */
  check(rs_record_totals(r, &totals) == scanned, "totals for a file not scanned, or none for one that was");
  key("frames", 0);
  if (scanned)
    u64(totals.frames);
  else
    fputs("null", stdout);
  key("chart", 0);
  if (scanned)
    print_chart(r);
  else
    fputs("null", stdout);
  key("average_kbps", 0);
  if (scanned)
    real(totals.average_kbps);
  else
    fputs("null", stdout);
  key("size_estimate_bytes", 0);
  if (scanned)
    u64(totals.size_estimate_bytes);
  else
    fputs("null", stdout);
  key("duration_seconds", 0);
  if (scanned)
    real(totals.duration_seconds);
  else
    fputs("null", stdout);
  key("findings", 0);
  if (scanned)
    print_findings(r);
  else
    fputs("null", stdout);
  print_decoding(r);
  key("error", 0);
  print_error(r);
  key("verdict", 0);
  text(rs_record_verdict(r));
  putchar('}');
}

/* One stream's checksum, without the closing brace. */
static void print_checksum(const rs_audio_checksum* c) {
  /* The brace is left open so that print_checksums can add "later_streams" to the first stream's
     object; for the later streams it closes the brace at once. */
  putchar('{');
  key("position", 1);
  i64(c->position);
  key("checked", 0);
  boolean(c->checked);
  key("expected_length", 0);
  u64(c->expected_length);
  key("found_length", 0);
  u64(c->found_length);
  key("expected_crc", 0);
  printf("%u", (unsigned)c->expected_crc);
  key("found_crc", 0);
  if (c->has_found_crc)
    printf("%u", (unsigned)c->found_crc);
  else
    fputs("null", stdout);
  key("holds", 0);
  /* A checksum that was not checked neither holds nor fails, so the key is null and not false. */
  if (c->checked)
    boolean(c->holds);
  else
    fputs("null", stdout);
}

/* The first stream's checksum, with the later ones' in "later_streams";
 * null where no stream has one. */
static void print_checksums(const rs_record* r) {
  rs_audio_checksum c;
  size_t i;
  c.size = sizeof c;
  if (rs_record_audio_checksum(r, 0, &c) != 1) {
    /* The count and the indexed reader must agree that there is none. */
    check(rs_record_audio_checksums(r) == 0, "no first checksum though the count has one");
    check(c.position == 0 && c.expected_length == 0 && c.found_crc == 0, "an absent checksum's struct is not zeroed");
    fputs("null", stdout);
    return;
  }
  print_checksum(&c);
  key("later_streams", 0);
  putchar('[');
  /* Starts at 1, as stream 0's checksum was printed above. The same c is filled again, which is
     fine since its values are already written. */
  for (i = 1; i < rs_record_audio_checksums(r); ++i) {
    c.size = sizeof c;
    check(rs_record_audio_checksum(r, i, &c) == 1, "a checksum below the count is missing");
    if (i > 1) putchar(',');
    print_checksum(&c);
    putchar('}');
  }
  /* Closes the array and then the first checksum's object, left open since print_checksum. */
  fputs("]}", stdout);
  c.size = sizeof c;
  check(rs_record_audio_checksum(r, i, &c) == 0, "a checksum past the count");
}

/* A check of each frame, or null where the reader has none. */
static void print_frame_check(int (*reader)(const rs_record*, rs_frame_check*), const rs_record* r) {
  rs_frame_check c;
  c.size = sizeof c;
  /* The reader is passed in, so the frame CRCs and the side information share one layout and one
     set of checks. */
  if (reader(r, &c) != 1) {
    check(c.checked == 0 && c.failed == 0 && c.first_position == 0, "an absent check's struct is not zeroed");
    fputs("null", stdout);
    return;
  }
  /* Compares two truths: no failures must go with a first position of -1, and any failure with a
     real one. Position 0 is a valid place, the file's first byte, so it cannot mean none. */
  check((c.failed == 0) == (c.first_position == -1), "a first failed frame without failures, or none with them");
  fputs("{\"checked\":", stdout);
  u64(c.checked);
  fputs(",\"failed\":", stdout);
  u64(c.failed);
  fputs(",\"first_position\":", stdout);
  if (c.first_position >= 0)
    i64(c.first_position);
  else
    fputs("null", stdout);
  putchar('}');
}

/* The checks of the audio, laid out as the JSON line lays out its keys of
 * the same names. */
static void print_checks(const rs_record* r) {
  putchar('{');
  key("audio_checksum", 1);
  print_checksums(r);
  key("frame_crc", 0);
  print_frame_check(rs_record_frame_crc, r);
  key("side_information", 0);
  print_frame_check(rs_record_side_information, r);
  putchar('}');
}

/* What the readers give beyond the JSON line. */
static void print_extra(const rs_record* r, int code) {
  size_t i;
  rs_frame f;
  rs_frame older;
  putchar('{');
  key("exit_code", 1);
  printf("%d", code);
  f.size = sizeof f;
  key("header", 0);
  /* Not guarded by scanned as in print_record: the reader's own answer decides between the header
     and null. */
  if (rs_record_first_frame(r, &f) == 1)
    printf("%lu", (unsigned long)f.header);
  else
    fputs("null", stdout);
  /* A caller built with a struct that ended before the version gets no
   * more than that: the library writes nothing past its size. */
  memset(&older, 0xAB, sizeof older);
  /* Everything from version on lies outside the size the caller claims. The 0xAB fill makes a
     write there visible, even one of zeros. */
  older.size = offsetof(rs_frame, version);
  rs_record_first_frame(r, &older);
  check(older.size == offsetof(rs_frame, version), "the reader changed the caller's size");
  {
    /* Compared byte by byte, so padding between the fields is covered too. */
    const unsigned char* past = (const unsigned char*)&older + offsetof(rs_frame, version);
    size_t j;
    for (j = 0; j < sizeof older - offsetof(rs_frame, version); ++j)
      check(past[j] == 0xAB, "the reader wrote past the caller's size");
  }
  key("findings", 0);
  putchar('[');
  for (i = 0; i < rs_record_findings(r); ++i) {
    rs_finding g;
    g.size = sizeof g;
    rs_record_finding(r, i, &g);
    if (i > 0) putchar(',');
    fputs("{\"kind\":", stdout);
    text(g.kind);
    key("severity", 0);
    text(g.severity);
    key("position", 0);
    i64(g.position);
    key("count", 0);
    u64(g.count);
    key("bytes", 0);
    u64(g.bytes);
    key("expected", 0);
    u64(g.expected);
    key("found", 0);
    u64(g.found);
    putchar('}');
  }
  putchar(']');
  /* The headers of the later ID3v2 tags, which the JSON gives only as a
   * version. */
  key("later_id3v2", 0);
  putchar('[');
  for (i = 0; i < rs_record_later_id3v2_tags(r); ++i) {
    rs_later_id3v2_tag t;
    t.size = sizeof t;
    rs_record_later_id3v2_tag(r, i, &t);
    if (i > 0) putchar(',');
    printf("{\"flags\":%u,\"tag_size\":%lu}", t.flags, (unsigned long)t.tag_size);
  }
  putchar(']');
  key("streams", 0);
  putchar('[');
  for (i = 0; i < rs_record_streams(r); ++i) {
    rs_encoder_tag t;
    t.size = sizeof t;
    if (i > 0) putchar(',');
    fputs("{\"position\":", stdout);
    i64(rs_record_stream_position(r, i));
    key("vbr_header", 0);
    print_vbr(r, i);
    key("encoder", 0);
    /* t.name is read only when the reader answered 1, since t is not initialised otherwise. */
    text_or_null(rs_record_encoder_tag(r, i, &t) == 1 ? t.name : NULL);
    putchar('}');
  }
  /* After the loop i is the number of streams, an index with no stream, for which the position
     must be -1. */
  check(rs_record_stream_position(r, i) == -1, "a stream past the count has a position");
  putchar(']');
  key("unlisted_stream_changes", 0);
  u64(rs_record_unlisted_stream_changes(r));
  key("checks", 0);
  print_checks(r);
  putchar('}');
}

/* Reads a file of unknown size into one block, which the caller must free. NULL means that nothing
   was read, as when the file does not open; an empty file gives a block with a size of 0. */
static char* read_all(const char* path, size_t* size) {
  FILE* in = fopen(path, "rb");
  char* bytes = NULL;
  size_t held = 0, got;
  if (in == NULL) return NULL;
  for (;;) {
    /* Makes room for another 65536 bytes before each read; the first call, on NULL, acts as
       malloc. The result goes to more, so the old block is not lost if the call fails. */
    char* more = realloc(bytes, held + 65536);
    if (more == NULL) break;
    bytes = more;
    got = fread(bytes + held, 1, 65536, in);
    held += got;
    /* A short read ends the loop. A file of exactly 131072 bytes takes a third read, which returns
       0. */
    if (got < 65536) break;
  }
  fclose(in);
  *size = held;
  return bytes;
}

int main(int argc, char** argv) {
  rs_record* record = NULL;
  rs_options options;
  int code, i;
  if (argc < 3) {
    fputs("usage: read_record path|bytes FILE [strict] [decode] [transcode]\n", stderr);
    return 2;
  }
  /* Options not named on the command line stay 0, and fail_on starts with no bits set, as the loop
     below only adds to it. */
  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  for (i = 3; i < argc; ++i) {
    /* Words may come in any order and repeat without effect; an unknown one is passed over. */
    if (strcmp(argv[i], "strict") == 0) options.strict = 1;
    if (strcmp(argv[i], "decode") == 0) options.decode = 1;
    if (strcmp(argv[i], "transcode") == 0) options.fail_on |= RS_FAIL_TRANSCODE;
  }
  if (strcmp(argv[1], "bytes") == 0) {
    size_t size = 0;
    char* bytes = read_all(argv[2], &size);
    if (bytes == NULL) {
      perror(argv[2]);
      return 2;
    }
    code = rs_analyse_bytes(argv[2], bytes, size, &options, &record);
    /* Freed before the record is read, so the printing below also shows that the record does not
       depend on the caller's buffer. */
    free(bytes);
  } else {
    code = rs_analyse_path(argv[2], &options, &record);
  }
  /* Each function below needs a record, so there is nothing to print without one; the analysis's
     code goes to stderr instead. */
  if (record == NULL) {
    fprintf(stderr, "read_record: no record, code %d\n", code);
    return 1;
  }
  {
    char* json = NULL;
    check(rs_record_json(record, &json) == 0 && json != NULL, "no JSON");
    fputs("{\"json\":", stdout);
    /* The library's own line goes in as a JSON string, escaped, and not as an object, so that its
       exact text can be set beside "record". The string is the caller's and goes back through
       rs_string_free. */
    text(json);
    rs_string_free(json);
  }
  fputs(",\"record\":", stdout);
  print_record(record);
  fputs(",\"extra\":", stdout);
  print_extra(record, code);
  fputs("}\n", stdout);
  rs_record_free(record);
  /* A broken promise outweighs the analysis's own code, which is still given as "exit_code" in
     "extra". */
  return broken ? 1 : code;
}
