#include "collection.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <memory>
#include <streambuf>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "driver.h"
#include "errors.h"
#include "formats.h"
#include "plotters/gd_image.h"
#include "util/replacement_file.h"
#include "util/spinner.h"

namespace ratescope {

static_assert(max_jobs <= tallow::file::max_open_replacements, "a worker writes one picture at a time");

namespace {

// What one file wrote, in the order it wrote it, to either stream.
struct capture {
  struct chunk {
    bool to_stderr;
    std::string text;
  };
  std::vector<chunk> chunks;

  void append(bool to_stderr, const char* text, std::size_t size) {
    if (chunks.empty() || chunks.back().to_stderr != to_stderr) chunks.push_back({to_stderr, {}});
    chunks.back().text.append(text, size);
  }
};

// A stream buffer that appends to one stream of a capture.
class capture_buffer : public std::streambuf {
 public:
  capture_buffer(capture& into, bool to_stderr) : into_(into), to_stderr_(to_stderr) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char ch = traits_type::to_char_type(c);
      into_.append(to_stderr_, &ch, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    into_.append(to_stderr_, s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  capture& into_;
  bool to_stderr_;
};

// A stream buffer that swallows what is written.
class null_buffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct file_slot {
  capture written;
  file_result result;
  bool done = false;
};

void analyse_into(const std::string& file, const analysis_settings& settings, file_slot& slot) {
  capture_buffer out_buffer(slot.written, false);
  capture_buffer err_buffer(slot.written, true);
  null_buffer nothing;
  const bool text = settings.format == output_format::text;
  std::ostream out(text ? static_cast<std::streambuf*>(&out_buffer) : &nothing);
  std::ostream err(text ? static_cast<std::streambuf*>(&err_buffer) : &nothing);
  analysis_output output{out, err, err};
  slot.result = analyse_file(file, settings, output);
}

// Writes text to out with prefix before every line.
void write_prefixed(std::ostream& out, const std::string& text, const std::string& prefix, bool& line_start) {
  std::size_t from = 0;
  while (from < text.size()) {
    if (line_start) out << prefix;
    const std::size_t end = text.find('\n', from);
    const std::size_t to = end == std::string::npos ? text.size() : end + 1;
    out.write(text.data() + from, static_cast<std::streamsize>(to - from));
    line_start = end != std::string::npos;
    from = to;
  }
}

void show(const std::string& file, const file_slot& slot, const analysis_settings& settings, bool first) {
  const file_result& result = slot.result;
  switch (settings.format) {
    case output_format::text: {
      std::cout << (first ? "" : "\n") << "==> " << file << " <==\n";
      bool line_start = true;
      for (const capture::chunk& c : slot.written.chunks) {
        if (c.to_stderr) {
          std::cout.flush();
          write_prefixed(std::cerr, c.text, file + ": ", line_start);
        } else {
          std::cout << c.text;
        }
      }
      break;
    }
    case output_format::json:
      // File names are bytes: what is no UTF-8 in them is written as U+FFFD.
      std::cout << result.summary.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
      break;
    case output_format::csv:
      std::cout << csv_row(result.summary);
      break;
  }
  std::cout.flush();
  if (result.exit_code != 0) {
    std::cerr << program_name << ": " << file << ": " << result.message << std::endl;
    if (!result.detail.empty()) std::cerr << program_name << ": " << file << ": " << result.detail << std::endl;
  }
}

}  // namespace

int analyse_collection(const std::vector<std::string>& files, const analysis_settings& settings, unsigned jobs) {
  // Runs of the spinner would share the terminal's line: none turns here.
  spinner_enable(false);
  // Every file's picture is drawn on images of the last one's.
  reuse_images(true);
  if (settings.format == output_format::csv) std::cout << csv_header();

  std::vector<file_slot> slots(files.size());
  boost::mutex mutex;
  boost::condition_variable finished;
  std::size_t next = 0;  // the next file a worker takes
  const auto work = [&] {
    for (;;) {
      std::size_t index;
      {
        const boost::lock_guard<boost::mutex> lock(mutex);
        if (next == files.size()) return;
        index = next++;
      }
      file_slot done;
      analyse_into(files[index], settings, done);
      const boost::lock_guard<boost::mutex> lock(mutex);
      slots[index] = std::move(done);
      slots[index].done = true;
      finished.notify_all();
    }
  };

  std::vector<std::unique_ptr<boost::thread>> workers;
  const std::size_t worker_count = jobs <= 1 ? 0 : std::min<std::size_t>({jobs, max_jobs, files.size()});
  for (std::size_t i = 0; i < worker_count; ++i) workers.push_back(std::make_unique<boost::thread>(work));

  int exit_code = exit_ok;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (worker_count == 0) {
      analyse_into(files[i], settings, slots[i]);
    } else {
      boost::unique_lock<boost::mutex> lock(mutex);
      while (!slots[i].done) finished.wait(lock);
    }
    show(files[i], slots[i], settings, i == 0);
    if (exit_code == exit_ok) exit_code = slots[i].result.exit_code;
    slots[i] = file_slot{};  // what was shown is not kept
    // There is nowhere to put the rest; the caller reports the failure.
    if (!std::cout) break;
  }
  {
    const boost::lock_guard<boost::mutex> lock(mutex);
    next = files.size();  // no worker starts another file
  }
  for (const auto& worker : workers) worker->join();
  return exit_code;
}

}  // namespace ratescope
