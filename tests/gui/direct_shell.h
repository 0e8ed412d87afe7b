// The shell's pieces without make_shell: a ShellState the test can
// reach into, a runtime, and a recording sink. For the event bridge, the
// refresh and commands in states the page cannot produce.
#pragma once

#include <gtest/gtest.h>

#include <future>

#include "gui/commands/commands.h"
#include "gui/shell_context.h"
#include "shell_fakes.h"

namespace orvane::testing {

class DirectShell {
 public:
  explicit DirectShell(std::chrono::milliseconds bridge_wait = 200ms) {
    auto env = std::make_shared<gui::ShellEnv>();
    env->secrets = std::make_shared<MemoryStore>();
    env->config_path = [] { return Result<std::filesystem::path>(Error::configuration("no path in this test")); };
    env->clock = [now = now_ms] {
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(now->load()));
    };
    env->bridge_wait = bridge_wait;
    events = std::make_shared<gui::EventEmitter>(sink);
    ctx = gui::ShellContext{std::make_shared<gui::ShellState>(std::nullopt), env, gui::Runtime(), events};
  }
  ~DirectShell() {
    events->close();
    ctx.gui->bridge_stop.lock()->request_stop();
    // A logger still running would write its last line into a later test.
    if (auto logger = ctx.gui->order_logger.exchange(std::nullopt)) {
      logger->shutdown();
      logger->flush(2s);
    }
    ctx.rt.shutdown();
  }

  // Runs a Task on the runtime and waits for it.
  template <typename T>
  T run(gui::Task<T> task) {
    auto done = std::make_shared<std::promise<T>>();
    auto answer = done->get_future();
    auto wrapper = [](gui::Task<T> t, std::shared_ptr<std::promise<T>> p) -> gui::Task<void> {
      p->set_value(co_await std::move(t));
    };
    EXPECT_TRUE(ctx.rt.spawn(wrapper(std::move(task), done)));
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
    return answer.get();
  }

  void run(gui::Task<void> task) {
    auto done = std::make_shared<std::promise<void>>();
    auto answer = done->get_future();
    auto wrapper = [](gui::Task<void> t, std::shared_ptr<std::promise<void>> p) -> gui::Task<void> {
      co_await std::move(t);
      p->set_value();
    };
    EXPECT_TRUE(ctx.rt.spawn(wrapper(std::move(task), done)));
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
  }

  gui::ShellState& gui() { return *ctx.gui; }

  std::shared_ptr<std::atomic<int64_t>> now_ms = std::make_shared<std::atomic<int64_t>>(0);
  RecordingSink sink;
  std::shared_ptr<gui::EventEmitter> events;
  gui::ShellContext ctx;
};

}  // namespace orvane::testing
