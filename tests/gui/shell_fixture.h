// A whole shell (make_shell) around scripted fakes: the session
// factory hands out FakeBroker + FakeStreamer sessions, secrets live in
// memory, the configuration file in a temporary directory, the clock is
// fixed. Commands are invoked as the window host does and awaited.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>

#include "gui/shell.h"
#include "shell_fakes.h"

namespace orvane::testing {

namespace fs = std::filesystem;

// What the next connect builds, and what the connects saw.
struct SessionScript {
  std::mutex mu;
  AppState initial = connected_state();
  std::optional<Error> error;
  std::shared_ptr<FakeBroker> broker = std::make_shared<FakeBroker>();
  bool streamer_fails = false;
  std::vector<std::shared_ptr<FakeStreamer::Shared>> streams;
  std::vector<Config> configs_seen;
};

inline Config test_config() {
  Config c;
  c.broker.base_url = "https://dx.example";
  c.account.id = "A1";
  return c;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvane-shell-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    // Let the order logger finish with its directory before it goes.
    if (shell_) shell_->on_window_close(2s);
    shell_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path config_path() const { return dir_ / ".config" / "orvane" / "config.toml"; }
  fs::path db_path() const { return dir_ / ".config" / "orvane" / "orders.db"; }

  gui::ShellEnv env() {
    gui::ShellEnv e;
    e.connect = [script = script_](const Config& config) -> Result<BrokerSession> {
      std::lock_guard<std::mutex> lock(script->mu);
      script->configs_seen.push_back(config);
      if (script->error) return *script->error;
      auto streamer = std::make_unique<FakeStreamer>();
      streamer->fail_start = script->streamer_fails;
      script->streams.push_back(streamer->shared());
      return BrokerSession{script->initial, script->broker, std::move(streamer)};
    };
    e.secrets = store_;
    e.config_path = [path = config_path(), fails = path_fails_]() -> Result<fs::path> {
      if (*fails) return Error::configuration("Cannot determine home directory");
      return path;
    };
    e.clock = [now = now_] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(now->load())); };
    e.bridge_wait = bridge_wait_;
    return e;
  }

  void make(std::optional<Config> config) { shell_ = gui::make_shell(std::move(config), sink_, env()); }

  gui::CommandOutcome call(const std::string& name, Json args = Json::object()) {
    auto done = std::make_shared<std::promise<gui::CommandOutcome>>();
    auto answer = done->get_future();
    shell_->commands().invoke(name, args, [done](gui::CommandOutcome o) { done->set_value(std::move(o)); });
    if (answer.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not answer";
      return gui::CommandOutcome::fail("no answer");
    }
    return answer.get();
  }

  // The error text of a call that must fail.
  std::string error_of(const std::string& name, Json args = Json::object()) {
    gui::CommandOutcome out = call(name, std::move(args));
    EXPECT_FALSE(out.ok) << name << " answered " << out.result.dump();
    return out.error;
  }

  // The result of a call that must succeed.
  Json result_of(const std::string& name, Json args = Json::object()) {
    gui::CommandOutcome out = call(name, std::move(args));
    EXPECT_TRUE(out.ok) << name << " failed: " << out.error;
    return out.result;
  }

  void connect_ok() {
    make_if_needed();
    gui::CommandOutcome out = call("connect");
    ASSERT_TRUE(out.ok) << out.error;
  }

  void make_if_needed() {
    if (!shell_) make(test_config());
  }

  StreamControl stream(std::size_t i = 0) {
    std::lock_guard<std::mutex> lock(script_->mu);
    return StreamControl(script_->streams.at(i));
  }

  FakeBroker& broker() { return *script_->broker; }

  fs::path dir_;
  std::shared_ptr<SessionScript> script_ = std::make_shared<SessionScript>();
  std::shared_ptr<MemoryStore> store_ = std::make_shared<MemoryStore>();
  std::shared_ptr<std::atomic<int64_t>> now_ = std::make_shared<std::atomic<int64_t>>(1'721'017'800'000);
  std::shared_ptr<std::atomic<bool>> path_fails_ = std::make_shared<std::atomic<bool>>(false);
  std::chrono::milliseconds bridge_wait_{200};
  RecordingSink sink_;
  std::unique_ptr<gui::Shell> shell_;
};

}  // namespace orvane::testing
