// Records without their playing times, for tests of what else a finding
// says: the times are sums of frame durations, held to their own tests.
#ifndef RATESCOPE_TESTS_SUPPORT_UNTIMED_H
#define RATESCOPE_TESTS_SUPPORT_UNTIMED_H

#include <nlohmann/json.hpp>

namespace ratescope::test {

/// value with every "time_seconds" and "first_time_seconds" key taken
/// out, at any depth.
inline nlohmann::json untimed(nlohmann::json value) {
  if (value.is_object()) {
    value.erase("time_seconds");
    value.erase("first_time_seconds");
  }
  if (value.is_structured())
    for (nlohmann::json& inner : value) inner = untimed(inner);
  return value;
}

}  // namespace ratescope::test

#endif
