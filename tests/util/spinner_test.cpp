// The spinner's runs, watched through a stream they draw to.
#include "util/spinner.h"

#include <atomic>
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

  // Ticks until the spinner has drawn frames frames since the last reset,
  // and returns what it drew. A tick that finds the thread busy is lost by
  // design, so a second thread keeps ticking while this one waits for them.
  std::string tick_until_drawn(std::size_t frames) {
    std::atomic<bool> drawn{false};
    std::thread ticker([&] {
      while (!drawn.load()) {
        spinner_tick();
        std::this_thread::yield();
      }
    });
    const std::string text = capture_.wait_for_size(frames * 4);
    drawn.store(true);
    ticker.join();
    return text;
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
  // The stop comes before the thread waits for a tick, or while it waits:
  // either way the run ends with at most the one frame the stop wakes.
  for (int run = 0; run < 100; ++run) {
    capture_.reset();
    spinner_start();
    for (int i = 0; i < run; ++i) std::this_thread::yield();
    spinner_stop();
    spinner_wait_idle();
    const std::string text = capture_.text();
    ASSERT_TRUE(text == "\r" || text == "\r[|]\r") << "run " << run << " drew: " << text;
  }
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
  spinner_wait_idle();
  EXPECT_EQ(before, capture_.text());
}

}  // namespace
}  // namespace ratescope
