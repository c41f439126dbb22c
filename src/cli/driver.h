// The program's whole run, from the command line to the exit code.
#ifndef RATESCOPE_CLI_DRIVER_H
#define RATESCOPE_CLI_DRIVER_H

namespace ratescope {

/// Runs the program and returns its exit code.
int run(int argc, char** argv);

/// Registers the console plotter, then the GD plotter.
void register_plotters();

}  // namespace ratescope

#endif
