// Many files in one run: analysed one after another or several at once,
// shown in the order they were given.
#ifndef RATESCOPE_ANALYSIS_COLLECTION_H
#define RATESCOPE_ANALYSIS_COLLECTION_H

#include <string>
#include <vector>

#include "analysis/analysis.h"

namespace ratescope {

/// The most files analysed at once (-j): each may be writing a picture,
/// and every picture being written is guarded against signals.
inline constexpr unsigned max_jobs = 256;

/// Analyses the files with jobs of them at once (1: one after another in
/// this thread; at most max_jobs, and no more than there are files) and writes what each showed, whole and in the order of
/// files, whatever order they finish in: in text a line "==> FILE <==" on
/// standard output before each file's report, and "FILE: " before each
/// line it writes to standard error; in json one object per line; in csv a
/// header row and one row per file; in html one page, a row per file and
/// the totals of the files after them. With settings.only_problems a
/// clean file shows nothing (in text neither its heading nor its lines),
/// and counts all the same. A failure reads "PROGRAM: FILE:
/// message" on standard error. Returns 0 when every file succeeded, else
/// the exit code of the first file, in the order given, that failed.
/// Each thread draws its pictures on the images of its last one.
int analyse_collection(const std::vector<std::string>& files, analysis_settings settings, unsigned jobs);

}  // namespace ratescope

#endif
