// A module that tells when its code runs: its constructor, run as soon as
// the dynamic loader has mapped it, writes the file RATESCOPE_TEST_MARKER
// names. The loader's tests plant it where a module is looked for and
// check by that file whether a refused module ran anything.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void mark_loaded() {
  const char* const path = std::getenv("RATESCOPE_TEST_MARKER");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* const marker = std::fopen(path, "w")) {
    std::fputs("loaded\n", marker);
    std::fclose(marker);
  }
}

}  // namespace

// An entry point to look up once the module is loaded.
extern "C" __attribute__((visibility("default"))) int rs_marker_answer() { return 42; }
