/*
 * Keeps the process-wide list of plotters and supplies the defaults a plotter inherits.
 * Registration appends to one shared list; the lookups walk it from the front, so the earliest
 * match wins and a plotter must be registered before it is sought. A failed lookup throws instead
 * of returning null.
 */
#include "plotters/bitrate_plotter.h"

#include <iostream>
#include <sstream>

#include "util/log_stream.h"

namespace ratescope {

plot_options::plot_options(std::string output_file)
    : output_file(std::move(output_file)), out(&std::cout), log(&log_stream()) {}

std::optional<std::string> bitrate_plotter::settle(const plot_request& request, plot_options&) const {
  return takes_no_size(request);
}

// Null tells the caller there is no background work to wait for.
std::unique_ptr<plot_preparation> bitrate_plotter::prepare(const plot_options&, std::size_t) const { return nullptr; }

std::optional<std::string> bitrate_plotter::takes_no_size(const plot_request& request) {
  if (request.size == nullptr) return std::nullopt;
  return "option '--size' is for the chart plotter (-p chart); the gd picture is always 1024x768";
}

namespace {

// The list is built on the first call, so registering works even during static initialisation.
std::vector<boost::shared_ptr<bitrate_plotter>>& registered_plotters() {
  static std::vector<boost::shared_ptr<bitrate_plotter>> plotters;
  return plotters;
}

struct flag_name {
  plotter_type flag;
  const char* name;
};
constexpr flag_name flag_names[] = {
    {textual, "textual"}, {graphical, "graphical"}, {printed, "printed"}, {file_output, "file output"}};

}  // namespace

// The equality test matters only for two empty sets, which share no bit. Otherwise one common flag
// is enough: textual | printed (9) matches printed (8).
bool type_matches(plotter_type a, plotter_type b) {
  return a == b || (static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b)) != 0;
}

std::ostream& operator<<(std::ostream& out, const plotter_info& info) {
  out << info.name << ": ";
  const char* separator = "";
  for (const flag_name& f : flag_names) {
    if ((info.type & f.flag) == 0) continue;
    out << separator << f.name;
    separator = ", ";
  }
  return out;
}

// The pointer must not be null, since lookups dereference it unchecked.
void bitrate_plotter::register_plotter(const boost::shared_ptr<bitrate_plotter>& plotter) {
  registered_plotters().push_back(plotter);
}

bitrate_plotter& bitrate_plotter::find_plotter_by_name(const std::string& name) {
  std::string names;
  for (const auto& plotter : registered_plotters()) {
    // The reference outlives later registrations: growing the list moves the pointers, not the
    // plotters.
    if (plotter->info().name == name) return *plotter;
    names += (names.empty() ? "" : ", ") + plotter->info().name;
  }
  // So that the user need not guess, or ask with -p list.
  e_no_plotter_matches_name none;
  none.set_detail("The plotters are: " + names);
  throw none;
}

bitrate_plotter& bitrate_plotter::find_plotter_by_type(plotter_type type) {
  for (const auto& plotter : registered_plotters())
    if (type_matches(plotter->info().type, type)) return *plotter;
  throw e_unregistered_plotter_type();
}

std::vector<std::string> bitrate_plotter::list_plotters() {
  std::vector<std::string> texts;
  texts.reserve(registered_plotters().size());
  for (const auto& plotter : registered_plotters()) {
    std::ostringstream text;
    text << plotter->info();
    texts.push_back(text.str());
  }
  return texts;
}

}  // namespace ratescope
