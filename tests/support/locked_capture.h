// A stream buffer that one thread writes to while another reads it.
#ifndef RATESCOPE_TESTS_SUPPORT_LOCKED_CAPTURE_H
#define RATESCOPE_TESTS_SUPPORT_LOCKED_CAPTURE_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <streambuf>
#include <string>

namespace ratescope::test {

/// Collects what is written, for the spinner thread to draw into.
class locked_capture : public std::streambuf {
 public:
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
  }
  /// Blocks until at least size characters have been written since the
  /// last reset, and returns them.
  std::string wait_for_size(std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    grown_.wait(lock, [&] { return text_.size() >= size; });
    return text_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) append(std::string(1, traits_type::to_char_type(c)));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    append(std::string(s, static_cast<std::size_t>(n)));
    return n;
  }

 private:
  void append(const std::string& s) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      text_ += s;
    }
    grown_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable grown_;
  std::string text_;
};

}  // namespace ratescope::test

#endif
