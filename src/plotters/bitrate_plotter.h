// The plotter interface, its records and the process-wide registry.
#ifndef RATESCOPE_PLOTTERS_BITRATE_PLOTTER_H
#define RATESCOPE_PLOTTERS_BITRATE_PLOTTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "errors.h"
#include "plotters/chart_size.h"

namespace ratescope::mp3 {
class stream;
}
namespace ratescope::audio {
struct spectrum_figures;
}

namespace ratescope {

/// A set of plotter type flags, combined with |.
enum plotter_type : std::uint32_t {
  textual = 1,
  graphical = 2,
  printed = 8,
  file_output = 16,
};

constexpr plotter_type operator|(plotter_type a, plotter_type b) {
  return static_cast<plotter_type>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

/// True when the two sets are equal or share at least one flag.
bool type_matches(plotter_type a, plotter_type b);

/// How a plotter describes itself.
struct plotter_info {
  std::string name;  ///< the name chosen with --named-plotter
  plotter_type type;
};

/// Writes the name, ": " and the display names of the flags, joined by ", ".
std::ostream& operator<<(std::ostream& out, const plotter_info& info);

/// What the driver passes to a plotter.
struct plot_options {
  explicit plot_options(std::string output_file);

  std::string output_file;  ///< the file an image plotter writes
  std::string input_name;   ///< the input's name as given, for a picture's title
  std::int32_t reserved_1 = 0;  ///< read by no plotter
  std::int32_t reserved_2 = 0;  ///< read by no plotter
  bool old_colourscheme = false;
  /// An image plotter draws on images the thread kept from its last
  /// picture and keeps these in turn: for runs that draw one after another.
  bool reuse_images = false;
  chart_size chart;  ///< the chart plotter's size
  /// The decoded audio's spectrum, which the chart draws as a panel under
  /// its time chart; null for none. Valid while plot runs.
  const audio::spectrum_figures* spectrum = nullptr;
  std::ostream* out;  ///< where a printed plot goes; standard output by default
  std::ostream* log;  ///< where a plotter's notes go; log_stream() by default
};

/// What the command line asks of the plotter that will draw, before any
/// file is read: each option as given, or null when it is not.
struct plot_request {
  const std::string* size = nullptr;         ///< --size
  const std::string* output_file = nullptr;  ///< -o
};

/// What a plotter readies in the background while the run reads its files;
/// waits for that work when destroyed.
class plot_preparation {
 public:
  virtual ~plot_preparation() = default;
};

class bitrate_plotter {
 public:
  class e_unregistered_plotter_type : public e_error {
   public:
    e_unregistered_plotter_type() : e_error("No plotter of such type", exit_software) {}
  };
  class e_no_plotter_matches_name : public e_error {
   public:
    e_no_plotter_matches_name()
        : e_error("No plotter with such name available", exit_software) {}
  };

  virtual ~bitrate_plotter() = default;
  /// Draws the stream; raises an e_error on failure.
  virtual void plot(const mp3::stream& stream, const plot_options& options) const = 0;
  virtual const plotter_type& type() const = 0;
  virtual const plotter_info& info() const = 0;

  /// Takes what the command line asks of this plotter into options, the
  /// settings of every plot of the run; the message of a usage error when
  /// it cannot. By default a plotter takes no --size (takes_no_size).
  virtual std::optional<std::string> settle(const plot_request& request, plot_options& options) const;

  /// Starts readying what drawing_threads threads that will plot with
  /// options need, while the files are read; nothing by default.
  virtual std::unique_ptr<plot_preparation> prepare(const plot_options& options, std::size_t drawing_threads) const;

  /// The usage error of a --size given to a plotter that has no size, or
  /// nothing.
  static std::optional<std::string> takes_no_size(const plot_request& request);

  /// Appends to the registry; the registry shares ownership until exit.
  static void register_plotter(const boost::shared_ptr<bitrate_plotter>& plotter);
  /// The first registered plotter with exactly this name.
  static bitrate_plotter& find_plotter_by_name(const std::string& name);
  /// The first registered plotter whose type matches by type_matches.
  static bitrate_plotter& find_plotter_by_type(plotter_type type);
  /// The text form of every registered plotter's info, in registration order.
  static std::vector<std::string> list_plotters();
};

}  // namespace ratescope

#endif
