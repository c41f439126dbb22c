// The decoding module: decodes MPEG audio of every version and layer with
// libmpg123, fed the stream's bytes as the program reads them, and hands
// each frame's samples to the consumers asked for (the loudness meter, the
// spectrum).
// Built as ratescope-decode.so and opened with dlopen only when a run
// decodes, so that a run that does not never loads libmpg123 or
// libebur128. Only the entry points are exported.
//
// Threads: each decoder has a libmpg123 handle and consumers of its own,
// so that a collection's workers decode files at once.
#include <mpg123.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "decoding/decode_block.h"
#include "decoding/decode_loudness.h"
#include "decoding/decode_module.h"
#include "decoding/decode_spectrum.h"

#define RS_EXPORT extern "C" __attribute__((visibility("default")))

namespace ratescope::decoding {

const float* decoded_block::mono() const {
  if (channels_ == 1) return interleaved_;
  if (!mixed_) {
    mix_.resize(frames_);
    const float share = 1.0f / static_cast<float>(channels_);
    for (std::size_t i = 0; i < frames_; ++i) {
      float sum = 0;
      for (int c = 0; c < channels_; ++c) sum += interleaved_[i * static_cast<std::size_t>(channels_) + c];
      mix_[i] = sum * share;
    }
    mixed_ = true;
  }
  return mix_.data();
}

namespace {

// A failure to report: the message goes to the caller's buffer, the status
// to the caller.
struct decode_error {
  const char* message;
  rs_decode_status status = rs_decode_failed;
};

void report(const char* message, char* error, std::size_t error_size) {
  if (error == nullptr || error_size == 0) return;
  std::snprintf(error, error_size, "%s", message);
}

// libmpg123 before 1.27 must be initialised once for the process; later
// ones do nothing here.
void initialise_library() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

// After this many errors in a row without a frame decoded, the decoder
// waits for more bytes: a call that fails again and again would not end.
constexpr int errors_before_more_bytes = 8;

}  // namespace

}  // namespace ratescope::decoding

struct rs_decoder {
  mpg123_handle* handle = nullptr;
  std::unique_ptr<ratescope::decoding::loudness_meter> loudness;
  std::unique_ptr<ratescope::decoding::spectrum_meter> spectrum;
  // Every consumer of the blocks, in order; a new measure adds itself here.
  std::vector<ratescope::decoding::sample_consumer*> consumers;
  std::vector<float> mix;  // the mono mix of the current block
  rs_decode_result result{};
  long rate = 0;
  int channels = 0;
  std::int64_t last_end = -1;  // where the last decoded frame ends in the stream
  // A segment's frames kept, by where they start in the bytes fed, and
  // where its samples lie in the whole stream (see rs_decode_settings).
  std::uint64_t keep_from = 0;
  std::uint64_t keep_to = 0;
  std::uint64_t first_sample = 0;
  std::uint64_t sample_limit = 0;
  bool counting = true;  // errors count: past the pre-roll, not yet past the segment
  bool ended = false;    // a frame past the segment was decoded

  ~rs_decoder() {
    if (handle != nullptr) mpg123_delete(handle);
  }
};

namespace ratescope::decoding {

namespace {

void check_handle(mpg123_handle* handle, int status) {
  if (status == MPG123_OK) return;
  if (handle != nullptr && mpg123_errcode(handle) == MPG123_OUT_OF_MEM) throw decode_error{"Out of memory", rs_decode_out_of_memory};
  throw decode_error{handle != nullptr ? mpg123_strerror(handle) : mpg123_plain_strerror(status)};
}

void open_handle(rs_decoder& decoder) {
  int status = MPG123_OK;
  decoder.handle = mpg123_new(nullptr, &status);
  if (decoder.handle == nullptr) throw decode_error{mpg123_plain_strerror(status)};
  mpg123_handle* const h = decoder.handle;
  // Nothing of the library's may reach the terminal, whatever the stream.
  check_handle(h, mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0));
  // Junk of any length between frames is passed over, not the end.
  check_handle(h, mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0));
  // Samples as 32-bit floats at the stream's own rate and channels.
  check_handle(h, mpg123_format_none(h));
  const long* rates = nullptr;
  std::size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (std::size_t i = 0; i < rate_count; ++i)
    check_handle(h, mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32));
  check_handle(h, mpg123_open_feed(h));
}

// Hands a decoded frame's samples to the consumers, and tells a frame
// found past where the one before ended: the decoder lost the frames there.
void take_frame(rs_decoder& decoder, const unsigned char* audio, std::size_t bytes) {
  mpg123_frameinfo2 info{};
  bool kept = decoder.counting && !decoder.ended;
  if (mpg123_info2(decoder.handle, &info) == MPG123_OK) {
    const auto position = static_cast<std::int64_t>(mpg123_framepos(decoder.handle));
    if (position >= 0) {
      const auto at = static_cast<std::uint64_t>(position);
      kept = at >= decoder.keep_from && (decoder.keep_to == 0 || at < decoder.keep_to);
      if (decoder.keep_to > 0 && at >= decoder.keep_to) decoder.ended = true;
      if (kept) decoder.counting = true;
    }
    if (kept && decoder.last_end >= 0 && position != decoder.last_end) ++decoder.result.decode_errors;
    decoder.last_end = info.framesize > 0 ? position + info.framesize : -1;
  }
  // The pre-roll's samples and those past the segment are another's.
  if (!kept) return;
  ++decoder.result.frames;
  if (decoder.channels <= 0 || bytes == 0) return;
  std::size_t frames = bytes / (sizeof(float) * static_cast<std::size_t>(decoder.channels));
  if (decoder.sample_limit > 0) {
    const std::uint64_t at = decoder.first_sample + decoder.result.samples;
    const std::uint64_t room = decoder.sample_limit > at ? decoder.sample_limit - at : 0;
    if (frames > room) frames = static_cast<std::size_t>(room);
    if (frames == 0) return;
  }
  decoder.result.samples += frames;
  if (decoder.result.sampling_rate == 0) {
    decoder.result.sampling_rate = decoder.rate;
    decoder.result.channels = decoder.channels;
  }
  const decoded_block block(reinterpret_cast<const float*>(audio), frames, decoder.channels, decoder.rate,
                            decoder.mix);
  for (sample_consumer* consumer : decoder.consumers) consumer->take(block);
}

// Decodes every frame the bytes fed so far hold.
void decode_available(rs_decoder& decoder) {
  int errors_in_a_row = 0;
  for (;;) {
    off_t number = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int status = mpg123_decode_frame(decoder.handle, &number, &audio, &bytes);
    if (status == MPG123_NEED_MORE || status == MPG123_DONE) return;
    if (status == MPG123_NEW_FORMAT) {
      int encoding = 0;
      check_handle(decoder.handle, mpg123_getformat(decoder.handle, &decoder.rate, &decoder.channels, &encoding));
      if (encoding != MPG123_ENC_FLOAT_32) throw decode_error{"the decoder gives no 32-bit float samples"};
      continue;
    }
    if (status == MPG123_OK) {
      errors_in_a_row = 0;
      take_frame(decoder, audio, bytes);
      continue;
    }
    if (mpg123_errcode(decoder.handle) == MPG123_OUT_OF_MEM) throw decode_error{"Out of memory", rs_decode_out_of_memory};
    if (decoder.counting && !decoder.ended) ++decoder.result.decode_errors;
    if (++errors_in_a_row >= errors_before_more_bytes) return;
  }
}

// Runs work, turning what it throws into a status and a message.
template <class Work>
int guarded(char* error, std::size_t error_size, Work work) {
  try {
    work();
    return rs_decode_ok;
  } catch (const decode_error& e) {
    report(e.message, error, error_size);
    return e.status;
  } catch (const consumer_error& e) {
    report(e.message, error, error_size);
    return rs_decode_failed;
  } catch (const std::bad_alloc&) {
    report("Out of memory", error, error_size);
    return rs_decode_out_of_memory;
  } catch (const std::exception& e) {
    report(e.what(), error, error_size);
    return rs_decode_failed;
  }
}

}  // namespace

}  // namespace ratescope::decoding

using namespace ratescope::decoding;

RS_EXPORT int rs_decode_open(const rs_decode_settings* settings, rs_decoder** decoder, char* error,
                             size_t error_size) {
  if (decoder == nullptr) {
    report("no place for the decoder", error, error_size);
    return rs_decode_failed;
  }
  *decoder = nullptr;
  return guarded(error, error_size, [&] {
    if (settings == nullptr || settings->version != RATESCOPE_DECODE_MODULE_VERSION)
      throw decode_error{"the settings are of another version"};
    initialise_library();
    auto made = std::make_unique<rs_decoder>();
    open_handle(*made);
    made->keep_from = settings->keep_from_byte;
    made->keep_to = settings->keep_to_byte;
    made->first_sample = settings->first_sample;
    made->sample_limit = settings->sample_limit;
    made->counting = settings->keep_from_byte == 0;
    if (settings->loudness != 0) {
      made->loudness = std::make_unique<loudness_meter>();
      made->consumers.push_back(made->loudness.get());
    }
    if (settings->spectrum != 0) {
      made->spectrum = std::make_unique<spectrum_meter>(*settings);
      made->consumers.push_back(made->spectrum.get());
    }
    *decoder = made.release();
  });
}

RS_EXPORT int rs_decode_feed(rs_decoder* decoder, const unsigned char* data, size_t size, char* error,
                             size_t error_size) {
  return guarded(error, error_size, [&] {
    if (decoder == nullptr) throw decode_error{"no decoder"};
    if (size == 0) return;
    check_handle(decoder->handle, mpg123_feed(decoder->handle, data, size));
    decode_available(*decoder);
  });
}

RS_EXPORT int rs_decode_finish(rs_decoder* decoder, rs_decode_result* result, char* error, size_t error_size) {
  return guarded(error, error_size, [&] {
    if (decoder == nullptr || result == nullptr) throw decode_error{"no decoder"};
    decode_available(*decoder);
    for (sample_consumer* consumer : decoder->consumers) consumer->finish(decoder->result);
    *result = decoder->result;
  });
}

RS_EXPORT int rs_decode_join(rs_decoder* into, rs_decoder* from, char* error, size_t error_size) {
  return guarded(error, error_size, [&] {
    if (into == nullptr || from == nullptr || into == from) throw decode_error{"no decoders to join"};
    if ((into->loudness == nullptr) != (from->loudness == nullptr) ||
        (into->spectrum == nullptr) != (from->spectrum == nullptr))
      throw decode_error{"the decoders to join measure different things"};
    decode_available(*into);
    decode_available(*from);
    rs_decode_result& sum = into->result;
    const rs_decode_result& next = from->result;
    sum.frames += next.frames;
    sum.samples += next.samples;
    sum.decode_errors += next.decode_errors;
    if (sum.sampling_rate == 0) {
      sum.sampling_rate = next.sampling_rate;
      sum.channels = next.channels;
    }
    if (into->loudness != nullptr) into->loudness->join(*from->loudness);
    if (into->spectrum != nullptr) into->spectrum->join(*from->spectrum);
    from->result = rs_decode_result{};
  });
}

RS_EXPORT void rs_decode_close(rs_decoder* decoder) { delete decoder; }

RS_EXPORT int rs_decode_module_version(void) { return RATESCOPE_DECODE_MODULE_VERSION; }
