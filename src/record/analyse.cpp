/*
 * Turns one MP3, from a path or from bytes in memory, into a file_summary that holds its figures,
 * the error that failed it, or both. The two entry points construct the stream and hand it to
 * scanned_record, which sets up an optional decoding pass, scans, summarises, finishes the
 * decoding and last decides whether the options fail the file. The order matters, because later
 * steps read what earlier ones left in the stream and the summary. The error kept in the summary
 * carries the exit code that exit_code_of reads back.
 */
#include "record/analyse.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "audio/spectrum_verdict.h"
#include "mp3/vbr_header.h"

#include "errors.h"

namespace ratescope {

namespace {

// Scans an opened stream into its record; what fails in the scan becomes
// the record's error, with what the scan said before it failed.
file_summary scanned_record(const std::string& name, mp3::stream& input, const analysis_options& options) {
  const auto failed = [&](const std::string& message, int code, const std::string& detail = "") {
    return failed_summary(name, {message, code, detail}, &input);
  };
  try {
    // Stays empty when the options ask for no decoding. As it lives inside the try block, it is
    // destroyed before a handler below builds the failed record from input.
    std::optional<audio::decode_pass> decoding;
    start_decoding(decoding, input, name, options);
    input.scan();
    file_summary summary = summarise(name, input);
    if (decoding) finish_decoding(*decoding, summary);
    // Comes last, so that the check for a transcoded file sees the summary with the spectrum's
    // judgement already in it.
    summary.error = failure_after_scan(input, summary, options);
    return summary;
  } catch (const e_error& e) {
    return failed(e.what(), e.code(), e.detail());
  } catch (const std::bad_alloc&) {
    return failed("Out of memory", exit_software);
  } catch (const std::exception& e) {
    // Not one of the program's own errors: a fault of the library's.
    return failed(e.what(), exit_software);
  }
}

}  // namespace

void start_decoding(std::optional<audio::decode_pass>& pass, mp3::stream& input, const std::string& name,
                    const analysis_options& options) {
  if (!decodes(options)) return;
  audio::decode_request request;
  request.loudness = options.loudness;
  // The decoding pass is there for the spectrum: it always takes it.
  request.spectrum = true;
  pass.emplace(input, name, request);
}

// Collects what the file says of its own encoding, for judge_spectrum to hold the spectrum
// against. A fact that cannot be established is not set and keeps its default.
audio::encoding_facts encoding_facts_of(const file_summary& summary) {
  audio::encoding_facts facts;
  // A rate of 65535 is not passed on as a fact; finish_decoding likewise counts it as 0.
  if (summary.first_frame.sampling_rate != 65535) facts.sampling_rate = summary.first_frame.sampling_rate;
  const mp3::encoder_tag* const tag = summary.encoder ? &*summary.encoder : nullptr;
  const mp3::encoder_settings* const settings = tag != nullptr && tag->settings ? &*tag->settings : nullptr;
  const std::string method = tag != nullptr && tag->vbr_method != nullptr ? tag->vbr_method : "";
  if (tag != nullptr && tag->detailed) facts.tag_lowpass_hz = tag->lowpass_hz;
  const bitrate_range range = bitrate_range_of(summary);
  // The first source that applies wins: the one bitrate used throughout, then the tag's byte for
  // ABR, then the measured average. An ABR byte of 190 gives 190, but 0 and 255 fall through to
  // the average, where 187.6 is rounded to 188.
  if (bitrates_used(summary) == 1 && range.lowest && *range.lowest > 0)
    facts.bitrate_kbps = static_cast<unsigned>(*range.lowest);
  else if (method == "ABR" && settings != nullptr && settings->bitrate_byte > 0 && settings->bitrate_byte < 255)
    facts.bitrate_kbps = settings->bitrate_byte;
  else if (summary.average_kbps > 0)
    facts.bitrate_kbps = static_cast<unsigned>(std::lround(summary.average_kbps));
  if (method == "VBR" && settings != nullptr) {
    // LAME's named VBR presets are its -V qualities.
    static const std::pair<const char*, unsigned> named[] = {
        {"--preset standard", 2}, {"--preset fast standard", 2}, {"--preset extreme", 0},
        {"--preset fast extreme", 0}, {"--preset medium", 4}, {"--preset fast medium", 4}};
    const std::string& preset = settings->preset;
    // Exactly "-V " and one digit: "-V 2" gives 2, and a longer preset text sets nothing here.
    if (preset.size() == 4 && preset.compare(0, 3, "-V ") == 0 && preset[3] >= '0' && preset[3] <= '9')
      facts.vbr_quality = static_cast<unsigned>(preset[3] - '0');
    for (const auto& [words, quality] : named)
      if (preset == words) facts.vbr_quality = quality;
  }
  return facts;
}

// Needs the summary of the finished scan: the first frame's rate and the duration give the
// expected number of samples, so 2.5 seconds at 44100 Hz make 110250. It is 0 when either is
// unknown.
void finish_decoding(audio::decode_pass& pass, file_summary& summary) {
  const double rate = summary.first_frame.sampling_rate != 65535 ? summary.first_frame.sampling_rate : 0;
  const double expected = summary.duration_seconds * rate;
  summary.decoding = pass.finish(expected > 0 ? static_cast<std::uint64_t>(std::llround(expected)) : 0);
  if (summary.decoding->spectrum) {
    // A reference into the summary, so the judgement is stored in place beside the figures it was
    // made from.
    audio::spectrum_figures& spectrum = *summary.decoding->spectrum;
    spectrum.judgement =
        audio::judge_spectrum(spectrum.average_db.data(), spectrum.average_db.size(), encoding_facts_of(summary));
  }
}

// reason is an errno value; a directory also gets the hint about the option that walks it.
file_error open_failure(int reason) {
  return {std::generic_category().message(reason) + (reason == EISDIR ? " (use -r to walk it)" : ""), exit_no_input,
          ""};
}

// Returns the first failure that applies, in the order of the checks: a file changed while read,
// then findings, then a likely transcode. Apart from the first, each counts only when its option
// is set.
std::optional<file_error> failure_after_scan(const mp3::stream& scanned, const file_summary& summary,
                                             const analysis_options& options) {
  // The figures are of the bytes read, kept as such, and the file fails.
  if (scanned.changed_while_read) return file_error{mp3::stream::changed_while_read_message, exit_io_error, ""};
  // Only the chosen severities are added up: with 2 damages and 3 notes, fail_on_damage alone
  // gives 2 and both options give 5.
  const std::uint64_t count = (options.fail_on_damage ? scanned.findings.count_of(mp3::severity::damage) : 0) +
                              (options.fail_on_notes ? scanned.findings.count_of(mp3::severity::note) : 0);
  // Damage fails the file, for scripts that stop on it.
  if (count > 0)
    return file_error{"The file is damaged: " + std::to_string(count) + (count == 1 ? " finding" : " findings"),
                      exit_data_error, ""};
  if (options.fail_on_transcode && likely_transcoded(summary))
    return file_error{"The file is likely transcoded", exit_data_error, ""};
  return std::nullopt;
}

int exit_code_of(const file_summary& summary) { return summary.error ? summary.error->exit_code : exit_ok; }

file_summary analyse_path(const std::string& path, const analysis_options& options) {
  // An optional lets the stream be constructed inside the try block and still live on for the scan
  // after it.
  std::optional<mp3::stream> input;
  try {
    input.emplace(path);
  } catch (const std::bad_alloc&) {
    return failed_summary(path, {"Out of memory", exit_software, ""});
  }
  // A file that cannot be opened is reported through the stream's state, and must be caught here
  // before the scan.
  if (!input->is_open()) return failed_summary(path, open_failure(input->open_error()));
  return scanned_record(path, *input, options);
}

file_summary analyse_bytes(const std::string& name, std::string bytes, const analysis_options& options) {
  std::optional<mp3::stream> input;
  try {
    // bytes is moved into the stream and not used afterwards; the handler needs only the name.
    input.emplace(name, tallow::file::in_memory, std::move(bytes));
  } catch (const std::bad_alloc&) {
    return failed_summary(name, {"Out of memory", exit_software, ""});
  }
  return scanned_record(name, *input, options);
}

}  // namespace ratescope
