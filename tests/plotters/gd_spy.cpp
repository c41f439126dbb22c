// Stand-ins for libgd functions that record each call and pass it on.
#include "plotters/gd_spy.h"

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <gd.h>

namespace ratescope::test::gd_spy {
namespace {

struct record {
  int live = 0;
  int creations_until_failure = 0;  // 0: never fail
};

record& state() {
  static record r;
  return r;
}

// The library's own definition of a function this file stands in for.
template <class F>
F next_definition(const char* name) {
  void* symbol = ::dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) std::abort();
  F function;
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

}  // namespace

void reset() { state() = record{}; }

int live_images() { return state().live; }

void fail_creation(int n) { state().creations_until_failure = n; }

}  // namespace ratescope::test::gd_spy

using ratescope::test::gd_spy::next_definition;
using ratescope::test::gd_spy::state;

extern "C" {

gdImagePtr gdImageCreateTrueColor(int sx, int sy) {
  static const auto real = next_definition<gdImagePtr (*)(int, int)>("gdImageCreateTrueColor");
  auto& s = state();
  if (s.creations_until_failure > 0 && --s.creations_until_failure == 0) return nullptr;
  gdImagePtr image = real(sx, sy);
  if (image != nullptr) ++s.live;
  return image;
}

void gdImageDestroy(gdImagePtr im) {
  static const auto real = next_definition<void (*)(gdImagePtr)>("gdImageDestroy");
  --state().live;
  real(im);
}

}  // extern "C"
