#include "gui/host/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvane::gui {
namespace {

struct Ran {
  std::atomic<int> times{0};
  std::thread::id on;
};

gboolean record(gpointer data) {
  auto* ran = static_cast<Ran*>(data);
  ran->on = std::this_thread::get_id();
  ran->times++;
  return G_SOURCE_REMOVE;
}

// Iterates the default context until `ran` ran or a few seconds passed.
void iterate_until_ran(const Ran& ran) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ran.times == 0 && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

// The fault this guards against: a worker posting while the main loop is
// between iterations (the default context free to acquire) ran the reply on
// the worker itself, and WebKit's JavaScript values were made off the main
// thread.
TEST(PostToMainLoop, WorkFromAWorkerRunsOnTheLoopThreadNotTheWorker) {
  Ran ran;
  std::thread worker([&] { post_to_main_loop(&record, &ran); });
  worker.join();
  EXPECT_EQ(ran.times, 0) << "ran on the worker before the loop iterated";
  iterate_until_ran(ran);
  EXPECT_EQ(ran.times, 1);
  EXPECT_EQ(ran.on, std::this_thread::get_id());
}

TEST(PostToMainLoop, FromTheLoopThreadItWaitsForTheNextIteration) {
  Ran ran;
  post_to_main_loop(&record, &ran);
  EXPECT_EQ(ran.times, 0);
  iterate_until_ran(ran);
  EXPECT_EQ(ran.times, 1);
}

}  // namespace
}  // namespace orvane::gui
