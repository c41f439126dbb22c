// The decoding module's interface: the program hands it the bytes of a
// file's audio frames, in chunks of any size as it reads them, and gets
// back plain figures of the decoded samples (their count, the decoder's
// errors, the loudness, the spectrum).
//
// Plain C structures and functions, so that the module (built against
// libmpg123 and libebur128, loaded only when a run decodes) and the
// program share no C++ type.
#ifndef RATESCOPE_DECODING_DECODE_MODULE_H
#define RATESCOPE_DECODING_DECODE_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Raised whenever the layout of these structures or what the entry points
/// do changes; the program refuses a module of another version.
#define RATESCOPE_DECODE_MODULE_VERSION 3

/// What a decoder is to measure besides counting samples.
typedef struct rs_decode_settings {
  int version;   ///< RATESCOPE_DECODE_MODULE_VERSION
  int loudness;  ///< nonzero: measure the loudness (rs_decode_result.loudness)
  /// Nonzero: take the spectrum of the mono mix (rs_decode_result.spectrum).
  int spectrum;
  /// The spectrogram's columns; 0: none, the averaged spectrum alone.
  unsigned spectrum_columns;
  /// Transform one 4096-sample block in every (0 or 1: all of them).
  unsigned spectrum_every;
  /// The stream's length in samples per channel, which spreads the columns
  /// over its playing time; 0 when unknown (a pipe): the columns are then
  /// filled as the blocks come and merged pairwise when full.
  uint64_t expected_samples;
  /// A segment of a longer stream, decoded beside the others and joined to
  /// them (rs_decode_join); all 0 for a whole stream.
  ///
  /// keep_from_byte, keep_to_byte: the frames kept are those that start in
  /// [keep_from_byte, keep_to_byte) of the bytes fed (keep_to_byte 0: to
  /// the end). The frames before are a pre-roll (they fill Layer III's bit
  /// reservoir), those after let the last kept one be decoded: their
  /// samples and the decoder's errors among them are dropped.
  uint64_t keep_from_byte;
  uint64_t keep_to_byte;
  /// The place of the first kept sample in the whole stream's samples, as
  /// one decoder of the whole would number them: the spectrum's blocks and
  /// the spectrogram's columns are those of the whole stream.
  uint64_t first_sample;
  /// Nonzero: no sample at or past this place in the whole stream is kept
  /// (the end of a gapless stream, which only a decoder that read its
  /// first frame knows).
  uint64_t sample_limit;
} rs_decode_settings;

/// The loudness of the decoded samples (EBU R 128, ITU-R BS.1770).
typedef struct rs_decode_loudness {
  int measured;  ///< nonzero when it was asked for and samples were decoded
  /// Nonzero when every block is below the absolute gate (silence):
  /// integrated_lufs then means nothing.
  int silent;
  double integrated_lufs;
  double range_lu;        ///< the loudness range
  /// Nonzero when some sample is not zero: true_peak_dbtp then holds the
  /// highest true peak of any channel, in dB of full scale.
  int has_peak;
  double true_peak_dbtp;
} rs_decode_loudness;

/// The spectrum of the decoded samples' mono mix (the mean of the
/// channels), in dB with a full-scale sine near 0 dB. The arrays belong to
/// the decoder: they stay valid until rs_decode_close.
typedef struct rs_decode_spectrum {
  int measured;  ///< nonzero when it was asked for and a block was transformed
  /// The averaged spectrum: bins levels from 0 Hz to half the sampling
  /// rate, evenly spaced.
  size_t bins;
  const double* average_db;
  /// The spectrogram: rows bands from 0 Hz to half the sampling rate, the
  /// lowest first, each of columns levels (the playing time, from its
  /// start), row after row; columns is 0 when none was asked for.
  size_t rows;
  size_t columns;
  const float* spectrogram_db;
} rs_decode_spectrum;

/// What a decoder found once it has been given every byte.
typedef struct rs_decode_result {
  long sampling_rate;      ///< of the first decoded frame; 0 when none was
  int channels;            ///< of the first decoded frame; 0 when none was
  uint64_t frames;         ///< MPEG frames decoded
  uint64_t samples;        ///< samples decoded per channel
  /// Places where the decoder lost its frames and found them again further
  /// on (damage, junk between frames), and frames it could not decode.
  uint64_t decode_errors;
  rs_decode_loudness loudness;
  rs_decode_spectrum spectrum;
} rs_decode_result;

/// What an entry point returns: 0 when it did its work, else why not, with
/// a message in its error buffer.
typedef enum rs_decode_status {
  rs_decode_ok = 0,
  rs_decode_failed = 1,         ///< anything not below
  rs_decode_out_of_memory = 2   ///< an allocation failed
} rs_decode_status;

/// One decoder: the state of one file's pass. Several may run at once, each
/// in one thread at a time.
typedef struct rs_decoder rs_decoder;

/// The module's entry points, found by these names with dlsym.
///
/// rs_decode_open: a new decoder for one stream of MPEG audio (any version
/// and layer), measuring what settings ask for, into *decoder. Returns an
/// rs_decode_status: on a failure it writes a message of at most
/// error_size bytes (NUL included) into error, and *decoder is NULL.
typedef int (*rs_decode_open_function)(const rs_decode_settings* settings, rs_decoder** decoder, char* error,
                                       size_t error_size);
/// rs_decode_feed: the next size bytes of the stream, decoded as far as
/// they go; the decoder keeps no more than a frame's worth of them. A
/// damaged stream is no failure: the decoder resyncs and counts it. Returns
/// an rs_decode_status, as rs_decode_open does.
typedef int (*rs_decode_feed_function)(rs_decoder* decoder, const unsigned char* data, size_t size, char* error,
                                       size_t error_size);
/// rs_decode_finish: ends the stream and writes what the decoder found into
/// *result. Returns an rs_decode_status, as rs_decode_open does.
typedef int (*rs_decode_finish_function)(rs_decoder* decoder, rs_decode_result* result, char* error,
                                         size_t error_size);
/// rs_decode_join: adds what decoder from found to what decoder into did,
/// from's segment coming right after into's, both fed every byte: counts
/// are summed, the spectrum's sums joined (a block cut by the segments'
/// edge is made whole), the loudness measured over both. from is then
/// spent: it may only be closed. Returns an rs_decode_status, as
/// rs_decode_open does.
typedef int (*rs_decode_join_function)(rs_decoder* into, rs_decoder* from, char* error, size_t error_size);
/// rs_decode_close: frees the decoder (NULL is allowed).
typedef void (*rs_decode_close_function)(rs_decoder* decoder);
/// rs_decode_module_version: the RATESCOPE_DECODE_MODULE_VERSION the
/// module was built with.
typedef int (*rs_decode_version_function)(void);

#ifdef __cplusplus
}
#endif

#endif
