// The spinner's runs, watched through a stream they draw to.
#include "util/spinner.h"

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/locked_capture.h"

namespace ratescope {
namespace {

class spinner : public ::testing::Test {
 protected:
  void SetUp() override { spinner_draw_to(&drawn_); }
  void TearDown() override {
    spinner_stop();
    spinner_wait_idle();
    spinner_draw_to(nullptr);
  }

  // Ticks until the spinner has drawn frames more frames; a tick that finds
  // the thread busy is lost by design, so keep ticking.
  std::string tick_until_drawn(std::size_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = capture_.text();
      if (text.size() >= frames * 4) return text;
      spinner_tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return capture_.text();
  }

  test::locked_capture capture_;
  std::ostream drawn_{&capture_};
};

TEST_F(spinner, ticks_draw_the_four_characters_in_turn) {
  spinner_start();
  const std::string drawn = tick_until_drawn(5);
  spinner_stop();
  spinner_wait_idle();
  const std::string text = capture_.text();
  ASSERT_GE(drawn.size(), 20u);
  EXPECT_EQ("\r[|]\r[/]\r[-]\r[\\]\r[|]", text.substr(0, 20));
  EXPECT_EQ('\r', text.back()) << "a run ends by returning to the start of the line";
}

TEST_F(spinner, stop_returns_once_the_run_has_written_its_last_character) {
  // What the caller writes after the stop must follow the spinner's output.
  for (int run = 0; run < 50; ++run) {
    capture_.reset();
    spinner_start();
    tick_until_drawn(1);
    spinner_stop();
    const std::string text = capture_.text();
    ASSERT_FALSE(text.empty());
    ASSERT_EQ('\r', text.back()) << "run " << run << " drew after its stop: " << text;
  }
}

TEST_F(spinner, a_run_without_ticks_draws_at_most_one_frame_when_stopped) {
  spinner_start();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  spinner_stop();
  spinner_wait_idle();
  const std::string text = capture_.text();
  EXPECT_TRUE(text == "\r" || text == "\r[|]\r") << "got: " << text;
}

TEST_F(spinner, a_stop_at_any_moment_ends_the_run) {
  // Stops right after the start, before the thread can wait, and again
  // twice in a row: each run must end, or spinner_wait_idle never returns.
  for (int run = 0; run < 200; ++run) {
    spinner_start();
    if (run % 2) spinner_tick();
    spinner_stop();
    spinner_stop();
  }
  spinner_wait_idle();
  SUCCEED();
}

TEST_F(spinner, every_run_starts_again_with_the_first_character) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    capture_.reset();
    spinner_start();
    tick_until_drawn(2);
    spinner_stop();
    spinner_wait_idle();
    EXPECT_EQ("\r[|]\r[/]", capture_.text().substr(0, 8));
  }
  // A stop with no run going on, and twice in a row, draws nothing more.
  const std::string before = capture_.text();
  spinner_stop();
  spinner_stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(before, capture_.text());
}

}  // namespace
}  // namespace ratescope
