// Audio files made for a test by sox and lame, where a real encoder's
// bytes matter (the decoder's figures, an encoder's tag).
#ifndef RATESCOPE_TESTS_SUPPORT_ENCODED_AUDIO_H
#define RATESCOPE_TESTS_SUPPORT_ENCODED_AUDIO_H

#include <string>
#include <vector>

#include "support/temp_file.h"

namespace ratescope::test {

/// Makes WHAT.mp3 in folder: sox's synth effect with the arguments synth
/// (44.1 kHz, two channels; sox -R: its noise the same at every run),
/// encoded by lame with lame_options; empty when either tool is missing or
/// fails.
std::string encoded(const scratch_folder& folder, const std::string& what, const std::vector<std::string>& synth,
                    const std::vector<std::string>& lame_options);

}  // namespace ratescope::test

#endif
