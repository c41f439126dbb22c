// The names of a run's files, from folders and lists.
#ifndef RATESCOPE_CLI_INPUTS_H
#define RATESCOPE_CLI_INPUTS_H

#include <string>
#include <vector>

#include "analysis/input_identities.h"

namespace ratescope {

/// The names with each folder among them replaced by the MPEG audio files
/// below it (names ending in .mp3, .mp2, .mp1 or .mpa, in any case), in
/// the order `find FOLDER | sort` lists them: the bytes of the whole path.
/// Links to files are followed, links to folders are not, so no loop can
/// be walked. A folder that cannot be read (and a file whose link cannot
/// be followed) stays in its sorted place, added to unreadable with its
/// reason; the walk goes on past it. One folder is open at a time, so the
/// walk needs one descriptor whatever the depth. Other names stay as they
/// are; unreadable holds, on entry, the failures among names, and on
/// return those among the names returned.
std::vector<std::string> walk_folders(const std::vector<std::string>& names,
                                      std::vector<unreadable_input>& unreadable);

/// Appends to names the file names of a list (for --files-from), one a
/// line or, when nul_separated, each ended by a NUL byte; empty names are
/// left out. "-" reads standard input. The list is read in pieces: a name
/// of PATH_MAX bytes or more is not held whole but named by its first bytes
/// and "...", and added to unreadable as ENAMETOOLONG. Throws e_error: 66
/// with the system's reason when the list cannot be opened or is a folder,
/// 66 "The list LIST names no files", 64 "The list LIST holds NUL bytes:
/// give -0 (--null)" for a NUL byte without nul_separated, 74 when a read
/// fails.
void read_name_list(const std::string& list, bool nul_separated, std::vector<std::string>& names,
                    std::vector<unreadable_input>& unreadable);

}  // namespace ratescope

#endif
