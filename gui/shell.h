// The shell: the display-free layer behind the window, made of the
// shared ShellState and the command set, wired to an EventSink. The window
// host creates one at start-up, routes every page command to it and tells
// it when the window closes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "core/config/config.h"
#include "gui/bridge_api.h"
#include "gui/shell_env.h"

namespace orvane::gui {

class Shell {
 public:
  virtual ~Shell() = default;

  // Every page command except close_window, which the window host answers
  // itself.
  virtual CommandHandler& commands() = 0;

  // Called on the main thread when the window is closing. Gives the order
  // logger up to `grace` to write what is queued; makes no disconnect.
  virtual void on_window_close(std::chrono::milliseconds grace) = 0;
};

// What the start-up load leaves behind.
struct StartupLoad {
  std::optional<Config> config;
  // The load's message when there was a file (or no home directory) but no
  // configuration came of it; absent when it loaded, and when there is
  // simply no file yet (a new user, who gets the configuration dialog).
  std::optional<std::string> error;
};

// `config` is the configuration loaded at start-up, absent when loading
// failed. `sink` must outlive the Shell.
std::unique_ptr<Shell> make_shell(std::optional<Config> config, EventSink& sink);
std::unique_ptr<Shell> make_shell(StartupLoad startup, EventSink& sink);
// The same with another environment (tests: a scripted broker, a private
// secret store, a temporary configuration path, a fixed clock).
std::unique_ptr<Shell> make_shell(std::optional<Config> config, EventSink& sink, ShellEnv env);
std::unique_ptr<Shell> make_shell(StartupLoad startup, EventSink& sink, ShellEnv env);

// The start-up load: the configuration at its default path (with the
// one-time credential migration). A failure's message travels to the page
// through get_config (`load_error`). What a loaded file held that this
// program does not read is a warning, not a failure: each of its texts
// (Config::unknown) goes to standard error as "[config] {text}" here and to
// the page through get_config (`load_warnings`).
StartupLoad load_startup_config();

}  // namespace orvane::gui
