// A file whose first frame lies past 4 GiB, behind a sparse hole of zeros:
// the offsets the binary prints must not wrap at 32 bits.
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

// A sparse file of hole zero bytes, then bytes; removed on destruction.
class sparse_file {
 public:
  sparse_file(std::int64_t hole, const std::string& bytes) : dir_(scratch_dir()), path_(dir_ + "/big.mp3") {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    made_ = ::ftruncate(fd, static_cast<off_t>(hole)) == 0 &&
            ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(hole)) ==
                static_cast<ssize_t>(bytes.size());
    ::close(fd);
    struct stat st {};
    // A file system without holes would have written 4 GiB of zeros.
    made_ = made_ && ::stat(path_.c_str(), &st) == 0 && st.st_blocks * 512 < (std::int64_t{64} << 20);
  }
  ~sparse_file() {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  sparse_file(const sparse_file&) = delete;
  sparse_file& operator=(const sparse_file&) = delete;

  bool made() const { return made_; }
  const std::string& path() const { return path_; }

  // The size and the bytes from offset at to the end, to see that a run
  // left the file alone.
  std::string tail(std::int64_t at) const {
    const int fd = ::open(path_.c_str(), O_RDONLY);
    struct stat st {};
    std::string bytes;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size >= at) {
      bytes.resize(static_cast<std::size_t>(st.st_size - at));
      if (::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(bytes.size()))
        bytes = "(unreadable)";
    }
    if (fd >= 0) ::close(fd);
    return std::to_string(st.st_size) + ":" + bytes;
  }

 private:
  std::string dir_;
  std::string path_;
  bool made_ = false;
};

TEST(large_file, offsets_past_4_gib_are_printed_in_full) {
  const std::int64_t hole = (std::int64_t{1} << 32) + 100;
  const sparse_file file(hole, mp3_builder{}.frames(byte2(9), 3).str());
  if (!file.made()) GTEST_SKIP() << "no sparse 4 GiB file could be made in the scratch directory";
  const std::string before = file.tail(hole);

  run_settings settings;
  settings.timeout_seconds = 900;
  const run_result r = run_binary({file.path()}, settings);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(0u, r.err.rfind("WARNING: Junk at the beginning of the file (up to byte #4294967396)\n"
                            "\tFile information might be inaccurate.\n\n",
                            0))
      << r.err;
  EXPECT_TRUE(contains(r.err, "No more frames found after byte #" + std::to_string(hole + 2 * 417) +
                                  "\n3 frames read\n"))
      << r.err;
  EXPECT_TRUE(contains(r.out, "\twith a total of 3 frames\n")) << r.out;
  EXPECT_EQ(before, file.tail(hole));
}

}  // namespace
}  // namespace ratescope::test
