// How a run shows its files: one writer per output format, each from the
// records the analysis makes (output_writers.h has the table of them).
#ifndef RATESCOPE_WRITERS_OUTPUT_WRITER_H
#define RATESCOPE_WRITERS_OUTPUT_WRITER_H

#include <string>
#include <vector>

#include "mp3/findings.h"
#include "mp3/stream.h"
#include "record/file_summary.h"

namespace ratescope {

class run_totals;

/// One output format. The analysis of a file hands it each note about the
/// file, its figures and its record as each is known, and writes what it
/// gives back: the notes to standard error, the rest to standard output.
/// Each piece is empty where the format shows nothing of it.
class output_writer {
 public:
  virtual ~output_writer() = default;

  /// The format's name, as --format takes it.
  virtual const char* name() const = 0;
  /// Whether a run of one file shows it as it goes, its notes and its
  /// report on the terminal's streams as they come (and its report on
  /// standard error when a picture takes standard output), rather than as
  /// a record of a collection.
  virtual bool shows_one_file_as_it_goes() const { return false; }

  /// Whether a file's record tells why it failed, so that nothing more
  /// need go to standard error (the brief format's line).
  virtual bool tells_failures() const { return false; }

  /// What comes before the first file: the banner, or a CSV header row.
  virtual std::string begin() const { return {}; }
  /// What comes before a file's report in a run of several.
  virtual std::string heading(const std::string& file, bool first) const;
  /// What standard error shows of a note about a file (the scan's, a
  /// plotter's), a finding it tells in words, with its line ends.
  virtual std::string note(const mp3::scan_note& note, const mp3::findings& findings) const;
  /// What standard error shows of what the decoding pass found, after the
  /// file's notes (the loudness, a file that could not be decoded).
  virtual std::string decoded(const file_summary& summary) const;
  /// What standard output shows of a scanned file's figures as soon as they
  /// are known, before its picture is drawn.
  virtual std::string report(const file_summary& summary) const;
  /// The file's record once it is done, its error included, with its line
  /// end.
  virtual std::string record(const file_summary& summary) const;
  /// What comes after the last file, which may tell the totals of the
  /// run's files.
  virtual std::string end(const run_totals& totals) const;
};

/// The message of an error and the line that goes with it, as one text.
std::string error_text(const file_error& error);

}  // namespace ratescope

#endif
