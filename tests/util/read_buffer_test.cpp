// The buffered file reader behaves as a binary std::ifstream would.
#include "util/read_buffer.h"

#include <cerrno>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_file.h"
#include "util/named_file.h"

namespace tallow::file {
namespace {

// The seed is fixed, so each call gives the same bytes and a shorter pattern is the beginning of a
// longer one.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Spells out the flags so that a failed comparison can be read: a read past the end gives
// "eoffail". fail() is also true when the stream is bad, which gives "failbad".
std::string state_of(const std::istream& in) {
  return std::string(in.good() ? "good" : "") + (in.eof() ? "eof" : "") + (in.fail() ? "fail" : "") +
         (in.bad() ? "bad" : "");
}

TEST(read_buffer, random_reads_and_seeks_match_a_file_stream) {
  // From 16 KiB on the buffer is filled from page boundaries: the file is
  // several such buffers long.
  const std::string bytes = pattern(70000);
  const ratescope::test::temp_file file(bytes);
  // The sizes run from a single byte, where nearly every read needs a refill, to 1 MiB, which
  // holds the whole file.
  for (std::size_t capacity : {1u, 7u, 100u, 4096u, 1u << 14, 1u << 20}) {
    SCOPED_TRACE(capacity);
    std::ifstream expected(file.path(), std::ios::binary);
    read_buffer buffer(capacity);
    ASSERT_TRUE(buffer.open(file.path()));
    std::istream got(&buffer);
    // Seeded with the capacity, so the traced capacity and step are enough to repeat a failure.
    std::mt19937 random(static_cast<unsigned>(capacity));
    for (int step = 0; step < 3000; ++step) {
      SCOPED_TRACE(step);
      const unsigned op = random() % 6;
      if (op == 0) {
        // From -350 to 349. Near the start this can point before the file, where both streams have
        // to fail alike.
        const auto offset = static_cast<std::streamoff>(random() % 700) - 350;
        expected.seekg(offset, std::ios::cur);
        got.seekg(offset, std::ios::cur);
      } else if (op == 1) {
        const auto offset = static_cast<std::streamoff>(random() % (bytes.size() + 600));  // up to past the end
        expected.seekg(offset);
        got.seekg(offset);
      } else if (op == 2) {
        const auto offset = -static_cast<std::streamoff>(random() % 100);
        expected.seekg(offset, std::ios::end);
        got.seekg(offset, std::ios::end);
      } else if (op == 3) {
        EXPECT_EQ(expected.get(), got.get());
      } else if (op == 4) {
        // Zeroed because all n bytes are compared below, even after a short read: the part that
        // was not read has to be equal too.
        char a[600] = {};
        char b[600] = {};
        const auto n = static_cast<std::streamsize>(random() % 600);
        expected.read(a, n);
        got.read(b, n);
        ASSERT_EQ(expected.gcount(), got.gcount());
        ASSERT_EQ(std::string(a, static_cast<std::size_t>(n)), std::string(b, static_cast<std::size_t>(n)));
      } else if (random() % 8 == 0) {
        // Happens in about one step of 48. Until then a failed stream stays failed, so the steps
        // between also compare how reads and seeks behave in that state.
        expected.clear();
        got.clear();
      }
      ASSERT_EQ(state_of(expected), state_of(got));
      // The position is compared only while the streams are good, since a failed one tells just
      // -1.
      if (expected.good()) {
        ASSERT_EQ(expected.tellg(), got.tellg());
      }
    }
  }
}

TEST(read_buffer, named_stream_fails_on_a_missing_file_and_keeps_its_name) {
  named_ifstream missing("/nonexistent/file.mp3");
  EXPECT_TRUE(missing.fail());
  EXPECT_FALSE(missing.is_open());
  EXPECT_EQ("/nonexistent/file.mp3", missing.name());

  const ratescope::test::temp_file file("abc");
  named_ifstream in(file.path());
  EXPECT_TRUE(in.is_open());
  EXPECT_EQ('a', in.get());
  in.close();
  EXPECT_FALSE(in.is_open());
}

TEST(read_buffer, pipe_is_read_in_order_and_skipped_forward) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  const std::string bytes = pattern(300000);
  // A thread of its own, because 300000 bytes are more than a Linux pipe holds by default: writing
  // them all before reading would block for ever.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  read_buffer buffer(1000);
  // Opening by this name gives the buffer its own descriptor of the pipe. fds[0] stays open until
  // the writer is joined, so the pipe keeps a reader all that time.
  ASSERT_TRUE(buffer.open("/proc/self/fd/" + std::to_string(fds[0])));
  std::istream in(&buffer);
  char head[10];
  in.read(head, 10);
  EXPECT_EQ(bytes.substr(0, 10), std::string(head, 10));
  in.seekg(-4, std::ios::cur);  // short seek back, inside the buffer
  EXPECT_EQ(bytes[6], static_cast<char>(in.get()));
  // The get above left the position at 7, so this leads to 200007.
  in.seekg(200000, std::ios::cur);  // far forward: read and dropped
  EXPECT_EQ(bytes[200007], static_cast<char>(in.get()));
  in.seekg(299990);
  char tail[20];
  // Only 10 bytes are left of the 20 asked for, so the read comes up short and sets eof.
  in.read(tail, 20);
  EXPECT_EQ(10, in.gcount());
  EXPECT_TRUE(in.eof());
  writer.join();
  ::close(fds[0]);
}

// Writes bytes into a new pipe from a thread of its own; the read end is
// open for a read buffer by name.
class pipe_writer {
 public:
  explicit pipe_writer(const std::string& bytes) {
    if (::pipe(fds_) != 0) std::abort();
    // The thread takes its own copy of bytes, but reaches fds_ through this, which is why the
    // object must not be copied or moved.
    thread_ = std::thread([this, bytes] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::write(fds_[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fds_[1]);
    });
  }
  // Joins before closing the read end, so the writer doesn't lose its reader midway. A test must
  // read until what is left fits in the pipe, or the join waits for ever.
  ~pipe_writer() {
    thread_.join();
    ::close(fds_[0]);
  }
  pipe_writer(const pipe_writer&) = delete;
  pipe_writer& operator=(const pipe_writer&) = delete;
  std::string name() const { return "/proc/self/fd/" + std::to_string(fds_[0]); }

 private:
  int fds_[2];
  std::thread thread_;
};

TEST(read_buffer, a_pipe_holds_its_bytes_far_past_the_buffer_for_a_seek_back) {
  const std::string bytes = pattern(300000);
  const struct {
    const char* what;
    std::streamoff hold_to;
    std::streamoff reached;  // where the pipe has been read to after it
  } cases[] = {
      {"within the buffer", 900, 900},
      {"far past the buffer", 250000, 250000},
      {"past the pipe's end", 400000, 300000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const pipe_writer pipe(bytes);
    read_buffer buffer(1000);
    ASSERT_TRUE(buffer.open(pipe.name()));
    std::istream in(&buffer);
    char head[10];
    in.read(head, 10);
    // The hold may read further than asked, so reached is a lower bound. In the last case the pipe
    // ends first, at 300000.
    EXPECT_LE(c.reached, buffer.hold_pipe_up_to(c.hold_to));
    EXPECT_EQ(10, in.tellg()) << "the position moved";
    // Every byte from the position to the end held is there, once more
    // after a seek back.
    std::string held(static_cast<std::size_t>(c.reached - 10), '\0');
    // The second pass shows that reading the held bytes doesn't use them up.
    for (int pass = 0; pass < 2; ++pass) {
      in.seekg(10);
      in.read(held.data(), static_cast<std::streamsize>(held.size()));
      // In the last case the read stops exactly at the end without trying to pass it, so eof is
      // not set and the next seek needs no clear.
      ASSERT_EQ(static_cast<std::streamsize>(held.size()), in.gcount());
      // Compared as a truth value, so a failure doesn't print hundreds of thousands of bytes.
      EXPECT_TRUE(held == bytes.substr(10, held.size()));
    }
    // The reads go on from there to the end.
    in.seekg(299990);
    EXPECT_EQ(bytes[299990], static_cast<char>(in.get()));
  }
}

TEST(read_buffer, a_seek_back_in_a_pipe_stops_where_its_end_handler_ends_the_data) {
  const std::string bytes = pattern(5000);
  const pipe_writer pipe(bytes);
  read_buffer buffer(1 << 16);
  // Set before open. The handler cuts 128 bytes off the total of 5000, so the data ends at 4872.
  buffer.look_ahead_in_pipes(4096, [](const char*, std::size_t, std::streamoff total) { return total - 128; });
  ASSERT_TRUE(buffer.open(pipe.name()));
  std::istream in(&buffer);
  in.seekg(4900);
  EXPECT_EQ(std::char_traits<char>::eof(), in.get()) << "read past the end the handler set";
  // The failed get set eof and fail, and with fail set the next seekg would do nothing.
  in.clear();
  in.seekg(4870);  // back, inside what the buffer holds
  char last[10];
  in.read(last, 10);
  // From 4870 to the end at 4872 there are two bytes, although the pipe delivered more and the
  // buffer has room for them all.
  EXPECT_EQ(2, in.gcount());
  EXPECT_EQ(bytes.substr(4870, 2), std::string(last, 2));
}

// A read buffer whose reads fail from the given one on.
class failing_read_buffer : public read_buffer {
 public:
  failing_read_buffer(std::size_t capacity, int good_reads) : read_buffer(capacity), good_reads_(good_reads) {}

 protected:
  ssize_t fetch(char* into, std::size_t count, std::streamoff offset) override {
    // The count drops on each call, failed ones too, so once it is used up the reads go on
    // failing.
    if (good_reads_-- > 0) return read_buffer::fetch(into, count, offset);
    // Fails the way the system's read does, with -1 and errno, and this is the code read_error is
    // expected to give.
    errno = EIO;
    return -1;
  }

 private:
  int good_reads_;
};

TEST(read_buffer, a_failed_read_looks_like_the_end_and_is_kept) {
  const std::string bytes = pattern(10000);
  const ratescope::test::temp_file file(bytes);
  failing_read_buffer buffer(4096, 1);
  ASSERT_TRUE(buffer.open(file.path()));
  std::istream in(&buffer);
  std::string first(4000, '\0');
  in.read(first.data(), 4000);
  EXPECT_EQ(bytes.substr(0, 4000), first);
  EXPECT_EQ(0, buffer.read_error());
  // The one good read served the first 4000 bytes. Offset 8000 lies past the 4096-byte buffer and
  // needs a second read, which fails.
  in.seekg(8000);
  EXPECT_EQ(std::istream::traits_type::eof(), in.get());
  EXPECT_EQ(EIO, buffer.read_error());
  // Later reads fail the same way; the error is still told.
  in.clear();
  in.seekg(0);
  EXPECT_EQ(std::istream::traits_type::eof(), in.get());
  EXPECT_EQ(EIO, buffer.read_error());
}

// On Linux a read-only open of a directory succeeds and only reading it fails, so the refusal has
// to be made while opening.
TEST(read_buffer, a_directory_does_not_open) {
  read_buffer buffer;
  EXPECT_FALSE(buffer.open("/"));
  EXPECT_FALSE(buffer.is_open());
}

}  // namespace
}  // namespace tallow::file
