// The analysis of one file as a program calls it: a path, or bytes in
// memory under a name, into the file's record, every failure caught into
// the record's error. Nothing here prints, shows progress or reads state
// shared between calls, so several threads may analyse at once.
#ifndef RATESCOPE_RECORD_ANALYSE_H
#define RATESCOPE_RECORD_ANALYSE_H

#include <optional>
#include <string>

#include "audio/decode_pass.h"
#include "mp3/stream.h"
#include "record/file_summary.h"

namespace ratescope {

/// How a file is analysed. Fields are added here as the analysis learns
/// more (a decoding pass will add its own); each has the default that
/// keeps today's behaviour.
struct analysis_options {
  /// A file with findings of these severities fails with 65 "The file is
  /// damaged: N finding(s)" (N of those severities), keeping its figures:
  /// both for --strict, as one of --strict=damage or --strict=notes.
  bool fail_on_damage = false;
  bool fail_on_notes = false;
  /// A file whose decoded spectrum says it was likely transcoded fails
  /// with 65 "The file is likely transcoded", keeping its figures
  /// (--strict=transcode); it implies decode.
  bool fail_on_transcode = false;
  /// Decode the audio frames after the scan (the record's decoding, with
  /// the spectrum and its judgement), and measure their loudness too;
  /// loudness implies decode.
  bool decode = false;
  bool loudness = false;
};

/// Whether options ask for the decoding pass.
inline bool decodes(const analysis_options& options) {
  return options.decode || options.loudness || options.fail_on_transcode;
}

/// Sets up in pass the decoding pass that options ask for, before input's
/// scan; leaves it empty when they ask for none. Throws as
/// audio::decode_pass does.
void start_decoding(std::optional<audio::decode_pass>& pass, mp3::stream& input, const std::string& name,
                    const analysis_options& options);

/// After summary was made of a scan that went through: finishes its
/// decoding pass into summary.decoding, the spectrum judged by the
/// encoding facts of the record. Throws as audio::decode_pass::finish.
void finish_decoding(audio::decode_pass& pass, file_summary& summary);

/// What a record's headers say of its encoding, as the spectrum's
/// judgement reads them: the first frame's sampling rate; the encoder
/// tag's lowpass; the bitrate of a file of one bitrate, else an ABR tag's
/// target, else the mean; the VBR quality of the tag's settings (its preset,
/// or the Xing quality).
audio::encoding_facts encoding_facts_of(const file_summary& summary);

/// Analyses the file at path ("-" is standard input, as for the program).
/// The record has the figures, or the error the program would end the
/// file with: 66 and the system's reason ("No such file or directory",
/// with " (use -r to walk it)" for a folder) when it cannot be opened; the
/// program's own errors with their code, message and detail; 70 "Out of
/// memory"; 74 "The file changed while it was read" and 65 for the
/// findings the options fail a file on, both keeping the figures. Throws only std::bad_alloc, when
/// even the record of the failure cannot be made.
file_summary analyse_path(const std::string& path, const analysis_options& options = {});

/// The same for bytes in memory, read as a file of that name holding them
/// would be.
file_summary analyse_bytes(const std::string& name, std::string bytes, const analysis_options& options = {});

/// The error of a file that cannot be opened for reason (an errno value):
/// 66, the system's reason as the message.
file_error open_failure(int reason);

/// The error of a file whose scan went through, if it has one: 74 when the
/// file changed while it was read, else 65 when it has findings the
/// options fail a file on, else 65 "The file is likely transcoded" when
/// they fail a transcode and summary's spectrum says it is one.
std::optional<file_error> failure_after_scan(const mp3::stream& scanned, const file_summary& summary,
                                             const analysis_options& options);

/// The exit code a record stands for: its error's, else 0.
int exit_code_of(const file_summary& summary);

}  // namespace ratescope

#endif
