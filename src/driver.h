// The program's whole run, from the command line to the exit code.
#ifndef RATESCOPE_DRIVER_H
#define RATESCOPE_DRIVER_H

#include <string>

namespace ratescope {

/// The first command-line argument, as the system passed it.
extern std::string program_name;

/// Runs the program and returns its exit code.
int run(int argc, char** argv);

/// text with every character through tolower of the "C" locale.
std::string to_lower(std::string text);

/// True when text ends with suffix (case-sensitive).
bool ends_with(const std::string& text, const std::string& suffix);

/// Registers the console plotter, then the GD plotter.
void register_plotters();

}  // namespace ratescope

#endif
