#include "gui/shell.h"

#include "core/base/log.h"
#include "gui/commands/command_router.h"
#include "gui/shell_context.h"

namespace orvane::gui {

namespace {

// Only a closing database is left to wait for: what was queued has been
// flushed on window close.
constexpr std::chrono::milliseconds kLoggerCloseWait{500};

class CommandShell final : public Shell {
 public:
  CommandShell(StartupLoad startup, EventSink& sink, ShellEnv env)
      : ctx_{std::make_shared<ShellState>(std::move(startup.config)), std::make_shared<const ShellEnv>(std::move(env)),
             Runtime(), std::make_shared<EventEmitter>(sink)},
        router_(ctx_) {
    ctx_.gui->config_load_error.set(std::move(startup.error));
  }

  // The process is ending: no disconnect, but nothing may reach the sink
  // any more, a running event bridge is asked to end, and the order logger
  // (flushed by on_window_close) closes its database now rather than
  // whenever the last holder of ShellState lets go.
  ~CommandShell() override {
    ctx_.events->close();
    ctx_.gui->bridge_stop.lock()->request_stop();
    if (std::optional<OrderLogger> logger = ctx_.gui->order_logger.exchange(std::nullopt)) {
      logger->shutdown();
      logger->flush(kLoggerCloseWait);
    }
    ctx_.rt.shutdown();
  }

  CommandHandler& commands() override { return router_; }

  void on_window_close(std::chrono::milliseconds grace) override {
    // A copy of the sending end, so the wait holds no lock.
    std::optional<OrderLogger> logger = ctx_.gui->order_logger.get();
    if (logger) logger->flush(grace);
  }

 private:
  ShellContext ctx_;
  CommandRouter router_;
};

}  // namespace

std::unique_ptr<Shell> make_shell(StartupLoad startup, EventSink& sink, ShellEnv env) {
  return std::make_unique<CommandShell>(std::move(startup), sink, std::move(env));
}

std::unique_ptr<Shell> make_shell(StartupLoad startup, EventSink& sink) {
  return make_shell(std::move(startup), sink, real_shell_env());
}

std::unique_ptr<Shell> make_shell(std::optional<Config> config, EventSink& sink, ShellEnv env) {
  return make_shell(StartupLoad{std::move(config), std::nullopt}, sink, std::move(env));
}

std::unique_ptr<Shell> make_shell(std::optional<Config> config, EventSink& sink) {
  return make_shell(StartupLoad{std::move(config), std::nullopt}, sink);
}

StartupLoad load_startup_config() {
  Result<Config> loaded = Config::load();
  if (loaded) {
    for (const std::string& warning : loaded.value().unknown.warnings) log::line("[config] " + warning);
    return StartupLoad{std::move(loaded).value(), std::nullopt};
  }
  // No file yet is the first run, not a fault: the page offers the dialog.
  Result<std::filesystem::path> path = default_config_path();
  std::error_code ec;
  if (path && !std::filesystem::exists(std::filesystem::symlink_status(path.value(), ec))) return {};
  return StartupLoad{std::nullopt, loaded.error().text()};
}

}  // namespace orvane::gui
