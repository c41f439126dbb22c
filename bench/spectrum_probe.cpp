// Reads float32 mono samples (from "ffmpeg -v quiet -i f.mp3 -f f32le -ac 1
// -") on standard input, takes their averaged spectrum and prints the
// verdict on it as one JSON line:
//   {"cutoff_hz":16828,"encoding_keeps_hz":20500,"verdict":"likely transcoded","typical_source_kbps":128}
//
//   spectrum_probe [--every N] [--rate HZ] [--lowpass HZ] [--bitrate KBPS] [--quality V] [FILE.mp3]
//
// The encoding's facts come from the analysis of FILE.mp3 when it is
// named (its first frame's sampling rate, the encoder tag's lowpass, its
// VBR quality or bitrate), each option overriding what it found.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/spectrum_verdict.h"
#include "decoding/spectrum.h"
#include "record/analyse.h"

namespace {

int usage(const std::string& why) {
  std::cerr << "spectrum_probe: " << why << "\n"
            << "usage: spectrum_probe [--every N] [--rate HZ] [--lowpass HZ] [--bitrate KBPS] [--quality V] "
               "[FILE.mp3] < float32-mono\n";
  return 64;
}

/// The facts the record of a file holds.
ratescope::audio::encoding_facts facts_of(const ratescope::file_summary& record) {
  ratescope::audio::encoding_facts facts;
  facts.sampling_rate = record.first_frame.sampling_rate;
  facts.bitrate_kbps = static_cast<unsigned>(record.average_kbps + 0.5);
  if (record.encoder) {
    facts.tag_lowpass_hz = record.encoder->lowpass_hz;
    const char* method = record.encoder->vbr_method;
    const auto& settings = record.encoder->settings;
    if (method != nullptr && std::string(method) == "VBR" && settings && settings->preset.rfind("-V ", 0) == 0)
      facts.vbr_quality = static_cast<unsigned>(std::stoul(settings->preset.substr(3)));
    if (method != nullptr && std::string(method) != "VBR" && settings && settings->bitrate_byte > 0 &&
        settings->bitrate_byte < 255)
      facts.bitrate_kbps = settings->bitrate_byte;
  }
  return facts;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned every = 1;
  std::string file;
  ratescope::audio::encoding_facts overrides;
  bool rate_given = false, lowpass_given = false, bitrate_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> unsigned long {
      if (i + 1 >= argc) std::exit(usage(arg + " needs a value"));
      return std::strtoul(argv[++i], nullptr, 10);
    };
    if (arg == "--every") every = static_cast<unsigned>(value());
    else if (arg == "--rate") overrides.sampling_rate = static_cast<unsigned>(value()), rate_given = true;
    else if (arg == "--lowpass") overrides.tag_lowpass_hz = static_cast<unsigned>(value()), lowpass_given = true;
    else if (arg == "--bitrate") overrides.bitrate_kbps = static_cast<unsigned>(value()), bitrate_given = true;
    else if (arg == "--quality") overrides.vbr_quality = static_cast<unsigned>(value());
    else if (!arg.empty() && arg[0] == '-') return usage("unknown option " + arg);
    else file = arg;
  }
  ratescope::audio::encoding_facts facts;
  if (!file.empty()) {
    const ratescope::file_summary record = ratescope::analyse_path(file);
    if (record.error) {
      std::cerr << "spectrum_probe: " << file << ": " << record.error->message << "\n";
      return record.error->exit_code;
    }
    facts = facts_of(record);
  }
  if (rate_given) facts.sampling_rate = overrides.sampling_rate;
  if (lowpass_given) facts.tag_lowpass_hz = overrides.tag_lowpass_hz;
  if (bitrate_given) facts.bitrate_kbps = overrides.bitrate_kbps;
  if (overrides.vbr_quality) facts.vbr_quality = overrides.vbr_quality;
  if (facts.sampling_rate == 0) return usage("no sampling rate: name the file or give --rate");

  ratescope::decoding::power_spectrum spectrum(every);
  std::vector<float> samples(1 << 16);
  std::size_t got;
  while ((got = std::fread(samples.data(), sizeof(float), samples.size(), stdin)) > 0) spectrum.add(samples.data(), got);

  std::vector<double> db(ratescope::decoding::spectrum_bins);
  spectrum.average_db(db.data());
  const ratescope::audio::spectrum_judgement judgement =
      ratescope::audio::judge_spectrum(db.data(), db.size(), facts);
  nlohmann::ordered_json line;
  line["cutoff_hz"] = judgement.cutoff_hz ? nlohmann::json(static_cast<long>(*judgement.cutoff_hz + 0.5)) : nullptr;
  line["encoding_keeps_hz"] = judgement.encoding_keeps_hz;
  line["verdict"] = ratescope::audio::spectrum_verdict_name(judgement.verdict);
  line["typical_source_kbps"] =
      judgement.typical_source_kbps ? nlohmann::json(*judgement.typical_source_kbps) : nullptr;
  std::cout << line.dump() << "\n";
  // For tuning: the verdict in words, and the levels bin by bin.
  if (std::getenv("SPECTRUM_PROBE_WORDS") != nullptr) std::cerr << ratescope::audio::describe(judgement) << "\n";
  if (std::getenv("SPECTRUM_PROBE_LEVELS") != nullptr)
    for (std::size_t bin = 0; bin < db.size(); ++bin)
      std::cerr << bin * facts.sampling_rate / (2.0 * (db.size() - 1)) << " " << db[bin] << "\n";
  return 0;
}
