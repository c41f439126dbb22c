// LAME 3.100's default lowpass, measured.
#include "audio/lame_lowpass.h"

#include <array>  // std::array

namespace ratescope::audio {

namespace {

// sampling rate, mode, bitrate or quality, lowpass, transition band.
constexpr std::array<lowpass_entry, 72> table = {{
    {32000, lowpass_mode::cbr, 32, 5500, 5290, 5677},
    {32000, lowpass_mode::cbr, 40, 7000, 6839, 7226},
    {32000, lowpass_mode::cbr, 48, 7500, 7355, 7742},
    {32000, lowpass_mode::cbr, 56, 10000, 9935, 10323},
    {32000, lowpass_mode::cbr, 64, 11000, 10968, 11355},
    {32000, lowpass_mode::cbr, 80, 13500, 13548, 13935},
    {32000, lowpass_mode::cbr, 96, 15100, 15097, 15484},
    {32000, lowpass_mode::cbr, 112, 15600, 15613, 16000},
    {32000, lowpass_mode::cbr, 128, 16000, 0, 0},
    {32000, lowpass_mode::cbr, 160, 16000, 0, 0},
    {32000, lowpass_mode::cbr, 192, 16000, 0, 0},
    {32000, lowpass_mode::cbr, 224, 16000, 0, 0},
    {32000, lowpass_mode::cbr, 256, 16000, 0, 0},
    {32000, lowpass_mode::cbr, 320, 16000, 0, 0},
    {32000, lowpass_mode::vbr, 0, 16000, 0, 0},
    {32000, lowpass_mode::vbr, 1, 16000, 0, 0},
    {32000, lowpass_mode::vbr, 2, 16000, 0, 0},
    {32000, lowpass_mode::vbr, 3, 16000, 0, 0},
    {32000, lowpass_mode::vbr, 4, 16000, 0, 0},
    {32000, lowpass_mode::vbr, 5, 16000, 0, 0},
    {32000, lowpass_mode::vbr, 6, 16000, 0, 0},
    {32000, lowpass_mode::vbr, 7, 15600, 15613, 16000},
    {32000, lowpass_mode::vbr, 8, 15200, 15097, 15484},
    {32000, lowpass_mode::vbr, 9, 7200, 7355, 7742},
    {44100, lowpass_mode::cbr, 32, 5400, 5157, 5690},
    {44100, lowpass_mode::cbr, 40, 6800, 6579, 7113},
    {44100, lowpass_mode::cbr, 48, 7600, 7291, 7824},
    {44100, lowpass_mode::cbr, 56, 10400, 10136, 10669},
    {44100, lowpass_mode::cbr, 64, 11000, 10847, 11381},
    {44100, lowpass_mode::cbr, 80, 13500, 12981, 13515},
    {44100, lowpass_mode::cbr, 96, 15100, 15115, 15648},
    {44100, lowpass_mode::cbr, 112, 15600, 15115, 15648},
    {44100, lowpass_mode::cbr, 128, 17000, 16538, 17071},
    {44100, lowpass_mode::cbr, 160, 17500, 17249, 17782},
    {44100, lowpass_mode::cbr, 192, 18600, 18671, 19205},
    {44100, lowpass_mode::cbr, 224, 19400, 19383, 19916},
    {44100, lowpass_mode::cbr, 256, 19700, 19383, 19916},
    {44100, lowpass_mode::cbr, 320, 20500, 20094, 20627},
    {44100, lowpass_mode::vbr, 0, 22050, 0, 0},
    {44100, lowpass_mode::vbr, 1, 19500, 19383, 19916},
    {44100, lowpass_mode::vbr, 2, 18500, 18671, 19205},
    {44100, lowpass_mode::vbr, 3, 18000, 17960, 18494},
    {44100, lowpass_mode::vbr, 4, 17500, 17249, 17782},
    {44100, lowpass_mode::vbr, 5, 17000, 16538, 17071},
    {44100, lowpass_mode::vbr, 6, 16500, 16538, 17071},
    {44100, lowpass_mode::vbr, 7, 15600, 15115, 15648},
    {44100, lowpass_mode::vbr, 8, 15200, 15115, 15648},
    {44100, lowpass_mode::vbr, 9, 7200, 7291, 7824},
    {48000, lowpass_mode::cbr, 32, 5900, 5613, 6194},
    {48000, lowpass_mode::cbr, 40, 7500, 7161, 7742},
    {48000, lowpass_mode::cbr, 48, 7500, 7161, 7742},
    {48000, lowpass_mode::cbr, 56, 9800, 9484, 10065},
    {48000, lowpass_mode::cbr, 64, 11000, 11032, 11613},
    {48000, lowpass_mode::cbr, 80, 13500, 13355, 13935},
    {48000, lowpass_mode::cbr, 96, 15100, 14903, 15484},
    {48000, lowpass_mode::cbr, 112, 15600, 15677, 16258},
    {48000, lowpass_mode::cbr, 128, 17000, 16452, 17032},
    {48000, lowpass_mode::cbr, 160, 17500, 17226, 17806},
    {48000, lowpass_mode::cbr, 192, 18600, 18774, 19355},
    {48000, lowpass_mode::cbr, 224, 19400, 19548, 20129},
    {48000, lowpass_mode::cbr, 256, 19700, 19548, 20129},
    {48000, lowpass_mode::cbr, 320, 20500, 20323, 20903},
    {48000, lowpass_mode::vbr, 0, 24000, 0, 0},
    {48000, lowpass_mode::vbr, 1, 19500, 19548, 20129},
    {48000, lowpass_mode::vbr, 2, 18500, 18000, 18581},
    {48000, lowpass_mode::vbr, 3, 18000, 18000, 18581},
    {48000, lowpass_mode::vbr, 4, 17500, 17226, 17806},
    {48000, lowpass_mode::vbr, 5, 17000, 16452, 17032},
    {48000, lowpass_mode::vbr, 6, 16500, 16452, 17032},
    {48000, lowpass_mode::vbr, 7, 15600, 15677, 16258},
    {48000, lowpass_mode::vbr, 8, 15200, 14903, 15484},
    {48000, lowpass_mode::vbr, 9, 7200, 7161, 7742},
}};

// Matches only the three rates the rows cover. A caller that passes this test can rely on finding
// fourteen CBR rows for the rate.
bool in_table(unsigned sampling_rate) {
  return sampling_rate == 32000 || sampling_rate == 44100 || sampling_rate == 48000;
}

}  // namespace

// The pointer leads into the constant array, so it stays valid for the whole run and must not be
// freed. rows is set to 72.
const lowpass_entry* lame_lowpass_table(std::size_t& rows) {
  rows = table.size();
  return table.data();
}

// A linear scan. No two rows share rate, mode and setting, so the first match is the only one, and
// the pointer it returns outlives the call.
const lowpass_entry* find_lame_lowpass(lowpass_mode mode, unsigned setting, unsigned sampling_rate) {
  for (const lowpass_entry& entry : table)
    if (entry.sampling_rate == sampling_rate && entry.mode == mode && entry.setting == setting) return &entry;
  return nullptr;
}

// Tries the exact row first, then for CBR alone interpolates between the nearest rows on either
// side.
std::optional<unsigned> lame_lowpass_hz(lowpass_mode mode, unsigned setting, unsigned sampling_rate) {
  // Must come before the search for neighbours: a rate without rows would leave both of them null,
  // and the clamping below would then follow a null pointer.
  if (!in_table(sampling_rate)) return std::nullopt;
  if (const lowpass_entry* entry = find_lame_lowpass(mode, setting, sampling_rate)) return entry->lowpass_hz;
  // Qualities are not interpolated. All of 0 to 9 have rows, so a VBR setting that gets here is
  // past 9.
  if (mode == lowpass_mode::vbr) return std::nullopt;
  // An ABR target between the table's bitrates: the rows are in rising
  // bitrate order.
  const lowpass_entry* below = nullptr;
  // below is overwritten by each smaller bitrate and ends at the nearest one, while above keeps
  // the first larger one. For 144 kbit/s they stop at 128 and 160.
  const lowpass_entry* above = nullptr;
  for (const lowpass_entry& entry : table) {
    if (entry.sampling_rate != sampling_rate || entry.mode != lowpass_mode::cbr) continue;
    if (entry.setting < setting) below = &entry;
    if (entry.setting > setting && above == nullptr) above = &entry;
  }
  // No row equals the setting here, so at most one neighbour is missing. Under 32 kbit/s the
  // lowest row answers: 8 kbit/s at 44.1 kHz gives 5400.
  if (below == nullptr) return above->lowpass_hz;
  // Past 320 kbit/s the highest row answers, 20500 at 44.1 kHz.
  if (above == nullptr) return below->lowpass_hz;
  // The cast keeps this from being an integer division, which would always give 0. 144 between 128
  // and 160 gives 16 / 32 = 0.5.
  const double share = static_cast<double>(setting - below->setting) / (above->setting - below->setting);
  // Adding 0.5 makes the truncating cast round to nearest: 17000 + 0.5 * 500 + 0.5 is cut to
  // 17250. The subtraction is done in double so that it cannot wrap as unsigned.
  return static_cast<unsigned>(below->lowpass_hz + share * (static_cast<double>(above->lowpass_hz) - below->lowpass_hz) + 0.5);
}

// Relies on the CBR rows of a rate standing in rising order, so that the first row to reach the
// cutoff is the lowest bitrate.
std::optional<unsigned> typical_bitrate_kbps(double cutoff_hz, unsigned sampling_rate) {
  const unsigned rate = in_table(sampling_rate) ? sampling_rate : 44100;
  for (const lowpass_entry& entry : table) {
    if (entry.sampling_rate != rate || entry.mode != lowpass_mode::cbr) continue;
    // Only the 32 kHz rows from 128 kbit/s up meet this, at 16000 * 2. Every later CBR row of that
    // rate does too, so the loop can end.
    if (entry.lowpass_hz * 2 >= rate) break;  // filters nothing: no class
    // With a cutoff of 16900 at 44.1 kHz the bar is 16600: 112 kbit/s (15600) falls short and 128
    // kbit/s (17000) is the answer.
    if (entry.lowpass_hz >= cutoff_hz - 300.0) return entry.setting;
  }
  return std::nullopt;
}

}  // namespace ratescope::audio
