// The async runtime: commands wait for broker calls without holding a task
// thread, abnormal jobs become join errors, shutdown refuses new work.
#include "gui/async/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace orvane::gui {
namespace {

using namespace std::chrono_literals;

// All three arguments are taken by value, so the coroutine frame owns its copies while the task is
// suspended. An abnormal end of the job comes back as -1, which can't be mistaken for one of the
// values 0 to 2 that the test passes in.
Task<int> wait_for_gate(Runtime rt, std::shared_future<void> gate, int value) {
  auto job = rt.blocking([gate, value] {
    gate.wait();
    return value;
  });
  auto joined = co_await job;
  co_return joined ? joined.value() : -1;
}

// Bridges a task to a std::future, so the test's own thread can wait with a time limit instead of
// awaiting.
Task<void> deliver(Task<int> work, std::shared_ptr<std::promise<int>> out) { out->set_value(co_await std::move(work)); }

TEST(Runtime, WaitingForBlockingJobsLeavesTheTaskThreadFree) {
  Runtime rt(RuntimeOptions{.task_threads = 1});
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();

  std::vector<std::future<int>> slow;
  for (int i = 0; i < 3; ++i) {
    auto p = std::make_shared<std::promise<int>>();
    slow.push_back(p->get_future());
    ASSERT_TRUE(rt.spawn(deliver(wait_for_gate(rt, gate, i), p)));
  }
  // Three commands are stuck in broker calls; a fourth still runs at once
  // on the only task thread.
  auto quick = std::make_shared<std::promise<int>>();
  auto quick_answer = quick->get_future();
  auto immediate = []() -> Task<int> { co_return 42; };
  ASSERT_TRUE(rt.spawn(deliver(immediate(), quick)));
  ASSERT_EQ(quick_answer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(quick_answer.get(), 42);
  // Counted while the gate is still shut, so none of the three jobs can have returned its thread
  // yet.
  EXPECT_GE(rt.blocking_threads(), 3u);

  // One set_value releases all three jobs, because they hold copies of the same shared_future.
  open.set_value();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(slow[i].wait_for(5s), std::future_status::ready);
    EXPECT_EQ(slow[i].get(), i);
  }
  rt.shutdown();
}

TEST(Runtime, AJobThatThrowsGivesAJoinError) {
  Runtime rt;
  auto out = std::make_shared<std::promise<std::string>>();
  auto answer = out->get_future();
  // The body takes parameters instead of captures: parameters are copied into the coroutine frame,
  // while captures stay in the lambda object, which the task may outlive.
  auto body = [](Runtime rt, std::shared_ptr<std::promise<std::string>> out) -> Task<void> {
    auto job = rt.blocking([]() -> int { throw std::runtime_error("socket exploded"); });
    auto joined = co_await job;
    out->set_value(joined ? "value" : joined.error().text());
  };
  ASSERT_TRUE(rt.spawn(body(rt, out)));
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(answer.get(), "job ended abnormally: socket exploded");
  rt.shutdown();
}

TEST(Runtime, AThrowingTaskDoesNotTakeItsThreadDown) {
  // With a single task thread, the second task can answer only if that thread survived the
  // exception of the first.
  Runtime rt(RuntimeOptions{.task_threads = 1});
  // The unreachable co_return makes this lambda a coroutine. Without it the throw would happen in
  // the call fails() on the test's thread, not inside the task.
  auto fails = []() -> Task<void> {
    throw std::logic_error("bug");
    co_return;
  };
  ASSERT_TRUE(rt.spawn(fails()));
  auto quick = std::make_shared<std::promise<int>>();
  auto answer = quick->get_future();
  auto immediate = []() -> Task<int> { co_return 7; };
  ASSERT_TRUE(rt.spawn(deliver(immediate(), quick)));
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(answer.get(), 7);
  rt.shutdown();
}

TEST(Runtime, ShutdownRefusesNewWorkAndDoesNotWaitForBusyJobs) {
  Runtime rt;
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  // The flags are shared with the job because shutdown doesn't wait for it, so it could outlive
  // this function's locals.
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(rt.spawn_blocking([gate, started, finished] {
    *started = true;
    gate.wait();
    *finished = true;
  }));
  // Waits up to 500 times 10 ms, about 5 s, until the job is really running; otherwise shutdown
  // would not be tested against a busy job.
  for (int i = 0; i < 500 && !*started; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(*started);
  rt.shutdown();  // returns although the job is still blocked
  EXPECT_FALSE(rt.spawn_blocking([] {}));
  auto nothing = []() -> Task<void> { co_return; };
  EXPECT_FALSE(rt.spawn(nothing()));
  // The gate opens after shutdown, which shows that a job already running still goes on to its
  // end.
  open.set_value();
  for (int i = 0; i < 500 && !*finished; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(*finished);
}

}  // namespace
}  // namespace orvane::gui
