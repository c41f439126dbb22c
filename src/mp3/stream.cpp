#include "mp3/stream.h"

#include <array>
#include <iostream>
#include <memory>
#include <string>

#include "errors.h"
#include "util/log_stream.h"
#include "util/spinner.h"

namespace ratescope::mp3 {

stream::stream(const std::string& file_name) : file_(file_name) {}

stream::~stream() { file_.close(); }

const bitrate_histogram& stream::histogram() const {
  if (!histogram_.computed) histogram_.count(frames, vbr.is_vbr);
  return histogram_;
}

// Inlined into the frame loop, where it runs once per frame.
[[gnu::always_inline]] inline void stream::find_next_frame() {
  // From one 0xFF to the next. At a sync the 0xFF has been taken and the
  // second byte only looked at, so one step back puts the file at the
  // frame's first byte.
  std::streambuf& buf = *file_.rdbuf();
  using traits = std::streambuf::traits_type;
  while (file_.skip_to('\xFF')) {
    buf.sbumpc();
    const int next = buf.sgetc();
    if (next == traits::eof()) {
      file_.setstate(std::ios::eofbit | std::ios::failbit);
      break;
    }
    if (is_frame_sync(0xFF, static_cast<unsigned char>(next))) {
      if (buf.sungetc() == traits::eof()) file_.seekg(-1, std::ios::cur);
      return;
    }
  }
  throw e_read_failure("Couldn't find next frame.", exit_data_error);
}

void stream::find_start() {
  file_.seekg(0);
  std::array<unsigned char, 3> head{};
  file_.read(reinterpret_cast<char*>(head.data()), head.size());
  const bool complete = file_.gcount() == 3;
  if (complete && head[0] == 'I' && head[1] == 'D' && head[2] == '3') {
    start = start_id3v2;
    return;
  }
  if (complete && is_frame_sync(head[0], head[1])) {
    start = start_frame;
    return;
  }

  // Too short to hold a frame, or junk before the first sync.
  try {
    if (!complete) throw e_read_failure("Couldn't find next frame.", exit_data_error);
    file_.seekg(0);
    find_next_frame();
  } catch (const e_read_failure& e) {
    std::cerr << "End of file reached without finding a frame\n\t" << e.what() << std::endl;
    throw e_bad_filetype();
  }
  std::cerr << "WARNING: Junk at the beginning of the file (up to byte #"
            << static_cast<long long>(file_.tellg())
            << ")\n\tFile information might be inaccurate.\n"
            << std::endl;
}

void stream::scan() {
  find_start();
  file_.clear();
  file_.seekg(0);
  if (start == start_id3v2) {
    tag.read(file_);
    file_.seekg(tag.size, std::ios::cur);
  }
  find_next_frame();

  auto first = std::make_unique<frame_first>(&vbr);
  first->read(file_);
  frames.push_back(*first);
  std::uint64_t frame_counter = 1;

  // The second frame begins where the first one ends; searching from where
  // the VBR header reading stopped would take sync-like bytes of the first
  // frame's audio for frames.
  const std::int32_t first_length = first->length();
  if (first_length >= 4) {
    file_.clear();
    file_.seekg(first->position + first_length);
  }

  {
    spinner_guard spinner;
    try {
      // One frame serves every read: a read sets all its fields or throws.
      frame f;
      for (;;) {
        find_next_frame();
        f.read(file_);
        // Frames without a usable length are stepped over by their header
        // alone; the search goes on right after it.
        const std::int32_t length = f.length();
        if (length > 4 && file_.rdbuf()->pubseekoff(length - 4, std::ios::cur, std::ios::in) == -1)
          file_.setstate(std::ios::failbit);
        frames.push_back(f);
        ++frame_counter;
        spinner_tick();
      }
    } catch (const e_read_failure&) {
      spinner_stop();
      // Each line goes out in one write: the spinner may still be drawing.
      log_stream() << "No more frames found after byte #" + std::to_string(frames.back().position) + "\n";
    }
  }
  log_stream() << std::to_string(frame_counter) + " frames read\n" << std::flush;
}

}  // namespace ratescope::mp3
