#include "record/analyse.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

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
    std::optional<audio::decode_pass> decoding;
    start_decoding(decoding, input, name, options);
    input.scan();
    file_summary summary = summarise(name, input);
    if (decoding) summary.decoding = decoding->finish();
    summary.error = failure_after_scan(input, options);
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
  if (decodes(options)) pass.emplace(input, name, audio::decode_request{options.loudness});
}

file_error open_failure(int reason) {
  return {std::generic_category().message(reason) + (reason == EISDIR ? " (use -r to walk it)" : ""), exit_no_input,
          ""};
}

std::optional<file_error> failure_after_scan(const mp3::stream& scanned, const analysis_options& options) {
  // The figures are of the bytes read, kept as such, and the file fails.
  if (scanned.changed_while_read) return file_error{mp3::stream::changed_while_read_message, exit_io_error, ""};
  const std::uint64_t count = (options.fail_on_damage ? scanned.findings.count_of(mp3::severity::damage) : 0) +
                              (options.fail_on_notes ? scanned.findings.count_of(mp3::severity::note) : 0);
  // Damage fails the file, for scripts that stop on it.
  if (count > 0)
    return file_error{"The file is damaged: " + std::to_string(count) + (count == 1 ? " finding" : " findings"),
                      exit_data_error, ""};
  return std::nullopt;
}

int exit_code_of(const file_summary& summary) { return summary.error ? summary.error->exit_code : exit_ok; }

file_summary analyse_path(const std::string& path, const analysis_options& options) {
  std::optional<mp3::stream> input;
  try {
    input.emplace(path);
  } catch (const std::bad_alloc&) {
    return failed_summary(path, {"Out of memory", exit_software, ""});
  }
  if (!input->is_open()) return failed_summary(path, open_failure(input->open_error()));
  return scanned_record(path, *input, options);
}

file_summary analyse_bytes(const std::string& name, std::string bytes, const analysis_options& options) {
  std::optional<mp3::stream> input;
  try {
    input.emplace(name, tallow::file::in_memory, std::move(bytes));
  } catch (const std::bad_alloc&) {
    return failed_summary(name, {"Out of memory", exit_software, ""});
  }
  return scanned_record(name, *input, options);
}

}  // namespace ratescope
