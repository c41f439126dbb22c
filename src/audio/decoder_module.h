// The decoding module, opened with dlopen when a run decodes: the program
// itself never links libmpg123 or libebur128, which only the module loads.
#ifndef RATESCOPE_AUDIO_DECODER_MODULE_H
#define RATESCOPE_AUDIO_DECODER_MODULE_H

#include <cstddef>
#include <memory>
#include <string>

#include "decoding/decode_module.h"
#include "util/trusted_module.h"

namespace ratescope::audio {

/// A loaded decoding module: its entry points, found with dlsym. A module
/// once loaded stays loaded until the process ends, so copies of this
/// object are cheap and never unload it. Its decoders are safe to use from
/// several threads at once, each decoder in one thread at a time.
class decoder_module {
 public:
  /// Loads the module at path once open_trusted_module has found it safe
  /// (see util/trusted_module.h). Throws e_error (exit_unavailable, 69):
  /// "refusing the decoding module " + path + ": " + the reason, such as
  /// "FOLDER is writable by others", when it is refused, and nothing of it
  /// has run; "Failed to load the decoding module: " + dlerror's text when
  /// it is absent, cannot be loaded, lacks an entry point or was built for
  /// another version of the interface.
  explicit decoder_module(const std::string& path);

  /// The module that open_trusted_module opened; throws as above.
  explicit decoder_module(const module_opening& opened);

  /// One stream's decoder. Throws e_error "Failed to decode: " + the
  /// module's message (exit_software, 70) when it cannot be made, and
  /// "Out of memory" (70) when an allocation failed.
  class decoder {
   public:
    decoder(const decoder_module& module, const rs_decode_settings& settings);
    /// The next bytes of the stream; throws as the constructor does.
    void feed(const char* data, std::size_t size);
    /// What the decoder found, once every byte has been fed; throws as the
    /// constructor does.
    rs_decode_result finish();
    /// Adds what next, fed the segment right after this one's, found (see
    /// rs_decode_join); next is then spent. Throws as the constructor does.
    void join(decoder& next);

   private:
    struct closer {
      rs_decode_close_function close;
      void operator()(rs_decoder* d) const { close(d); }
    };
    const decoder_module& module_;
    std::unique_ptr<rs_decoder, closer> decoder_;
  };

 private:
  rs_decode_open_function open_;
  rs_decode_feed_function feed_;
  rs_decode_finish_function finish_;
  rs_decode_join_function join_;
  rs_decode_close_function close_;
};

/// The program's own module, loaded on the first call of the process
/// (safe from several threads at once): ratescope-decode.so where the
/// chart module is looked for, in <the executable's folder>/<the
/// install's libdir seen from its bindir>/ratescope/ (installed), else,
/// when there is none there, beside the executable (the build tree); from
/// the shared library, in <its folder>/ratescope/, else beside it. A module
/// found in the first place is the one: refused or failing to load, it is
/// not replaced by the second. Throws the e_error of decoder_module's
/// constructor, at that call and at every later one, when it does not
/// load: the installed place's "Failed to load the decoding module: ..."
/// when neither holds a module.
const decoder_module& program_decoder_module();

}  // namespace ratescope::audio

#endif
