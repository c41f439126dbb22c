#include "mp3/stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ios>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "errors.h"
#include "mp3/audio_check_runner.h"
#include "mp3/file_kind.h"
#include "mp3/names.h"
#include "mp3/playing_time.h"
#include "util/read_buffer.h"

namespace ratescope::mp3 {

namespace {

bool any_frame_sync(unsigned char b1) { return is_frame_sync(0xFF, b1); }

// The bits of a header that every frame of a stream shares: the version and
// layer of byte 1 and the sampling rate of byte 2 (i.e. 111vvll_ ____rr__).
constexpr std::uint32_t rate_mask = header_layout::bits_of(header_layout::rate_bits);
constexpr std::uint32_t kind_mask = header_layout::sync_bits | header_layout::bits_of(header_layout::version_bits) |
                                    header_layout::bits_of(header_layout::layer_bits) | rate_mask;

// True when a header is of a stream's kind: its version and layer, and its
// sampling rate or the reserved one (a bad header of the stream). Unlike
// continues_stream of two headers' bytes, it asks nothing of the bitrate.
bool of_stream_kind(std::uint32_t header, std::uint32_t kind) {
  return (header & (kind_mask & ~rate_mask)) == (kind & (kind_mask & ~rate_mask)) &&
         ((header & rate_mask) == (kind & rate_mask) || (header & rate_mask) == rate_mask);
}

// Tells whether every byte of the file is zero, for the note of a file
// that holds no frame. A seekable file is read again for it, from the
// start up to its first byte that is not zero; a pipe, which cannot be, is
// watched as it is read, until stop.
class zero_watch {
 public:
  explicit zero_watch(tallow::file::read_buffer& source) : source_(source) {
    if (source_.seekable()) return;
    const auto [held, size] = source_.held_from(0);
    pipe_zeros_ = static_cast<std::streamoff>(size) == source_.stream_size() &&
                  only_zero_bytes(reinterpret_cast<const unsigned char*>(held), size);
    watching_ = true;
    source_.on_pipe_bytes([this](std::streamoff, const char* data, std::size_t count) {
      if (pipe_zeros_) pipe_zeros_ = only_zero_bytes(reinterpret_cast<const unsigned char*>(data), count);
    });
  }
  ~zero_watch() { stop(); }
  zero_watch(const zero_watch&) = delete;
  zero_watch& operator=(const zero_watch&) = delete;

  /// Stops watching a pipe, once the first frame is found.
  void stop() {
    if (watching_) source_.on_pipe_bytes(nullptr);
    watching_ = false;
  }

  /// True when the file holds bytes and every one read of it is zero: all
  /// of a seekable file; of a pipe, those read while watched, which the
  /// search for a first frame that fails takes to its end. Throws
  /// e_read_failure when a read of a seekable file fails.
  bool only_zeros(const std::string& name) const {
    if (!source_.seekable()) return pipe_zeros_ && source_.stream_size() > 0;
    const std::streamoff size = source_.file_size();
    if (size <= 0) return false;
    std::vector<char> chunk(std::size_t{1} << 16);
    std::streamoff at = 0;
    for (;;) {
      const ssize_t n = source_.read_at(at, chunk.data(), chunk.size());
      if (n < 0) throw e_read_failure("Failed to read from input file " + name);
      if (n == 0) break;
      if (!only_zero_bytes(reinterpret_cast<const unsigned char*>(chunk.data()), static_cast<std::size_t>(n)))
        return false;
      at += n;
    }
    // Fewer bytes than the file holds when the end was cut off, where a
    // tag was found.
    return at == size;
  }

 private:
  tallow::file::read_buffer& source_;
  bool watching_ = false;
  bool pipe_zeros_ = false;
};

// What the file holds instead of MPEG audio, said in the second line of the
// error: from the first bytes of the audio (head), or of the whole file
// when it is empty or all zeros; "" when neither makes it plain.
std::string no_frame_note(const std::string& name, const tallow::file::read_buffer& source, const zero_watch& zeros,
                          const unsigned char* head, std::size_t head_size) {
  if (source.stream_size() == 0) return empty_file_note;
  std::string kind = file_kind_note(head, head_size);
  if (kind.empty() && only_zero_bytes(head, head_size) && zeros.only_zeros(name)) kind = zero_file_note;
  return kind;
}

}  // namespace

stream::stream(const std::string& file_name) : file_(file_name) {}

stream::stream(const std::string& name, tallow::file::in_memory_t, std::string bytes)
    : file_(name, tallow::file::in_memory, std::move(bytes)) {}

stream::~stream() { file_.close(); }

void stream::follow_pipe(tallow::file::read_buffer::pipe_bytes_handler handler) {
  file_.buffer().follow_pipe_bytes(std::move(handler));
}

bool stream::seekable() { return file_.buffer().seekable(); }

ssize_t stream::read_at(std::streamoff offset, char* into, std::size_t count) {
  return file_.buffer().read_at(offset, into, count);
}

stream::byte_range stream::audio_bytes() const {
  if (frames.empty()) return {};
  const frame last = frames.back();
  const std::int64_t data_end = file_.data_end();
  const std::int32_t length = last.length();
  const std::int64_t end = length > 4 ? std::min<std::int64_t>(last.position + length, data_end) : data_end;
  return {frames.front().position, std::max<std::int64_t>(end, frames.front().position)};
}

const bitrate_histogram& stream::histogram() const {
  if (!histogram_.computed) histogram_.count(frames, vbr.header.has_value(), later_header_frames);
  return histogram_;
}

// Inlined into the frame loop, where it runs once per frame.
template <class Accept>
[[gnu::always_inline]] inline void stream::find_next_frame(Accept accept) {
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
    if (accept(static_cast<unsigned char>(next))) {
      if (buf.sungetc() == traits::eof()) file_.seekg(-1, std::ios::cur);
      return;
    }
  }
  throw e_no_frame("Couldn't find next frame.");
}

// The tags at the end of the file (ID3v1, APEv2, Lyrics3v2) are no audio,
// and their text or pictures could hold bytes that read as frame headers:
// the audio ends where the first of them begins. A file's are found from
// its last bytes before the scan, the items of a longer APE tag read where
// they lie; a pipe's when the read-ahead reaches its end, before the scan
// gets there. By then the scan has passed the start of an APE tag longer
// than the read-ahead, whose items are gone: the frames it took there judge
// it instead.
void stream::hide_trailing_tags() {
  const std::streamoff size = file_.file_size();
  if (size < 0) {
    file_.buffer().look_ahead_in_pipes(trailing_tag_window, [this](const char* tail, std::size_t n,
                                                                   std::streamoff total) {
      tail_tags = find_trailing_tags({reinterpret_cast<const unsigned char*>(tail), n},
                                     static_cast<std::uint64_t>(total));
      if (!tail_tags.tags.empty() && !tail_tags.tags.front().items_checked &&
          frames_run_into(static_cast<std::streamoff>(tail_tags.tags.front().position))) {
        const tail_tag& no_tag = tail_tags.tags.front();
        tail_tags.audio_end = no_tag.position + no_tag.size;
        tail_tags.tags.erase(tail_tags.tags.begin());
      }
      return static_cast<std::streamoff>(tail_tags.audio_end);
    });
    return;
  }
  const std::streamoff window = std::min<std::streamoff>(size, trailing_tag_window);
  std::string tail(static_cast<std::size_t>(window), '\0');
  file_.seekg(size - window);
  file_.read(tail.data(), window);
  tail.resize(static_cast<std::size_t>(file_.gcount()));
  file_.clear();
  const auto read_file = [this](std::uint64_t position, std::size_t count, unsigned char* into) {
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(position));
    file_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
    const bool whole = file_.gcount() == static_cast<std::streamsize>(count);
    file_.clear();
    return whole;
  };
  tail_tags = find_trailing_tags({reinterpret_cast<const unsigned char*>(tail.data()), tail.size()},
                                 static_cast<std::uint64_t>(size), read_file);
  if (tail_tags.audio_end < static_cast<std::uint64_t>(size))
    file_.limit_to(static_cast<std::streamoff>(tail_tags.audio_end));
}

// True when the frames taken so far run on to `position` and past it
// without a break: the first of them at or after it begins where the frame
// before it ends. The bytes of a tag that begins there would have broken
// the run.
bool stream::frames_run_into(std::streamoff position) const {
  std::streamoff expected = -1;
  for (const frame& f : frames) {
    if (f.position >= position) return f.position == expected;
    const std::int32_t length = f.length();
    expected = length > 4 ? f.position + length : -1;
  }
  return false;
}

// True when the sync at `at` is followed by two more frames of its kind, or
// by fewer and then the end of the audio as `end` allows: right where a
// frame ends (a first frame), anywhere (frames of the stream after junk,
// the last of them cut short), or not at all (a stream of another kind,
// which three frames in a row must show). Each frame may be followed by up
// to max_junk_after_frame bytes of junk before the next, as a wrong padding
// bit leaves them. A free-format header is followed by one of its kind
// instead (see free_format_follows); any other header without a usable
// length has no end.
bool stream::frames_follow(std::streamoff at, end_rule end) {
  std::array<unsigned char, 4> first{};
  file_.clear();
  file_.seekg(at);
  file_.read(reinterpret_cast<char*>(first.data()), first.size());
  if (file_.gcount() != 4) return false;
  frame f;
  decode_header(first, f);
  if (f.bitrate == 0) return free_format_follows(at, f);
  std::streamoff next = at + f.length();
  if (next == at) return false;
  for (int frames = 0; frames < 2; ++frames) {
    // The byte before tells the end of the file from a place past it.
    std::array<unsigned char, 5 + max_junk_after_frame> bytes{};
    file_.clear();
    file_.seekg(next - 1);
    file_.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    const std::streamsize got = file_.gcount();
    if (end == end_rule::at_frame_end && got == 1) return true;
    if (end == end_rule::anywhere && got < 5) return true;
    int junk = 0;
    std::array<unsigned char, 4> header{};
    for (; junk <= max_junk_after_frame && got >= 5 + junk; ++junk) {
      header = {bytes[1 + junk], bytes[2 + junk], bytes[3 + junk], bytes[4 + junk]};
      if (continues_stream(first, header)) break;
    }
    // The end may come in the junk after the last frame too.
    if (junk > max_junk_after_frame || got < 5 + junk)
      return end == end_rule::anywhere && got < 5 + max_junk_after_frame;
    decode_header(header, f);
    next += junk + f.length();
  }
  return true;
}

// True when a second free-format header of the kind of f, the one at `at`
// (its version, layer and sampling rate), begins as far after it as a free-format
// frame can reach: from the length of a frame of its row's lowest bitrate
// to twice that of one of its highest, which the free bitrates of encoders
// stay within. Three stray bytes FF FB 00 read as a free-format header; a
// stream of such frames shows its next header at the distance its bitrate
// gives.
bool stream::free_format_follows(std::streamoff at, const frame& f) {
  namespace layout = header_layout;
  if (f.bitrate != 0 || f.sampling_rate == 0 || f.layer == 0) return false;
  const unsigned codes = layout::get(f.header, layout::version_bits) << 2 | layout::get(f.header, layout::layer_bits);
  frame shortest = f;
  shortest.padding = 0;
  shortest.bitrate = layout::bitrate_by_codes[codes << 4 | 1];
  frame longest = f;
  longest.padding = 1;
  longest.bitrate = layout::bitrate_by_codes[codes << 4 | 14];
  const std::streamoff nearest = shortest.length();
  const std::streamoff farthest = 2 * std::streamoff{longest.length()};

  std::vector<unsigned char> bytes(static_cast<std::size_t>(farthest - nearest + 4));
  file_.clear();
  file_.seekg(at + nearest);
  file_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto got = static_cast<std::size_t>(file_.gcount());
  file_.clear();
  constexpr std::uint32_t free_kind_mask = kind_mask | layout::bits_of(layout::bitrate_bits);
  const std::uint32_t wanted = f.header & free_kind_mask;
  for (std::size_t i = 0; i + 4 <= got; ++i) {
    if (bytes[i] != 0xFF) continue;
    const std::uint32_t word = std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 |
                               std::uint32_t{bytes[i + 2]} << 8 | bytes[i + 3];
    if ((word & free_kind_mask) == wanted) return true;
  }
  return false;
}

// Leaves the file at the first frame from the current position on: a sync
// right there, or the first one further on that frames_follow confirms, so
// that sync-like bytes in junk or in a file that is not MPEG audio are not
// taken for frames.
void stream::find_first_frame() {
  const std::streamoff from = file_.tellg();
  for (;;) {
    find_next_frame(any_frame_sync);
    const std::streamoff at = file_.tellg();
    if ((at == from && usable_header_at(at)) || frames_follow(at, end_rule::at_frame_end)) {
      file_.clear();
      file_.seekg(at);
      return;
    }
    file_.clear();
    file_.seekg(at + 1);
  }
}

// True when the header at `at` has a bitrate and a sampling rate, so that
// a file may begin with it without the frames after it confirming it; also
// when the file ends inside it, whose reading then reports the cut header.
bool stream::usable_header_at(std::streamoff at) {
  std::array<unsigned char, 3> head{};
  file_.clear();
  file_.seekg(at);
  file_.read(reinterpret_cast<char*>(head.data()), head.size());
  const bool usable = file_.gcount() < 3 || has_usable_rates(head[2]);
  file_.clear();
  file_.seekg(at);
  return usable;
}

// Keeps the first bytes of the audio, from the current position, to say
// what the file is when it holds no frame; the position is left as it was.
void stream::keep_audio_head() {
  const std::streamoff at = file_.tellg();
  file_.read(reinterpret_cast<char*>(audio_head_.data()), audio_head_.size());
  audio_head_size_ = static_cast<std::size_t>(file_.gcount());
  file_.clear();
  file_.seekg(at);
}

void stream::find_start() {
  file_.seekg(0);
  keep_audio_head();
  const unsigned char* head = audio_head_.data();
  const bool complete = audio_head_size_ >= 3;
  if (complete && head[0] == 'I' && head[1] == 'D' && head[2] == '3') {
    start = start_id3v2;
    return;
  }
  // A header with no bitrate or no sampling rate is no start to trust.
  if (complete && is_frame_sync(head[0], head[1]) && has_usable_rates(head[2])) {
    start = start_frame;
    return;
  }

  // Too short to hold a frame, or junk before the first frame.
  try {
    if (!complete) throw e_no_frame("Couldn't find next frame.");
    file_.seekg(0);
    find_first_frame();
  } catch (const e_read_failure& e) {
    check_reads();
    fail_as_no_mpeg_audio(e.what());
  }
  // A header at the very start whose rates are unusable, followed by
  // frames, is the first frame: no junk comes before it.
  const std::streamoff first = file_.tellg();
  if (first > 0) {
    findings.list.push_back({finding_kind::junk_at_start, 0, 1, static_cast<std::uint64_t>(first)});
    notes.push_back({scan_note::kind::finding, {}, findings.list.size() - 1});
  }
}

// A file without an ID3v2 tag in which no frame begins: not MPEG audio, and
// what it looks like instead when that is known.
void stream::fail_as_no_mpeg_audio(const std::string& why) {
  note(scan_note::kind::warning, "End of file reached without finding a frame\n\t" + why + "\n");
  e_bad_filetype unsupported;
  unsupported.set_detail(file_kind_note(audio_head_.data(), audio_head_size_));
  throw unsupported;
}

// A failed read looks like the end of the file to every step of the scan;
// it is told apart here, so that a damaged disk is not reported as a short
// file or as one that holds no MPEG audio.
void stream::check_reads() const {
  if (file_.read_error() != 0) throw e_read_failure("Failed to read from input file " + file_.name());
}

void stream::note(scan_note::kind what, std::string text) { notes.push_back({what, std::move(text)}); }

void stream::scan(scan_progress* progress) {
  progress_ = progress;
  try {
    scan_frames();
    checks_.reset();
  } catch (const e_error&) {
    checks_.reset();
    check_reads();
    if (file_.changed_since_open()) throw e_read_failure(changed_while_read_message);
    throw;
  }
  changed_while_read = file_.changed_since_open();
}

// The first frame, its header and the VBR header it holds. A file that
// ends inside the header holds no frame: that is the file's data, not a
// failed read.
void stream::read_first_frame(frame_first& first) {
  try {
    first.read(file_);
  } catch (const e_no_frame&) {
    throw;
  } catch (const e_read_failure&) {
    check_reads();
    if (start != start_id3v2) fail_as_no_mpeg_audio("Couldn't find next frame.");
    e_no_frame cut("Couldn't find next frame.");
    cut.set_detail(file_kind_note(audio_head_.data(), audio_head_size_));
    throw cut;
  }
}

// A tag's ten-byte header, from the position on. A file that ends inside it
// has no frame after it.
void stream::read_tag_header(id3v2tag& header) {
  try {
    header.read(file_);
  } catch (const e_read_failure&) {
    check_reads();
    throw e_no_frame("Couldn't find next frame.");
  }
}

// True when the ten bytes at `at` are an ID3v2 header: "ID3", a version and
// revision that are not 0xFF, and four syncsafe size bytes (no top bit
// set). The file is left at `at`.
bool stream::id3v2_header_at(std::streamoff at) {
  std::array<unsigned char, 10> bytes{};
  file_.clear();
  file_.seekg(at);
  file_.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  const bool whole = file_.gcount() == static_cast<std::streamsize>(bytes.size());
  file_.clear();
  file_.seekg(at);
  return whole && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3' && bytes[3] != 0xFF && bytes[4] != 0xFF &&
         std::all_of(bytes.begin() + 6, bytes.end(), [](unsigned char b) { return b < 0x80; });
}

// Whether the file holds the bytes of a tag whose body begins at body, up to
// the end its header claims. A pipe's are read ahead and held, up to
// max_held_tag of them, so that the search can come back to body when the
// pipe ends first; a longer claim is taken as it stands, and a note says so
// when the pipe then ends before it. Leaves the file at body.
bool stream::claim_reaches(std::streamoff body, std::streamoff claimed_end) {
  const std::streamoff claimed = claimed_end - body;
  if (file_.file_size() >= 0) return file_.file_size() >= claimed_end;
  file_.clear();
  file_.seekg(body);
  if (claimed <= max_held_tag) return file_.buffer().hold_pipe_up_to(claimed_end) >= claimed_end;
  file_.seekg(claimed_end);
  file_.peek();
  file_.clear();
  if (file_.stream_size() < claimed_end)
    note(scan_note::kind::log, "The ID3v2 tag claims " + std::to_string(claimed) +
                                   " bytes; a pipe's tag of more than 16 MiB is skipped as claimed\n");
  file_.seekg(body);
  return true;
}

// Reads the header of the ID3v2 tag at the start of the file, and of each
// tag that begins where the one before ends; leaves the file where the
// search for the first frame begins. Returns where the last tag ends, or -1
// when its claimed size runs past the end of the file: the search then
// begins right after its header, as players search, with a note.
std::streamoff stream::read_id3v2_tags() {
  file_.clear();
  file_.seekg(0);
  read_tag_header(tag);
  std::streamoff at = 0;
  id3v2tag next;  // a later tag past those listed
  id3v2tag* current = &tag;
  for (;;) {
    const std::streamoff body = at + 10;
    // An ID3v2.4 tag may end in a ten-byte footer that its size leaves out.
    const bool footer = current->version[0] == 4 && (current->flags & 0x10) != 0;
    const std::streamoff claimed_end = body + std::streamoff{current->size} + (footer ? 10 : 0);
    if (!claim_reaches(body, claimed_end)) {
      const std::streamoff total = file_.file_size() >= 0 ? file_.file_size() : file_.stream_size();
      note(scan_note::kind::log, "The ID3v2 tag claims " + std::to_string(claimed_end - body) +
                                     " bytes, but the file ends " + std::to_string(total - body) +
                                     " bytes after its header\n");
      file_.clear();
      file_.seekg(body);
      return -1;
    }
    if (!id3v2_header_at(claimed_end)) {
      file_.clear();
      file_.seekg(claimed_end);
      return claimed_end;
    }
    // A file of nothing but tag headers makes one for each ten bytes: past
    // the first max_listed_tags they are skipped alike, but not kept.
    if (later_tags.size() < max_listed_tags) {
      later_tags.push_back({claimed_end, {}});
      current = &later_tags.back().tag;
    } else {
      current = &next;
    }
    read_tag_header(*current);
    at = claimed_end;
  }
}

void stream::scan_frames() {
  zero_watch zeros(file_.buffer());
  hide_trailing_tags();
  try {
    find_start();
  } catch (e_bad_filetype& e) {
    e.set_detail(no_frame_note(file_.name(), file_.buffer(), zeros, audio_head_.data(), audio_head_size_));
    throw;
  }
  // Where the ID3v2 tag ends: junk after it is told apart from junk at the
  // start of a file without one.
  std::streamoff tag_end = 0;
  if (start == start_id3v2) {
    tag_end = read_id3v2_tags();
    keep_audio_head();
    try {
      find_first_frame();
    } catch (e_no_frame& e) {
      check_reads();
      e.set_detail(no_frame_note(file_.name(), file_.buffer(), zeros, audio_head_.data(), audio_head_size_));
      throw;
    }
  } else if (start == start_frame) {
    file_.seekg(0);
  }
  zeros.stop();
  // A junk start has left the file at the first frame.

  auto first = std::make_unique<frame_first>(&vbr);
  read_first_frame(*first);
  if (start == start_id3v2 && tag_end >= 0 && first->position > tag_end)
    findings.list.push_back(
        {finding_kind::junk_after_id3v2, tag_end, 1, static_cast<std::uint64_t>(first->position - tag_end)});
  frames.push_back(*first);
  std::uint64_t frame_counter = 1;

  // The checks of the bytes inside the frames start with the first one.
  checks_ = std::make_unique<audio_check_runner>(file_.buffer());
  if (!checks_->keeps_heads()) {
    checks_->first_frame(first->position);
  } else if (needs_frame_checks(first->header)) {
    frame_head& head = checks_->next_head();
    start_head(*first, head);
    read_head_the_long_way(first->position, head);
    checks_->commit_head();
  }
  if (vbr.encoder && carries_audio_checksum(*vbr.encoder))
    checks_->start_stream({first->position, first->length(), *vbr.encoder, 0});

  // The second frame begins where the first one ends; searching from where
  // the VBR header reading stopped would take sync-like bytes of the first
  // frame's audio for frames. A first frame without a usable length is
  // stepped over by its header alone.
  const std::int32_t first_length = first->length();
  file_.clear();
  file_.seekg(first->position + (first_length > 0 ? first_length : 4));
  // Later frames share the first one's version, layer and sampling rate,
  // until the stream changes.
  const std::uint32_t kind = first->header;
  // Where the next frame should begin, when the one before has a length.
  std::streamoff expected = first_length > 0 ? first->position + first_length : -1;

  // Told the walk has stopped on every way out of it.
  struct progress_guard {
    scan_progress* progress;
    explicit progress_guard(scan_progress* p) : progress(p) {
      if (progress != nullptr) progress->started();
    }
    ~progress_guard() { stop(); }
    void stop() {
      if (progress != nullptr) progress->stopped();
      progress = nullptr;
    }
  } walking(progress_);
  try {
    walk_frames(kind, expected, frame_counter);
  } catch (const e_read_failure&) {
    walking.stop();
    check_reads();
    forget_frames_past_the_audio(frame_counter);
    note(scan_note::kind::log, "No more frames found after byte #" + std::to_string(frames.back().position) + "\n");
  }
  walking.stop();
  note(scan_note::kind::log, std::to_string(frame_counter) + " frames read\n");
  check_the_end();
}

// Every frame after the first, until the search or a read ends it with
// e_read_failure. Flattened into one loop: it runs once per frame of the
// file, through the read buffer, the frame decoder and the frame list.
// A frame of the stream's kind where the frame before says (or after one
// without a length) is taken at once; any other one only where the frames
// after it confirm it: after junk, a frame of the stream's kind after a
// gap, or one of another version, layer or sampling rate, where the
// stream changes and is walked as its new kind from there on.
[[gnu::flatten]] void stream::walk_frames(std::uint32_t kind, std::streamoff expected, std::uint64_t& counter) {
  tallow::file::read_buffer& buffer = file_.buffer();
  // One frame serves every read: a read sets all its fields or throws.
  frame f;
  std::array<unsigned char, 4> header{};
  // Where a frame of the stream's kind holds a Xing tag, by mono and by
  // protection bit; 0 for other layers than III.
  std::size_t xing_place[2][2]{};
  namespace layout = header_layout;
  const auto place_xing_tags = [&] {
    const std::uint32_t others = kind & ~(layout::bits_of(layout::channel_bits) | layout::bits_of(layout::protection_bits));
    for (std::uint32_t mono = 0; mono < 2; ++mono)
      for (std::uint32_t no_crc = 0; no_crc < 2; ++no_crc)
        xing_place[mono][no_crc] = xing_tag_offset(others | layout::in_place(layout::channel_bits, mono * layout::mono_mode) |
                                                   layout::in_place(layout::protection_bits, no_crc));
  };
  place_xing_tags();
  const bool keep_heads = checks_->keeps_heads();
  for (;;) {
    // Any sync-like pair stops the search (111xxxxx); one that is no frame
    // sync, of a reserved version or layer, is no frame of the stream's kind
    // and is turned away with the others below.
    constexpr auto sync_part = static_cast<unsigned char>(layout::sync_bits >> 16);
    find_next_frame([](unsigned char b1) { return (b1 & sync_part) == sync_part; });
    if (buffer.take(reinterpret_cast<char*>(header.data()), 4) != 4) {
      file_.setstate(std::ios::eofbit | std::ios::failbit);
      throw e_read_failure();
    }
    decode_header(header, f);
    f.position = buffer.tell() - 4;
    if ((f.header & kind_mask) != (kind & kind_mask) || f.position != expected) {
      if (!off_the_path(f.position, f.header, expected, kind)) {
        file_.clear();
        file_.seekg(f.position + 1);
        continue;
      }
      if (f.position != expected) checks_->jump(frames.back().position, f.position);
      place_xing_tags();
    }
    const std::int32_t length = f.length();
    // A frame that is checked (one with a CRC, or of Layer III) is told
    // to the checks by its head; in a large file the checks find the
    // frames themselves, told only where one does not follow the other.
    if (keep_heads && needs_frame_checks(f.header)) {
      keep_head(f, checks_->next_head());
      checks_->commit_head();
    }
    // A Xing or Info frame where another file of the same kind begins (two
    // files joined) carries no audio either. Its tag stands right after the
    // side information; one compare of four bytes a frame tells. The
    // channel mode (byte 3) and protection bit (byte 1) are taken from the
    // bytes the loop holds.
    constexpr auto mono = static_cast<unsigned char>(layout::in_place(layout::channel_bits, layout::mono_mode));
    constexpr auto no_crc = static_cast<unsigned char>(layout::bits_of(layout::protection_bits) >> 16);
    const bool protected_frame = (header[1] & no_crc) == 0;
    const std::size_t tag_at = xing_place[(header[3] & mono) == mono][!protected_frame];
    if (tag_at != 0) {
      const char* after_header = buffer.look(tag_at);
      if (after_header != nullptr ? xing_tag_stands(after_header, tag_at, protected_frame)
                                  : xing_tag_stands_the_long_way(f.position, tag_at, protected_frame))
        note_later_header(f);
    }
    // Frames without a usable length are stepped over by their header
    // alone; the search goes on right after it. A free-format header where
    // a frame of a stream that is not free format should begin is taken
    // only when a second one follows it, as one after junk is.
    if (length > 4) {
      if (!buffer.skip(length - 4)) file_.setstate(std::ios::failbit);
      expected = f.position + length;
    } else {
      if (f.bitrate == 0 && f.position == expected && layout::get(kind, layout::bitrate_bits) != 0 &&
          !free_frame_stands(f))
        continue;
      expected = -1;
    }
    frames.push_back(f);
    ++counter;
    static_assert(audio_check_runner::frames_per_run % scan_progress::progress_step == 0);
    if (counter % scan_progress::progress_step == 0) {
      if (progress_ != nullptr) progress_->advanced();
      if (counter % audio_check_runner::frames_per_run == 0) checks_->frames_reach(f.position);
    }
  }
}

// Whether the header at `at`, which is not a frame of the stream's kind
// where the frame before ends, is to be taken as a frame. One of the
// stream's version and layer is, after a frame without a length; so is one
// with the reserved rate where a frame should be, a bad header of the
// stream. Any other one, found after junk or of another kind, only where
// the frames after it confirm it; taking it notes the gap before it and,
// for another kind, the change of the stream to it. Leaves the file after
// the header. Out of the frame loop, which it would slow.
[[gnu::noinline]] bool stream::off_the_path(std::streamoff at, std::uint32_t header, std::streamoff expected,
                                            std::uint32_t& kind) {
  if (!is_frame_sync(static_cast<unsigned char>(header >> 24), static_cast<unsigned char>(header >> 16))) return false;
  const bool own_kind = of_stream_kind(header, kind);
  // After a frame without a length a header of the stream's kind is taken
  // where it stands, but in a free-format stream not one of a bitrate of
  // the table: the main data of its frames, whose ends no header tells, may
  // hold bytes that read as one. (A free-format header, or one of the bad
  // bitrate index, is taken as before.)
  namespace layout = header_layout;
  const bool free_stream = layout::get(kind, layout::bitrate_bits) == 0;
  const unsigned bitrate_index = layout::get(header, layout::bitrate_bits);
  const bool of_table_bitrate = bitrate_index != 0 && bitrate_index != layout::bad_bitrate_index;
  if (own_kind && (at == expected || (expected < 0 && !(free_stream && of_table_bitrate)))) return true;
  if (!frames_follow(at, own_kind ? end_rule::anywhere : end_rule::never)) return false;
  if (!own_kind) {
    note_stream_change(at, kind, header);
    kind = header;
  }
  if (expected >= 0 && at != expected) note_gap(expected, at - expected);
  file_.clear();
  file_.seekg(at + 4);
  return true;
}

// Whether the free-format header f, in a stream that is not free format,
// is a frame: only when a second one follows it. Leaves the file
// after the header when it is, else one byte after its start, where the
// search goes on; drops the header frame its bytes were taken for, and
// the head kept of it.
[[gnu::noinline]] bool stream::free_frame_stands(const frame& f) {
  const std::streamoff at = f.position;
  const bool stands = free_format_follows(at, f);
  file_.clear();
  file_.seekg(at + (stands ? 4 : 1));
  if (!stands && !later_headers.empty() && later_headers.back().position == at) drop_last_later_header();
  if (!stands && checks_->keeps_heads() && needs_frame_checks(f.header)) checks_->drop_last_head();
  return stands;
}

// Keeps the head of frame f, whose header the walk has just taken: from
// the buffer, or the long way where it runs past it (the file is left where
// it stood); fewer bytes where the data ends.
void stream::keep_head(const frame& f, frame_head& head) {
  start_head(f, head);
  constexpr std::size_t after_header = frame_head_bytes - 4;
  if (const char* bytes = file_.buffer().look(after_header)) {
    // Two copies of fixed sizes, the second overlapping the first, which
    // the compiler makes a few moves of registers.
    static_assert(after_header > 32 && after_header <= 48);
    std::memcpy(head.bytes.data() + 4, bytes, 32);
    std::memcpy(head.bytes.data() + frame_head_bytes - 16, bytes + after_header - 16, 16);
    head.size = frame_head_bytes;
    return;
  }
  read_head_the_long_way(f.position, head);
}

// The head's place and header bytes, from the frame's header.
void stream::start_head(const frame& f, frame_head& head) {
  head.position = f.position;
  const std::uint32_t header = __builtin_bswap32(f.header);  // the bytes in file order on a little-endian machine
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) std::memcpy(head.bytes.data(), &header, 4);
  else std::memcpy(head.bytes.data(), &f.header, 4);
}

// The bytes after the header, read the long way: out of the frame loop,
// where it comes once a buffer's worth of frames.
[[gnu::noinline]] void stream::read_head_the_long_way(std::streamoff at, frame_head& head) {
  const std::streamoff back = file_.tellg();
  file_.clear();
  file_.seekg(at + 4);
  file_.read(reinterpret_cast<char*>(head.bytes.data() + 4), frame_head_bytes - 4);
  head.size = static_cast<std::uint8_t>(4 + file_.gcount());
  std::fill(head.bytes.begin() + head.size, head.bytes.end(), 0);
  file_.clear();
  file_.seekg(back);
}

// Whether a Xing or Info tag stands tag_at bytes into the frame whose
// header ends at after_header. LAME writes the tag of a frame with a CRC
// where it would stand without one, two bytes early: both places are
// looked at then.
bool stream::xing_tag_stands(const char* after_header, std::size_t tag_at, bool protected_frame) {
  const char* tag = after_header + (tag_at - 4);
  return is_xing_or_info(tag) || (protected_frame && is_xing_or_info(tag - 2));
}

// The same for a frame whose bytes run past the buffer: out of the frame
// loop, where it comes once a buffer's worth of frames.
[[gnu::noinline]] bool stream::xing_tag_stands_the_long_way(std::streamoff at, std::size_t tag_at,
                                                            bool protected_frame) {
  frame_head head;
  read_head_the_long_way(at, head);
  static_assert(frame_head_bytes >= 4 + 2 + 32 + 4, "a head holds the tag of every Layer III frame");
  return tag_at + 4 <= head.size &&
         xing_tag_stands(reinterpret_cast<const char*>(head.bytes.data() + 4), tag_at, protected_frame);
}

// A header frame where a stream starts again: its VBR header and encoder
// tag are read as the first frame's are, and the file goes back to just
// after its header.
[[gnu::noinline]] void stream::note_later_header(const frame& f) {
  later_header_frames.push_back(f.header);
  later_stream_header later{f.position, {}};
  later.length = f.length();
  const frame before = frames.back();
  later.previous_end = std::min(before.position + std::max<std::int32_t>(before.length(), 4), f.position);
  const std::streamoff back = file_.tellg();
  file_.clear();
  file_.seekg(f.position);
  if (file_) {
    try {
      frame_first header(&later.vbr);
      header.read(file_);
    } catch (const e_read_failure&) {
      // A frame cut by the end of the file: what it holds is unknown.
      later.vbr = {};
    }
  }
  later_headers.push_back(later);
  if (later.vbr.encoder && carries_audio_checksum(*later.vbr.encoder))
    checks_->add_stream({later.position, later.length, *later.vbr.encoder, 0});
  file_.clear();
  file_.seekg(back);
}

void stream::drop_last_later_header() {
  later_header_frames.pop_back();
  later_headers.pop_back();
}

// A stream of another kind begins at `at`: two files joined, say.
[[gnu::noinline]] void stream::note_stream_change(std::streamoff at, std::uint32_t from, std::uint32_t to) {
  ++tally_.stream_change_count;
  if (tally_.stream_changes.size() < findings::max_listed) tally_.stream_changes.push_back({at, from, to});
}

[[gnu::noinline]] void stream::note_gap(std::streamoff position, std::streamoff bytes) {
  ++tally_.gap_count;
  tally_.gap_bytes += static_cast<std::uint64_t>(bytes);
  if (tally_.gaps.size() < findings::max_listed) tally_.gaps.push_back({position, static_cast<std::uint64_t>(bytes)});
}

// A pipe's tags at the end are known only when its read-ahead reaches the
// end; a tag longer than the read-ahead has been scanned by then, and bytes
// in it that read as frames were taken. Frames that begin where the audio
// has ended are dropped here, with the gaps and stream changes noted on the
// way to them: the walk over the frames finds them again as the scan did.
void stream::forget_frames_past_the_audio(std::uint64_t& counter) {
  const std::streamoff audio_end = file_.data_end();
  if (frames.size() < 2 || frames.back().position < audio_end) return;
  std::size_t kept = 0;
  std::uint64_t gaps = 0;
  std::uint64_t gap_bytes = 0;
  std::uint64_t changes = 0;
  std::uint32_t kind = frames.front().header;
  std::streamoff expected = -1;
  for (const frame& f : frames) {
    const bool change = !of_stream_kind(f.header, kind);
    if (change) kind = f.header;
    if (f.position < audio_end) {
      ++kept;
    } else {
      changes += change;
      if (expected >= 0 && f.position != expected) {
        ++gaps;
        gap_bytes += static_cast<std::uint64_t>(f.position - expected);
      }
    }
    const std::int32_t length = f.length();
    expected = length > 4 ? f.position + length : -1;
  }
  tally_.gap_count -= gaps;
  tally_.gap_bytes -= gap_bytes;
  while (!tally_.gaps.empty() &&
         tally_.gaps.back().position + static_cast<std::streamoff>(tally_.gaps.back().bytes) >= audio_end)
    tally_.gaps.pop_back();
  tally_.stream_change_count -= changes;
  while (!tally_.stream_changes.empty() && tally_.stream_changes.back().position >= audio_end)
    tally_.stream_changes.pop_back();
  while (!later_headers.empty() && later_headers.back().position >= audio_end) drop_last_later_header();
  counter -= frames.size() - kept;
  frames.truncate(kept);
}

// The last frame and the VBR header's counts, against the end of the file;
// the headers without a bitrate or a sampling rate. Then every finding of
// the walk is listed, in report order, and told after the closing lines.
void stream::check_the_end() {
  // By version, layer, protection, bitrate index and rate index
  // (vvllpbbbbrr).
  const auto& tally = frames.header_tally();
  namespace layout = header_layout;
  std::uint64_t bad_headers = 0;
  for (std::size_t i = 0; i < tally.size(); ++i) {
    const std::uint32_t kind = frame_list::header_of_tally_index(i);
    if (layout::get(kind, layout::bitrate_bits) == layout::bad_bitrate_index ||
        layout::get(kind, layout::rate_bits) == layout::reserved_rate_index)
      bad_headers += tally[i];
  }
  std::streamoff first_bad_header = 0;
  if (bad_headers > 0)
    for (const frame& f : frames)
      if (!has_usable_rates(static_cast<unsigned char>(f.header >> 8))) {
        first_bad_header = f.position;
        break;
      }

  const auto add = [this](finding_kind kind, std::streamoff position, std::uint64_t count, std::uint64_t bytes,
                          std::uint64_t expected = 0, std::uint64_t found = 0) {
    findings.list.push_back({kind, position, count, bytes, expected, found});
  };
  if (tally_.gap_count > 0) {
    add(finding_kind::gaps, tally_.gaps.front().position, tally_.gap_count, tally_.gap_bytes);
    findings.gap_places = tally_.gaps;
  }
  if (bad_headers > 0) add(finding_kind::bad_headers, first_bad_header, bad_headers, 0);
  for (const walk_tally::stream_change& change : tally_.stream_changes)
    add(finding_kind::stream_change, change.position, 1, 0, change.from, change.to);
  findings.unlisted_stream_changes = tally_.stream_change_count - tally_.stream_changes.size();

  const std::streamoff data_end = file_.data_end();
  const frame last = frames.back();
  const std::int32_t length = last.length();
  if (length > 0 && last.position + length > data_end)
    add(finding_kind::last_frame_cut, last.position, 1, static_cast<std::uint64_t>(last.position + length - data_end));
  // The header frame's first byte to the end of the last frame. A last
  // frame in free format, which no header after it measures, is as long as
  // the one before it (a padding slot either way).
  std::streamoff last_length = std::max<std::int32_t>(length, 4);
  if (length == 0 && last.bitrate == 0) {
    const std::streamoff before = free_frame_length_before_last();
    const std::streamoff slot = last.layer == 3 ? 4 : 1;  // Layer I pads by four bytes
    const std::streamoff rest = data_end - last.position;
    if (before > 4 && rest >= before - slot && rest <= before + slot) last_length = rest;
  }
  const std::streamoff last_end = std::min(last.position + last_length, data_end);
  if (last_end < data_end) add(finding_kind::junk_after_frames, last_end, 1, static_cast<std::uint64_t>(data_end - last_end));
  judge_streams(last_end);
  check_audio(last_end);
  // Whether the file is CBR is told from its frames, once they are known.
  if (!vbr.is_vbr && bitrates_used() <= 1) note(scan_note::kind::warning, cbr_warning);
  // Junk before the first frame of a file without a tag was told when found.
  for (std::size_t i = 0; i < findings.list.size(); ++i)
    if (findings.list[i].kind != finding_kind::junk_at_start) notes.push_back({scan_note::kind::finding, {}, i});
}

// How many bitrates the audio frames use (the header frames left out):
// free format counts as one, the bad bitrate index as none.
std::size_t stream::bitrates_used() const {
  std::size_t used = 0;
  for (const auto& [kbps, count] : histogram().counts) used += kbps >= 0 && count > 0;
  return used;
}

// Each stream of the file (the first, and one for each later header frame:
// files joined) against its own header frame: where a later one starts,
// at what time, and whether the counts of its VBR header are those of the
// stream, up to the frame before the next stream's header frame. Then a
// file whose frames use several bitrates but that has no VBR header.
void stream::judge_streams(std::streamoff last_end) {
  const std::size_t streams = 1 + later_headers.size();
  const std::streamoff data_end = file_.data_end();
  // The audio frames of each stream, and the playing time of those before
  // each stream, as the chart's frames add it up (no bad bitrate, no header
  // frame): a walk over the frames, for files joined alone.
  std::vector<std::uint64_t> audio_frames(streams, 0);
  std::vector<double> seconds_before(streams, 0);
  if (streams == 1) {
    audio_frames[0] = frames.size() - 1;
  } else {
    std::size_t at = 0;
    double played = 0;
    bool first = true;
    for (const frame& f : frames) {
      bool header_frame = first && vbr.header.has_value();
      if (!first && at + 1 < streams && f.position == later_headers[at].position) {
        header_frame = true;
        seconds_before[++at] = played;
      }
      first = false;
      if (header_frame) continue;
      ++audio_frames[at];
      if (f.bitrate >= 0) played += frame_seconds(f);
    }
  }
  for (std::size_t i = 1; i < streams; ++i)
    findings.list.push_back({finding_kind::stream_joined, later_headers[i - 1].position, 1, 0, i + 1,
                             static_cast<std::uint64_t>(std::llround(seconds_before[i] * 1000))});

  // Encoders count the frames after the header frame, or those and the
  // header frame too; the bytes from the header frame on, or the whole
  // file's (from the end of the stream before, when files are joined, to
  // the end of the next one or of the file). Either way is a header that
  // agrees with the file.
  for (std::size_t i = 0; i < streams; ++i) {
    const vbr_info& header = i == 0 ? vbr : later_headers[i - 1].vbr;
    if (!header.header) continue;
    const std::streamoff header_at = i == 0 ? frames.front().position : later_headers[i - 1].position;
    const bool last = i + 1 == streams;
    const std::streamoff end = last ? last_end : std::min<std::streamoff>(later_headers[i].previous_end, data_end);
    const std::streamoff part_start = i == 0 ? 0 : later_headers[i - 1].previous_end;
    const std::streamoff part_end = last ? file_.stream_size() : end;
    const auto stream_bytes = static_cast<std::uint64_t>(std::max<std::streamoff>(end - header_at, 0));
    const std::uint64_t counted = audio_frames[i];
    if (header.has_frame_count && header.frame_count != counted && header.frame_count != counted + 1)
      findings.list.push_back({finding_kind::vbr_frame_count, header_at, 1, 0, header.frame_count, counted});
    if (header.has_byte_count && header.byte_count != stream_bytes &&
        static_cast<std::streamoff>(header.byte_count) != part_end - part_start)
      findings.list.push_back({finding_kind::vbr_byte_count, header_at, 1, 0, header.byte_count, stream_bytes});
  }

  if (vbr.header) return;
  const std::size_t used = bitrates_used();
  if (used <= 1) return;
  std::int16_t lowest = -1;
  std::int16_t highest = -1;
  for (const auto& [kbps, count] : histogram().counts) {
    if (kbps < 0 || count == 0) continue;
    if (lowest < 0) lowest = kbps;
    highest = kbps;
  }
  finding none{finding_kind::no_vbr_header, frames.front().position, 1, 0, static_cast<std::uint64_t>(lowest),
               static_cast<std::uint64_t>(highest)};
  none.bitrates = used;
  findings.list.push_back(none);
}

// The distance from the frame before the last to the last, where both are
// free format (of no bitrate index) and the one follows the other; 0
// otherwise. A walk over the list, for the last frame of a free-format
// stream alone.
std::streamoff stream::free_frame_length_before_last() const {
  if (frames.size() < 2) return 0;
  frame before;
  std::size_t seen = 0;
  const std::size_t last = frames.size() - 1;
  for (const frame& f : frames) {
    if (seen++ == last) break;
    before = f;
  }
  const frame final_frame = frames.back();
  if (before.bitrate != 0 || (before.header & kind_mask) != (final_frame.header & kind_mask)) return 0;
  return final_frame.position - before.position;
}

// The checks of the bytes inside the frames, as the runner ends them: each
// tagged stream's audio CRC, from its header frame to the end of its last
// frame (the frame before the next stream's header frame, or the last one),
// the frames' CRCs and side information; their findings follow the others.
void stream::check_audio(std::streamoff last_end) {
  std::vector<tagged_stream> tagged;
  const std::streamoff data_end = file_.data_end();
  const auto end_of_stream = [&](std::size_t later) {  // ends before later_headers[later]
    return later < later_headers.size() ? std::min<std::streamoff>(later_headers[later].previous_end, data_end) : last_end;
  };
  if (vbr.encoder && carries_audio_checksum(*vbr.encoder))
    tagged.push_back({frames.front().position, frames.front().length(), *vbr.encoder, end_of_stream(0)});
  for (std::size_t i = 0; i < later_headers.size(); ++i) {
    const later_stream_header& later = later_headers[i];
    if (later.vbr.encoder && carries_audio_checksum(*later.vbr.encoder))
      tagged.push_back({later.position, later.length, *later.vbr.encoder, end_of_stream(i + 1)});
  }
  try {
    checks = checks_->finish(data_end, frames.back().position, tagged);
  } catch (const e_read_failure&) {
    throw e_read_failure("Failed to read from input file " + file_.name());
  }

  for (const audio_checksum& sum : checks.checksums) {
    if (!sum.checked) continue;
    if (sum.found_length != sum.expected_length)
      findings.list.push_back({finding_kind::audio_length, sum.position, 1, 0, sum.expected_length, sum.found_length});
    else if (sum.found_crc && *sum.found_crc != sum.expected_crc)
      findings.list.push_back(
          {finding_kind::audio_checksum, sum.position, 1, sum.found_length, sum.expected_crc, *sum.found_crc});
  }
  for (const auto& [kind, tally] : {std::pair{finding_kind::frame_crc, checks.frame_crc},
                                    std::pair{finding_kind::side_information, checks.side_information}})
    if (tally.failed > 0) findings.list.push_back({kind, tally.first_position, tally.failed, 0});
}

}  // namespace ratescope::mp3
