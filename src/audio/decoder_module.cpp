// The decoding module's loader: finds ratescope-decode.so from the
// program's own place and opens it once it is found safe.
#include "audio/decoder_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "errors.h"
#include "util/trusted_module.h"

// The folder of the installed module seen from the installed executable's,
// e.g. "../lib/x86_64-linux-gnu/ratescope", given by the build: relative,
// so that no path of the build machine is compiled in.
#ifndef RATESCOPE_DECODE_MODULE_DIR
#error "RATESCOPE_DECODE_MODULE_DIR must name the module's folder relative to the executable's"
#endif

namespace ratescope::audio {

namespace {

constexpr const char* module_name = "ratescope-decode.so";

// RTLD_LOCAL: libmpg123's and libebur128's symbols stay the module's own.
constexpr int module_flags = RTLD_LAZY | RTLD_LOCAL;

[[noreturn]] void fail_to_load(const std::string& why) {
  throw e_error("Failed to load the decoding module: " + why, exit_unavailable);
}

void* symbol(const module_opening& opened, const char* name) {
  std::string error;
  void* const found = opened.symbol(name, error);
  if (found == nullptr) fail_to_load(error);
  return found;
}

[[noreturn]] void fail_to_decode(int status, const char* message) {
  if (status == rs_decode_out_of_memory) throw e_error("Out of memory", exit_software);
  throw e_error(std::string("Failed to decode: ") + message, exit_software);
}

// The folder of path with its trailing slash.
std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

#ifdef RATESCOPE_SHARED_LIBRARY
// The places of the module seen from the shared library this code is in:
// its libdir's ratescope/ folder (installed), then beside it (the build
// tree); empty when the library's own path cannot be found.
std::pair<std::string, std::string> module_places() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&fail_to_load), &info) == 0 || info.dli_fname == nullptr) return {};
  char resolved[PATH_MAX];
  if (::realpath(info.dli_fname, resolved) == nullptr) return {};
  const std::string folder = folder_of(resolved);
  return {folder + "ratescope/" + module_name, folder + module_name};
}
#else
// The places of the module seen from the running executable: the
// install's, then beside it (the build tree); empty when /proc/self/exe
// cannot be read.
std::pair<std::string, std::string> module_places() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  const std::string folder = folder_of(std::string(path, static_cast<std::size_t>(length)));
  return {folder + RATESCOPE_DECODE_MODULE_DIR + "/" + module_name, folder + module_name};
}
#endif

// What the first load of the process gave: the module, or its error.
struct program_module {
  std::optional<decoder_module> module;
  std::optional<e_error> error;
};

program_module load_program_module() {
  const auto [installed, built] = module_places();
  if (installed.empty())
    return {std::nullopt, e_error("Failed to load the decoding module: the program's own path cannot be found",
                                  exit_unavailable)};
  const module_opening opened = open_program_module(installed, built, module_flags);
  try {
    return {decoder_module(opened), std::nullopt};
  } catch (const e_error& e) {
    return {std::nullopt, e};
  }
}

}  // namespace

decoder_module::decoder_module(const std::string& path) : decoder_module(open_trusted_module(path, module_flags)) {}

decoder_module::decoder_module(const module_opening& opened) {
  switch (opened.status) {
    case module_status::loaded:
      break;
    case module_status::refused:
      throw e_error("refusing the decoding module " + opened.path + ": " + opened.reason, exit_unavailable);
    case module_status::absent:
    case module_status::failed:
      fail_to_load(opened.reason);
  }
  // The handle is never closed (see the header), even when an entry point
  // is missing or the version is another.
  const auto version = reinterpret_cast<rs_decode_version_function>(symbol(opened, "rs_decode_module_version"));
  open_ = reinterpret_cast<rs_decode_open_function>(symbol(opened, "rs_decode_open"));
  feed_ = reinterpret_cast<rs_decode_feed_function>(symbol(opened, "rs_decode_feed"));
  finish_ = reinterpret_cast<rs_decode_finish_function>(symbol(opened, "rs_decode_finish"));
  join_ = reinterpret_cast<rs_decode_join_function>(symbol(opened, "rs_decode_join"));
  close_ = reinterpret_cast<rs_decode_close_function>(symbol(opened, "rs_decode_close"));
  const int found = version();
  if (found != RATESCOPE_DECODE_MODULE_VERSION)
    fail_to_load(opened.path + " is of version " + std::to_string(found) + ", not " +
                 std::to_string(RATESCOPE_DECODE_MODULE_VERSION));
}

decoder_module::decoder::decoder(const decoder_module& module, const rs_decode_settings& settings)
    : module_(module), decoder_(nullptr, closer{module.close_}) {
  rs_decoder* made = nullptr;
  char error[256] = "";
  const int status = module_.open_(&settings, &made, error, sizeof error);
  if (status != rs_decode_ok) fail_to_decode(status, error);
  decoder_.reset(made);
}

void decoder_module::decoder::feed(const char* data, std::size_t size) {
  char error[256] = "";
  const int status =
      module_.feed_(decoder_.get(), reinterpret_cast<const unsigned char*>(data), size, error, sizeof error);
  if (status != rs_decode_ok) fail_to_decode(status, error);
}

rs_decode_result decoder_module::decoder::finish() {
  rs_decode_result result{};
  char error[256] = "";
  const int status = module_.finish_(decoder_.get(), &result, error, sizeof error);
  if (status != rs_decode_ok) fail_to_decode(status, error);
  return result;
}

void decoder_module::decoder::join(decoder& next) {
  char error[256] = "";
  const int status = module_.join_(decoder_.get(), next.decoder_.get(), error, sizeof error);
  if (status != rs_decode_ok) fail_to_decode(status, error);
}

const decoder_module& program_decoder_module() {
  static const program_module loaded = load_program_module();
  if (!loaded.module) throw *loaded.error;
  return *loaded.module;
}

}  // namespace ratescope::audio
