// A stream buffer that one thread writes to while another reads it.
#ifndef RATESCOPE_TESTS_SUPPORT_LOCKED_CAPTURE_H
#define RATESCOPE_TESTS_SUPPORT_LOCKED_CAPTURE_H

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

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      std::lock_guard<std::mutex> lock(mutex_);
      text_ += traits_type::to_char_type(c);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

}  // namespace ratescope::test

#endif
