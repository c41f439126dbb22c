// The built binary run on byte streams and real files: texts, order and
// exit codes of the command line, the scan, the report and the chart.
#include <sstream>
#include <string>
#include <vector>

#include <boost/version.hpp>
#include <gtest/gtest.h>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

// Runs the ratescope binary as a child process and compares its exit code, standard output and
// standard error with literal texts. Input comes from mp3_builder, written out through temp_file
// or scratch_folder, or from sample files in the data folder; its path goes to run_binary, which
// hands back a run_result. The tests share constants but no changing state, so they can run in any
// order. Many expected numbers follow from the frame length: 128 kbit/s at 44100 Hz gives 144 *
// 128000 / 44100, cut to 417 bytes.
const std::string program = RATESCOPE_BINARY;
const std::string data_dir = RATESCOPE_TEST_DATA;

// Compared as the exact end of standard error for a built CBR stream, and looked for in the
// encoder-made files, where it must be present for CBR and absent for VBR. A change of wording in
// the program has to be made here too.
const std::string cbr_warning =
    "This appears to be a CBR file!\n\tIf the plot shows more than one bitrate either the file or\n"
    "\tthis program will be wrong.\n";

// The command line ---------------------------------------------------------

TEST(command_line, no_arguments_reports_the_missing_input_on_stderr) {
  // With no arguments the run is a usage error, so even the banner goes to standard error and
  // standard output stays empty for a pipe.
  const run_result r = run_binary({});
  EXPECT_EQ(64, r.exit_code);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(starts_with(r.err, banner + "No input file provided\nUsage: ratescope [options] <file.mp3>\n"
                                           "Available options:\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "Graphics output options"));
}

// The three options each end the run with their own text, so a fixed precedence decides when
// several are given: -h over -H over -V, wherever they stand on the command line.
TEST(command_line, help_wins_over_full_help_which_wins_over_version) {
  const run_result help = run_binary({"--help"});
  EXPECT_EQ(0, help.exit_code);
  EXPECT_TRUE(starts_with(help.out, banner + "Usage: ratescope [options] <file.mp3>\nAvailable options:\n"))
      << help.out;
  EXPECT_TRUE(contains(help.out, "Graphics output options"));
  EXPECT_TRUE(contains(help.out, "manually choose plotter (use \"list\" for a"));
  EXPECT_TRUE(contains(help.out, "--old-colourscheme"));
  // This heading tells the two helps apart: the short one must lack it and the full one must have
  // it.
  EXPECT_FALSE(contains(help.out, "Aliased options"));
  EXPECT_EQ("", help.err);
  EXPECT_EQ(help.out, run_binary({"-h", "-H", "-V"}).out);
  // The same text with -h last shows that precedence, and not the first option seen, picks the
  // output.
  EXPECT_EQ(help.out, run_binary({"-V", "-h"}).out);

  const run_result full = run_binary({"-H", "-V"});
  EXPECT_EQ(0, full.exit_code);
  EXPECT_TRUE(contains(full.out, "Graphics output options"));
  EXPECT_TRUE(contains(full.out, "Aliased options"));
  EXPECT_TRUE(contains(full.out, "same as --old-colourscheme"));
}

// True when text has the layout of asctime without its newline:
// "Www Mmm dd hh:mm:ss yyyy", the day padded with a space.
bool is_asctime_layout(const std::string& text) {
  static const std::string days = "SunMonTueWedThuFriSat";
  static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // This check must come first: the code below indexes up to position 23 and takes substrings
  // without testing bounds.
  if (text.size() != 24) return false;
  // Tests count characters from position at, both ends within the 24 already checked. It compares
  // with '0' and '9' directly, so the locale plays no part.
  const auto digits = [&](std::size_t at, std::size_t count) {
    for (std::size_t i = at; i < at + count; ++i)
      if (text[i] < '0' || text[i] > '9') return false;
    return true;
  };
  // Position 8 may be a space or a digit while position 9 must be a digit, so both " 3" and "13"
  // pass as a day. The numbers are tested for their place and not for their range.
  return days.find(text.substr(0, 3)) % 3 == 0 && months.find(text.substr(4, 3)) % 3 == 0 &&
         text[3] == ' ' && text[7] == ' ' && (text[8] == ' ' || digits(8, 1)) && digits(9, 1) &&
         text[10] == ' ' && digits(11, 2) && text[13] == ':' && digits(14, 2) && text[16] == ':' &&
         digits(17, 2) && text[19] == ' ' && digits(20, 4);
}

TEST(command_line, version_prints_four_lines_after_the_banner) {
  const run_result r = run_binary({"-V"});
  EXPECT_EQ(0, r.exit_code);
  // Fatal, because substr on the next line throws when the output is shorter than the banner.
  ASSERT_TRUE(starts_with(r.out, banner)) << r.out;
  std::istringstream lines(r.out.substr(banner.size()));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // Fatal, because got[0] to got[3] are read below. A final newline adds no empty line to the
  // count, as getline yields nothing after it.
  ASSERT_EQ(4u, got.size()) << r.out;
  // BOOST_VERSION packs major * 100000 + minor * 100 + patch: 107400 gives 107400 / 100000 = 1,
  // 1074 % 1000 = 74 and 107400 % 100 = 0, so "1.74.0". The test and the binary must be built
  // against the same Boost headers.
  EXPECT_EQ("Boost version: " + std::to_string(BOOST_VERSION / 100000) + "." +
                std::to_string(BOOST_VERSION / 100 % 1000) + "." + std::to_string(BOOST_VERSION % 100),
            got[0]);
  // A fixed text, unlike the Boost line, which is worked out from the header. It has to be edited
  // whenever the program prints another GD version.
  EXPECT_EQ("GD lib version: 2.0.34", got[1]);
  const std::string date_label = "Date of compilation: ";
  // The order of the two conditions matters: substr throws on a line shorter than the label, and
  // the prefix test keeps it from being reached then.
  EXPECT_TRUE(starts_with(got[2], date_label) && is_asctime_layout(got[2].substr(date_label.size()))) << got[2];
#if defined(__clang__)
  // Clang defines __GNUC__ as well, so it has to be asked for first. The expected text names the
  // compiler of this test, which must therefore also be the one that built the binary.
  const std::string compiler = "Clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__);
#else
  const std::string compiler = "GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__);
#endif
  EXPECT_EQ("Compiled with " + compiler, got[3]);
}

TEST(command_line, plotter_list_goes_to_stderr_in_any_case_without_input) {
  for (const char* name : {"list", "LIST", "List"}) {
    SCOPED_TRACE(name);
    // No input file is named, yet the run succeeds: the list is answered before a missing input
    // would count as a usage error.
    const run_result r = run_binary({"-p", name});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Available plotters:\n* console: textual, printed\n* gd: graphical, file output\n"
              "* chart: graphical, file output\n\n",
              r.err);
  }
}

TEST(command_line, option_errors_show_the_options_and_the_library_message) {
  // A valid stream, so that a run that got past its options would succeed and the error can come
  // from nothing but the command line.
  const temp_file file(mp3_builder{}.frames(byte2(9), 2).str());
  // Each message is the full text expected after "ERROR: ". In the case of -j -2 the second word
  // is taken as the value of -j and not as an option, hence a complaint about '--jobs' rather than
  // an unrecognised '-2'.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-v"}, "unrecognised option '-v'"},
      {{"--bogus", file.path()}, "unrecognised option '--bogus'"},
      {{"--format", "xml", file.path()},
       "the argument ('xml') for option '--format' is invalid (text, json, csv, html or brief)"},
      {{"-j", "-2", file.path()}, "the argument ('-2') for option '--jobs' is invalid"},
      {{"-j", "many", file.path()}, "the argument ('many') for option '--jobs' is invalid"},
      {{"-g", "-o", "x.png", file.path(), file.path()},
       "option '--output' names one picture and cannot be used with more than one input file"},
      {{"-g", "-g", file.path()}, "option '--image' cannot be specified more than once"},
      {{file.path(), "--input"}, "the required argument for option '--input' is missing"},
      {{"--help=yes"}, "option '--help' does not take any arguments"},
      {{"--old", file.path()}, "option '--old' is ambiguous and matches '--old-colorscheme', and "
                               "'--old-colourscheme'"},
      {{"--hel"}, "option '--hel' is ambiguous and matches '--help', and '--help-full'"},
  };
  for (const auto& c : cases) {
    // The trace shows the first argument alone, so cases that begin alike, such as the two with
    // -j, are told apart by the message in the failed comparison.
    SCOPED_TRACE(c.args.front());
    const run_result r = run_binary(c.args);
    EXPECT_EQ(64, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(starts_with(r.err, "Available options:\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "\nERROR: "));
    // The 8 is the length of "\nERROR: " with its newline. Everything up to the end of the stream
    // is compared, so the message must come last, with no newline after it.
    EXPECT_EQ(r.err.substr(r.err.find("\nERROR: ") + 8), c.message);
  }
}

TEST(command_line, file_names_keep_their_order_among_options) {
  const scratch_folder s;
  const std::string bytes = mp3_builder{}.frames(byte2(9), 3).str();
  std::vector<std::string> names;
  for (const char* name : {"a", "b", "c", "d", "e", "-f", "help"}) names.push_back(s.write(name, bytes));
  // Names before, between and after options, given with -i and after --;
  // a value of an option that reads like an option name stays its value.
  const auto shown = [](const run_result& r) {
    // Takes the first column of each CSV row as the file name. The cut is at the first comma with
    // no unquoting, so the names used here must not contain commas or need quotes.
    std::vector<std::string> files;
    std::istringstream rows(r.out);
    std::string row;
    std::getline(rows, row);  // the header
    while (std::getline(rows, row)) files.push_back(row.substr(0, row.find(',')));
    return files;
  };
  const run_result r = run_binary({names[0], names[1], "--format", "csv", names[2], "-i", names[3], names[4], "-j",
                                   "2", "-p", "help", "--", names[5], names[6]});
  EXPECT_EQ(70, r.exit_code) << "no plotter named help";
  // All seven rows are there in command line order although the run fails for its plotter and two
  // jobs are asked for. A job that finishes early must not get its row printed early.
  EXPECT_EQ(names, shown(r));
  // Without --, the names after the last option are taken apart from it.
  const run_result after = run_binary({names[0], "--format", "csv", names[1], "-i", names[2], names[3], names[4],
                                       "-j", "2", names[5], names[6]});
  EXPECT_EQ(0, after.exit_code) << after.err;
  EXPECT_EQ(names, shown(after));
}

TEST(command_line, unreadable_input_is_reported_before_the_plotter_name) {
  for (const std::string& name : {std::string("/nonexistent/song.mp3"), std::string("")}) {
    const run_result r = run_binary({"-p", "nosuch", "-i", name});
    // Both the file and the plotter name are bad here; 66 rather than 70 shows that the input is
    // tried first.
    EXPECT_EQ(66, r.exit_code);
    EXPECT_EQ(banner, r.out);
    // The line as it has always been, then the system's reason.
    EXPECT_EQ("Failed to read from input file " + name + "\nNo such file or directory\n", r.err);
  }
}

TEST(command_line, plotter_names_are_lowered_and_unknown_ones_fail) {
  const temp_file file(mp3_builder{}.frames(byte2(9), 3).str());
  const run_result console = run_binary({"-p", "Console", file.path()});
  EXPECT_EQ(0, console.exit_code);
  EXPECT_TRUE(contains(console.out, "* Bitrate plot:\n[   free]: 0"));

  const run_result unknown = run_binary({"-p", "nosuch", file.path()});
  EXPECT_EQ(70, unknown.exit_code);
  EXPECT_EQ(banner, unknown.out);
  // The names there are follow, so that no one need guess.
  EXPECT_EQ(program + ": No plotter with such name available\nThe plotters are: console, gd, chart\n", unknown.err);

  // An empty name chooses by type; an output name alone writes no file.
  const run_result empty = run_binary({"-p", "", "-o", file.path() + ".out.png", file.path()});
  EXPECT_EQ(0, empty.exit_code);
  // Equal to the run that named the console plotter, so the empty name picked it although -o gave
  // a name ending in .png.
  EXPECT_EQ(console.out, empty.out);
  EXPECT_EQ("", read_file(file.path() + ".out.png"));
}

TEST(command_line, failed_write_to_stdout_is_an_error) {
  const temp_file file(mp3_builder{}.frames(byte2(9), 3).str());
  // The second run reads no file: a lost version text has to fail just as a lost report does.
  for (const std::vector<std::string>& args : {std::vector<std::string>{file.path()}, {"--version"}}) {
    run_settings settings;
    // Linux lets /dev/full be opened and fails writes to it with ENOSPC. Buffered output may meet
    // that error as late as its last flush, so the program has to check that too before it picks
    // its exit code.
    settings.stdout_path = "/dev/full";
    const run_result r = run_binary(args, settings);
    EXPECT_EQ(74, r.exit_code);
    EXPECT_TRUE(contains(r.err, program + ": Failed to write to standard output\n")) << r.err;
  }
}

TEST(command_line, running_out_of_memory_is_reported_with_code_70) {
  if (built_with_sanitizers) GTEST_SKIP() << "sanitizers need more address space than the limit";
  // A free-format frame, then eight million four-byte frames of the bad
  // bitrate, kept in eight bytes each, outgrow
  // 64 MiB of address space.
  const temp_file file(std::string("\xFF\xFF\x00\xFF", 4) + std::string(32'000'000, '\xFF'));
  run_settings settings;
  // 64 MiB is 67108864 bytes. Eight million records of eight bytes take 64000000 of them, which
  // leaves about 3 MB for the program, its libraries and its stacks.
  settings.address_space_limit = 64L << 20;
  const run_result r = run_binary({file.path()}, settings);
  EXPECT_EQ(70, r.exit_code);
  EXPECT_TRUE(contains(r.err, program + ": Out of memory\n")) << r.err;
}

// The scan, the report and the chart ---------------------------------------

TEST(console_run, cbr_stream_gives_the_whole_output_byte_for_byte) {
  // The last argument is the fourth header byte: the top two bits of 0x64 are 01, which is joint
  // stereo in the report below.
  const temp_file file(mp3_builder{}.frames(byte2(9), 1000, 0x64).str());
  const run_result r = run_binary({file.path()});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(banner +
                "This file doesn't contain an ID3v2 header\n"
                "* Information gathered from the first frame:\n"
                "MPEG Version: MPEG v1\nMPEG Layer: Layer III\nHas CRC: No\nNominal bitrate: 128 kbps\n"
                "Sampling rate: 44100 Hz\nChannel mode: Joint Stereo\n"
                "* VBR Information: NOT a VBR file\n"
                "* Bitrate plot:\n"
                "[   free]: 0    \n"
                "[ 32kbps]: 0    \n"
                "[ 40kbps]: 0    \n"
                "[ 48kbps]: 0    \n"
                "[ 56kbps]: 0    \n"
                "[ 64kbps]: 0    \n"
                "[ 80kbps]: 0    \n"
                "[ 96kbps]: 0    \n"
                "[112kbps]: 0    \n"
                "[128kbps]: 1000 ...............................................................\n"
                "[160kbps]: 0    \n"
                "[192kbps]: 0    \n"
                "[224kbps]: 0    \n"
                "[256kbps]: 0    \n"
                "[320kbps]: 0    \n"
                "[invalid]: 0\nAverage bitrate is 128 kbps\n\twith a total of 1000 frames\n"
                "\twhich yields a theoretical (audio data) size of 416000 bytes\n",
            r.out);
  // The byte named is where the last frame starts: 999 * 417 = 416583. The size in the report is
  // another figure, 416 bytes for each of 1000 frames, so the two don't agree and needn't.
  EXPECT_EQ("No more frames found after byte #416583\n1000 frames read\n" + cbr_warning, r.err);
}

TEST(console_run, vbr_stream_reports_the_xing_fields_and_skips_its_frame) {
  // The 15 sets all four Xing flags: 1 for the frame count, 2 for the file size, 4 for the TOC and
  // 8 for the VBR scale. The report must then show a line for each.
  const std::string bytes =
      mp3_builder{}.xing_frame(byte2(9), 5, 2922, 15).frames(byte2(9), 2).frames(byte2(11), 2).frames(byte2(5), 1).str();
  const temp_file file(bytes);
  const run_result r = run_binary({file.path()});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_TRUE(contains(r.out, "* VBR Information: \nVBR file\n\tNumber of frames included (5)\n"
                              "\tFile size included (2922)\n\tTOC included\n\tVBR scale included\n* Bitrate plot:\n"))
      << r.out;
  // The bars scale to the largest count, 2: 66 dots for it, 33 for 1.
  for (const char* row : {"\n[ 64kbps]: 1 .................................\n",
                          "\n[128kbps]: 2 ..................................................................\n",
                          "\n[192kbps]: 2 ..................................................................\n"})
    EXPECT_TRUE(contains(r.out, row)) << row << r.out;
  // Two frames of 128, two of 192 and one of 64 make 704, and 704 / 5 = 140.8. Counting the Xing
  // frame as a sixth would give 832 / 6 = 138.67.
  EXPECT_TRUE(contains(r.out, "Average bitrate is 140.8 kbps\n\twith a total of 5 frames\n"));
  EXPECT_FALSE(contains(r.err, "CBR"));
  // This count is of frames walked, so the Xing frame is in it: 6 here against the 5 in the
  // report.
  EXPECT_TRUE(contains(r.err, "\n6 frames read\n")) << r.err;

  // Flag 8 alone: the lines for frame count, file size and TOC must be left out, not printed with
  // zeros.
  const temp_file scale_only(mp3_builder{}.xing_frame(byte2(9), 0, 0, 8).frames(byte2(9), 1).str());
  EXPECT_TRUE(contains(run_binary({scale_only.path()}).out, "\nVBR file\n\tVBR scale included\n* Bitrate plot:\n"));
}

TEST(console_run, tag_and_junk_are_reported) {
  const temp_file tagged(mp3_builder{}.id3v2(4096, 4, 0x40).frames(byte2(9), 2).str());
  const run_result t = run_binary({tagged.path()});
  EXPECT_EQ(0, t.exit_code);
  EXPECT_TRUE(contains(t.out, banner + "Tag Identifier / File Magic: ID3\nTag version: 0x0400\nID3V2 Flags: 0x40\n"
                                       "Tag size: 4096\n* Information gathered from the first frame:\n"))
      << t.out;
  // The last frame starts after the ten-byte tag header, the 4096 bytes of the tag and one frame:
  // 10 + 4096 + 417 = 4523. The tag size in the report leaves the header out.
  EXPECT_TRUE(contains(t.err, "No more frames found after byte #4523\n2 frames read\n")) << t.err;

  // Zero bytes cannot form a frame sync, so the first header is found at offset 100, the number
  // the warning gives.
  const temp_file junk(mp3_builder{}.zeros(100).frames(byte2(9), 2).str());
  const run_result j = run_binary({junk.path()});
  EXPECT_EQ(0, j.exit_code);
  EXPECT_TRUE(starts_with(j.err, "WARNING: Junk at the beginning of the file (up to byte #100)\n"
                                 "\tFile information might be inaccurate.\n\n"))
      << j.err;
}

TEST(console_run, frames_with_odd_headers_are_counted_where_they_belong) {
  // CRC, bad index, free format, reserved rate: all walked and counted (a
  // free-format header after a frame without a length, as any header of
  // the stream's kind there). An MPEG-2 header among MPEG-1 frames is no
  // frame.
  const std::string bytes = mp3_builder{}
                                .frame(byte2(9), 0x40, 0xFA)
                                .frame(byte2(15))
                                .frame(byte2(0))
                                .frame(byte2(15))
                                .frame(byte2(9, 3))
                                .frame(byte2(9), 0x40, 0xF3)
                                .str();
  const temp_file file(bytes);
  const run_result r = run_binary({file.path()});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_TRUE(contains(r.out, "Has CRC: Yes\n"));
  // The largest row is 128kbps with 2, the CRC frame and the one of the reserved rate, so the
  // single free-format frame gets half of the 66 dots.
  EXPECT_TRUE(contains(r.out, "[   free]: 1 " + std::string(33, '.') + "\n")) << r.out;
  // The two bad indexes go to the invalid row and stay out of the average, while the free-format
  // frame counts as 0: (128 + 0 + 128) / 3 = 85.33 over 3 frames.
  EXPECT_TRUE(contains(r.out, "[invalid]: 2\nAverage bitrate is 85.33 kbps\n\twith a total of 3 frames\n")) << r.out;
  // Headers without a known length are stepped over by their four bytes: the frames start at 0,
  // 417, 421, 425 and 429. The fifth, of the reserved rate, is the last one counted.
  EXPECT_TRUE(contains(r.err, "No more frames found after byte #429\n5 frames read\n")) << r.err;
}

// Real encoder-made files, counted against an independent frame walk.
TEST(console_run, encoder_made_files_give_their_true_frame_counts) {
  // The header frame, Xing or Info, carries no audio and is no row.
  const struct {
    const char* file;
    bool vbr;
    bool header_frame;
    // Labels carry the padding of the chart, as in " 56kbps", because they are matched together
    // with the brackets around them.
    std::vector<std::pair<const char*, unsigned>> rows;  // the rows that hold frames
  } cases[] = {
      {"cbr_info.mp3", false, true, {{"128kbps", 78}}},
      {"vbr_xing.mp3", true, true,
       {{" 56kbps", 4}, {" 64kbps", 25}, {" 80kbps", 17}, {" 96kbps", 18}, {"112kbps", 21}, {"128kbps", 4},
        {"160kbps", 2}, {"192kbps", 1}, {"224kbps", 1}}},
      {"mono_vbr.mp3", true, true,
       {{" 40kbps", 8}, {" 48kbps", 19}, {" 56kbps", 3}, {" 64kbps", 15}, {" 80kbps", 18}, {" 96kbps", 24},
        {"112kbps", 2}, {"128kbps", 1}, {"160kbps", 2}, {"224kbps", 1}}},
      {"id3v2_tagged.mp3", false, true, {{"128kbps", 40}}},
      {"cbr_notag_false_sync.mp3", false, false, {{"128kbps", 78}}},
      {"cbr32.mp3", false, false, {{" 32kbps", 59}}},
      // Its Info frame is of 64 kbit/s: no row of its own.
      {"ffmpeg_cbr32.mp3", false, true, {{" 32kbps", 21}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const run_result r = run_binary({data_dir + "/" + c.file});
    EXPECT_EQ(0, r.exit_code);
    unsigned total = 0;
    for (const auto& [label, count] : c.rows) {
      // The space after the number ends it, so an expected 7 would not match a row that holds 78.
      EXPECT_TRUE(contains(r.out, "\n[" + std::string(label) + "]: " + std::to_string(count) + " ")) << label;
      total += count;
    }
    EXPECT_TRUE(contains(r.out, "[invalid]: 0\n"));
    EXPECT_TRUE(contains(r.out, "\twith a total of " + std::to_string(total) + " frames\n"));
    // The rows of vbr_xing.mp3 add up to 93, the total in the report; with its header frame 94
    // frames are read. Files without such a frame must show the same number in both places.
    EXPECT_TRUE(contains(r.err, "\n" + std::to_string(total + (c.header_frame ? 1 : 0)) + " frames read\n")) << r.err;
    // Tests both ways at once: the warning has to appear for a CBR file and must not for a VBR
    // one.
    EXPECT_EQ(!c.vbr, contains(r.err, cbr_warning));
  }
  // The whole chart, so that empty rows, padding and bar lengths are covered too. Counts are
  // padded to the widest, here two digits. Bars are cut down and not rounded: against 65 dots for
  // 25 frames, 4 frames give 10.4 and so 10 dots, and 1 frame gives 2.6 and so 2.
  const std::string vbr_xing_chart =
      "* Bitrate plot:\n"
      "[   free]: 0  \n"
      "[ 32kbps]: 0  \n"
      "[ 40kbps]: 0  \n"
      "[ 48kbps]: 0  \n"
      "[ 56kbps]: 4  ..........\n"
      "[ 64kbps]: 25 .................................................................\n"
      "[ 80kbps]: 17 ............................................\n"
      "[ 96kbps]: 18 ..............................................\n"
      "[112kbps]: 21 ......................................................\n"
      "[128kbps]: 4  ..........\n"
      "[160kbps]: 2  .....\n"
      "[192kbps]: 1  ..\n"
      "[224kbps]: 1  ..\n"
      "[256kbps]: 0  \n"
      "[320kbps]: 0  \n"
      "[invalid]: 0\n";
  EXPECT_TRUE(contains(run_binary({data_dir + "/vbr_xing.mp3"}).out, vbr_xing_chart));
}

TEST(console_run, tagged_file_reports_its_id3v2_header) {
  const run_result r = run_binary({data_dir + "/id3v2_tagged.mp3"});
  // The version is printed as two bytes, major then revision, so this 2.3 tag reads 0x0300 where
  // the built 2.4 tag above reads 0x0400.
  EXPECT_TRUE(contains(r.out, "Tag Identifier / File Magic: ID3\nTag version: 0x0300\nID3V2 Flags: 0x00\n"
                              "Tag size: 220\n"))
      << r.out;
}

}  // namespace
}  // namespace ratescope::test
