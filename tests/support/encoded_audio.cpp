/*
 * Builds an MP3 in two steps, each run only if the one before succeeded: sox synthesises a WAV
 * file and lame encodes it. Both files stay in the caller's folder.
 */
#include "support/encoded_audio.h"

#include "support/run_binary.h"

namespace ratescope::test {

std::string encoded(const scratch_folder& folder, const std::string& what, const std::vector<std::string>& synth,
                    const std::vector<std::string>& lame_options) {
  if (!on_path("sox") || !on_path("lame")) return {};
  const std::string wav = folder.path(what + ".wav");
  const std::string mp3 = folder.path(what + ".mp3");
  std::vector<std::string> sox{"sox", "-R", "-n", "-r", "44100", "-c", "2", wav, "synth"};
  // The synth arguments must directly follow the effect's name, which itself comes after the
  // output file.
  sox.insert(sox.end(), synth.begin(), synth.end());
  if (run_command(sox).exit_code != 0) return {};
  std::vector<std::string> lame{"lame", "--quiet"};
  lame.insert(lame.end(), lame_options.begin(), lame_options.end());
  lame.push_back(wav);
  lame.push_back(mp3);
  if (run_command(lame).exit_code != 0) return {};
  return mp3;
}

}  // namespace ratescope::test
