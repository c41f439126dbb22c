// The drawing module's loader: finds ratescope-chart.so from the
// executable's own place and opens it once it is found safe.
#include "plotters/chart_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "errors.h"
#include "util/trusted_module.h"

// The folder of the installed module seen from the installed executable's,
// e.g. "../lib/x86_64-linux-gnu/ratescope", given by the build: relative,
// so that no path of the build machine is compiled in.
#ifndef RATESCOPE_CHART_MODULE_DIR
#error "RATESCOPE_CHART_MODULE_DIR must name the module's folder relative to the executable's"
#endif

namespace ratescope {

namespace {

constexpr const char* module_name = "ratescope-chart.so";

// RTLD_LOCAL: cairo's and pango's symbols stay the module's own.
// RTLD_LAZY: of the thousands of functions the drawing libraries bring,
// only those a chart calls are bound, which halves the time loading
// takes; the module's own table is still bound at once (-z now).
constexpr int module_flags = RTLD_LAZY | RTLD_LOCAL;

[[noreturn]] void fail_to_load(const std::string& why) {
  throw e_error("Failed to load the chart module: " + why, exit_unavailable);
}

// The module's symbol name, or a load failure naming it.
void* symbol(const module_opening& opened, const char* name) {
  std::string error;
  void* const found = opened.symbol(name, error);
  if (found == nullptr) fail_to_load(error);
  return found;
}

// The folder of the running executable, with its trailing slash; empty
// when /proc/self/exe cannot be read.
std::string executable_folder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  const std::string exe(path, static_cast<std::size_t>(length));
  return exe.substr(0, exe.rfind('/') + 1);
}

// Collects the module's bytes through its write function.
int append_to_string(void* context, const unsigned char* data, size_t length) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), length);
  return 1;
}

[[noreturn]] void fail_to_draw(const char* message) {
  throw e_error(std::string("Failed to draw the chart: ") + message, exit_software);
}

// Throws what a renderer's status says, unless it drew the scene.
void check_drawn(int status, const char* message) {
  switch (status) {
    case rs_rendered:
      return;
    case rs_render_out_of_memory:
      throw e_error("Out of memory", exit_software);
    case rs_render_no_fonts:
      throw e_error("No fonts for the chart's text (install fonts-dejavu-core)", exit_unavailable);
    default:
      fail_to_draw(message);
  }
}

// What the first load of the process gave: the module, or its error.
struct program_module {
  std::optional<chart_module> module;
  std::optional<e_error> error;
};

program_module load_program_module() {
  const std::string folder = executable_folder();
  if (folder.empty()) return {std::nullopt, e_error("Failed to load the chart module: "
                                                    "the program's own path cannot be read from /proc/self/exe",
                                                    exit_unavailable)};
  const std::string installed = folder + RATESCOPE_CHART_MODULE_DIR + "/" + module_name;
  const std::string built = folder + module_name;
  const module_opening opened = open_program_module(installed, built, module_flags);
  try {
    return {chart_module(opened), std::nullopt};
  } catch (const e_error& e) {
    return {std::nullopt, e};
  }
}

}  // namespace

chart_module::chart_module(const std::string& path) : chart_module(open_trusted_module(path, module_flags)) {}

chart_module::chart_module(const module_opening& opened) {
  switch (opened.status) {
    case module_status::loaded:
      break;
    case module_status::refused:
      throw e_error("refusing the chart module " + opened.path + ": " + opened.reason, exit_unavailable);
    case module_status::absent:
    case module_status::failed:
      fail_to_load(opened.reason);
  }
  // The handle is never closed (see the header), even when an entry point
  // is missing or the version is another: a module that loaded may have
  // started something of its own.
  const auto version = reinterpret_cast<rs_module_version_function>(symbol(opened, "rs_chart_module_version"));
  render_pixels_ = reinterpret_cast<rs_render_pixels_function>(symbol(opened, "rs_chart_render_pixels"));
  render_pdf_ = reinterpret_cast<rs_render_pdf_function>(symbol(opened, "rs_chart_render_pdf"));
  render_png_ = reinterpret_cast<rs_render_png_function>(symbol(opened, "rs_chart_render_png"));
  prepare_ = reinterpret_cast<rs_prepare_function>(symbol(opened, "rs_chart_prepare"));
  const int found = version();
  if (found != RATESCOPE_CHART_SCENE_VERSION)
    fail_to_load(opened.path + " draws scenes of version " + std::to_string(found) + ", not " +
                 std::to_string(RATESCOPE_CHART_SCENE_VERSION));
}

std::vector<std::uint32_t> chart_module::render_pixels(const rs_scene& scene) const {
  const int width = scene_pixel_width(scene);
  const int height = scene_pixel_height(scene);
  if (width <= 0 || height <= 0) fail_to_draw("the scene's size is out of range");
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  char error[256] = "";
  check_drawn(render_pixels_(&scene, pixels.data(), static_cast<std::size_t>(width) * sizeof(std::uint32_t), error,
                             sizeof error),
              error);
  return pixels;
}

std::string chart_module::render_png(const rs_scene& scene) const {
  std::string png;
  char error[256] = "";
  check_drawn(render_png_(&scene, append_to_string, &png, error, sizeof error), error);
  return png;
}

std::string chart_module::render_pdf(const rs_scene& scene) const {
  std::string pdf;
  char error[256] = "";
  check_drawn(render_pdf_(&scene, append_to_string, &pdf, error, sizeof error), error);
  return pdf;
}

namespace {

// fontconfig's configuration, loaded by fontconfig's own library, which
// the module needs too: FcInit is the slowest step of the module's first
// chart, and does not wait for the rest of the drawing libraries to load.
// Nothing when the library is not there (the module then fails to load).
void load_font_configuration_once() {
  void* const fontconfig = ::dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (fontconfig == nullptr) return;
  void* const init = ::dlsym(fontconfig, "FcInit");
  if (init == nullptr) return;
  int (*fc_init)() = nullptr;
  std::memcpy(&fc_init, &init, sizeof fc_init);
  fc_init();
}

// Loads fontconfig's configuration once for the process; a second caller
// waits until the first has done it. fontconfig must not load it in two
// threads at once: the module's first chart (and pango's own start-up
// thread) then only find it loaded.
void load_font_configuration() {
  static std::once_flag once;
  std::call_once(once, load_font_configuration_once);
}

}  // namespace

void chart_module::prepare(const rs_scene& warm_up, std::size_t font_maps) const {
  char error[256] = "";
  check_drawn(prepare_(&warm_up, font_maps, error, sizeof error), error);
}

const chart_module& program_chart_module() {
  static const program_module loaded = load_program_module();
  if (!loaded.module) throw *loaded.error;
  load_font_configuration();
  return *loaded.module;
}

namespace {

// Whether a chart_preparation is readying the fonts: a chart waits for it,
// so that its thread takes a font map readied for it instead of making one
// (and pango's helper threads with it) while the preparation makes them.
class preparation_gate {
 public:
  void open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    preparing_ = true;
  }
  void close() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      preparing_ = false;
    }
    done_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !preparing_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool preparing_ = false;
};

preparation_gate& preparing() {
  static preparation_gate gate;
  return gate;
}

}  // namespace

std::string render_chart_pdf(const rs_scene& scene) {
  preparing().wait();
  return program_chart_module().render_pdf(scene);
}

std::string render_chart_png(const rs_scene& scene) {
  preparing().wait();
  return program_chart_module().render_png(scene);
}

chart_preparation::chart_preparation(chart_drawing warm_up, std::size_t drawing_threads)
    : warm_up_(std::move(warm_up)) {
  try {
    fonts_ = std::thread(load_font_configuration);
  } catch (const std::system_error&) {
    // No thread to spare: the module's thread, or the chart, loads it.
  }
  // One thread that draws gains nothing by waiting: it readies its own
  // fonts while the preparation readies others, and draws sooner.
  const bool gated = drawing_threads > 1;
  if (gated) preparing().open();
  try {
    module_ = std::thread([this, drawing_threads, gated] {
      try {
        program_chart_module().prepare(warm_up_.scene(), drawing_threads);
      } catch (const e_error&) {
        // Kept by program_chart_module, or met again by the chart, which
        // reports it.
      } catch (const std::bad_alloc&) {
        // The fonts could not be readied: each chart readies its own, and
        // fails its file alone if it cannot.
      }
      if (gated) preparing().close();
    });
  } catch (const std::system_error&) {
    // No thread to spare: the chart loads what it needs itself.
    if (gated) preparing().close();
  }
}

chart_preparation::~chart_preparation() {
  if (fonts_.joinable()) fonts_.join();
  if (module_.joinable()) module_.join();
}

namespace {

// A side rounded up, 0 when out of what an image may have.
int pixel_side(double side) {
  if (!(side > 0 && side <= 32767)) return 0;
  return static_cast<int>(std::ceil(side));
}

}  // namespace

int scene_pixel_width(const rs_scene& scene) { return pixel_side(scene.width); }
int scene_pixel_height(const rs_scene& scene) { return pixel_side(scene.height); }

}  // namespace ratescope

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RATESCOPE_LEAKS_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RATESCOPE_LEAKS_CHECKED 1
#endif
#ifdef RATESCOPE_LEAKS_CHECKED
// LeakSanitizer's suppressions of every program that loads the module.
// fontconfig keeps its configuration and font patterns linked by offsets,
// not pointers, which the leak checker cannot follow: all that fontconfig
// allocates would look lost at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// The suppressions used are not listed at exit: a run's standard error
// holds what the program said, as in a build without the checker.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RATESCOPE_RACES_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define RATESCOPE_RACES_CHECKED 1
#endif
#ifdef RATESCOPE_RACES_CHECKED
// ThreadSanitizer's suppressions of every program that loads the module.
// The drawing libraries are not built for it: their own reads and writes
// go unseen, but those of the C library functions they call (memset,
// memcpy) are checked, and their locks, glib's futex-based GMutex (pango's
// shared harfbuzz buffer, glib's slice allocator), are not seen. So what
// these functions do for them is not checked; the module's own code is.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so\n"
         "called_from_lib:libgobject-2.0.so\n"
         "called_from_lib:libharfbuzz.so\n"
         "called_from_lib:libpango-1.0.so\n"
         "called_from_lib:libpangoft2-1.0.so\n"
         "called_from_lib:libpangocairo-1.0.so\n"
         "called_from_lib:libcairo.so\n"
         "called_from_lib:libpixman-1.so\n"
         "called_from_lib:libfontconfig.so\n"
         "called_from_lib:libfreetype.so\n";
}
#endif
