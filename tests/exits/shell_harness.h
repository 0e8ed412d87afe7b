// A whole shell (make_shell) for the exit tests: the configuration
// folder, and so the order journal, in a temporary directory that outlives
// any one shell (a restart makes a new shell over the same files); the
// session factory is the test's. Commands are invoked as the window host
// does and awaited.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "gui/held_stops.h"
#include "gui/live/page_events.h"
#include "gui/shell.h"
#include "tests/gui/shell_fakes.h"
#include "tests/support/temp_dir.h"

namespace orvane::testing {

class ShellHarness {
 public:
  explicit ShellHarness(gui::SessionFactory connect) : connect_(std::move(connect)) {}
  ~ShellHarness() { end(); }

  std::filesystem::path config_dir() const { return dir_.path() / ".config" / "orvane"; }

  void start(Config config) {
    gui::ShellEnv env;
    env.connect = connect_;
    env.secrets = std::make_shared<MemoryStore>();
    env.config_path = [path = config_dir() / "config.toml"]() -> Result<std::filesystem::path> { return path; };
    env.clock = [] { return std::chrono::system_clock::now(); };
    env.bridge_wait = std::chrono::milliseconds(100);
    shell_ = gui::make_shell(std::move(config), sink_, std::move(env));
  }

  // As when the window closes: the journal is flushed, the shell (and with
  // it everything the shell held) goes, without a disconnect.
  void end() {
    if (!shell_) return;
    shell_->on_window_close(std::chrono::seconds(2));
    shell_.reset();
  }

  gui::CommandOutcome call(const std::string& name, Json args = Json::object()) {
    auto done = std::make_shared<std::promise<gui::CommandOutcome>>();
    auto answer = done->get_future();
    shell_->commands().invoke(name, args, [done](gui::CommandOutcome o) { done->set_value(std::move(o)); });
    if (answer.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not answer";
      return gui::CommandOutcome::fail("no answer");
    }
    return answer.get();
  }

  RecordingSink& sink() { return sink_; }

 private:
  gui::SessionFactory connect_;
  TempDir dir_;
  RecordingSink sink_;
  std::unique_ptr<gui::Shell> shell_;
};

}  // namespace orvane::testing
