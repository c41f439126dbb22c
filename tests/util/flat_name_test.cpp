// flat_name: a path as one file name that no other path gives.
#include "util/flat_name.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace ratescope {
namespace {

TEST(flat_name, writes_slashes_percents_and_a_leading_dot_as_escapes) {
  const struct {
    std::string path;
    std::string name;
  } cases[] = {
      {"x.mp3", "x.mp3"},
      {"music/a/b.mp3", "music%2Fa%2Fb.mp3"},
      {"./music//a/./b.mp3", "music%2Fa%2Fb.mp3"},  // the same file, the same name
      {"/srv/b.mp3", "%2Fsrv%2Fb.mp3"},
      {"//srv/./b.mp3", "%2Fsrv%2Fb.mp3"},
      {"100%.mp3", "100%25.mp3"},
      {"a%2Fb.mp3", "a%252Fb.mp3"},  // not the name of a/b.mp3
      {"../up/x.mp3", "%2E.%2Fup%2Fx.mp3"},
      {".hidden.mp3", "%2Ehidden.mp3"},
      {"a/.b.mp3", "a%2F.b.mp3"},  // only the name's first character is hidden
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, flat_name(c.path)) << c.path;
}

TEST(flat_name, gives_paths_that_differ_names_that_differ) {
  const std::string paths[] = {"a/x.mp3", "b/x.mp3", "a%2Fx.mp3", "a%x.mp3", "/a/x.mp3", "%2Fa%2Fx.mp3",
                               ".a/x.mp3", "%2Ea/x.mp3", "a/b/x.mp3", "a/b%2Fx.mp3", "../a/x.mp3"};
  std::set<std::string> names;
  for (const std::string& path : paths) EXPECT_TRUE(names.insert(flat_name(path)).second) << path << " clashes";
}

}  // namespace
}  // namespace ratescope
