// Entry point: the whole program lives in the core library.
#include "cli/driver.h"

int main(int argc, char** argv) { return ratescope::run(argc, argv); }
