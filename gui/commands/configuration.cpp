// get_config, save_config, save_theme and get_hotkeys.
//
// A configuration file the start-up load could not use is the user's work:
// get_config adds the load's message as `load_error`, and the first
// save_config copies that file to config.toml.bak before replacing it and
// answers {"backup": path}; otherwise save_config answers nothing. What a
// loaded file held that this program does not read is named in get_config's
// `load_warnings` (a list of texts, absent when there is none), and every
// write of the file keeps it.
//
// The keyring and the file are reached from jobs on the blocking pool, like
// a broker call: `config` is locked only to copy or store, never across
// that I/O. Every write of the file holds `config_load_error` from the
// moment it decides what to write until the file is replaced (and, for
// save_config, the new settings stored), so writes never overtake one
// another and the last one leaves on disk what `config` holds.
#include "gui/commands/commands.h"

namespace orvane::gui::commands {

namespace {

// Config::save at the environment's configuration path.
Status save_at_config_path(const Config& config, const ShellEnv& env) {
  Result<std::filesystem::path> path = env.config_path();
  if (!path) return path.error();
  return config.save(path.value());
}

// Config::save at the configuration path, keeping first a copy of a file
// the start-up load could not use, then storing `config` as the settings.
// The load error is held locked through the copy and the save, so two
// saves cannot both copy: the second would copy the first one's fresh file
// over the user's text. Answers the copy's path when one was made.
Result<std::optional<std::filesystem::path>> save_keeping_unloaded_file(Config config, ShellState& gui,
                                                                         const ShellEnv& env) {
  GuardedLock load_error(gui.config_load_error);
  std::optional<std::filesystem::path> backup;
  if (load_error->has_value()) {
    Result<std::filesystem::path> path = env.config_path();
    if (!path) return path.error();
    Result<std::optional<std::filesystem::path>> kept = keep_config_backup(path.value());
    if (!kept) return kept.error();
    backup = std::move(kept).value();
  }
  if (Status written = save_at_config_path(config, env); !written) return written.error();
  load_error->reset();
  GuardedLock held(gui.config);
  *held = std::move(config);
  return backup;
}

// Writes the settings `config` holds now; nothing when there are none.
Status save_current(ShellState& gui, const ShellEnv& env) {
  GuardedLock write_turn(gui.config_load_error);
  std::optional<Config> config;
  {
    GuardedLock held(gui.config);
    config = *held;
  }
  if (!config) return {};
  return save_at_config_path(*config, env);
}

}  // namespace

Task<CommandOutcome> get_config(ShellContext ctx) {
  std::optional<Config> config = ctx.gui->config.get();
  auto job = ctx.rt.blocking([env = ctx.env] { return load_credentials(*env->secrets); });
  auto joined = co_await job;
  if (!joined) co_return join_failure(joined.error().text());
  // An empty or unreadable store shows as empty fields; the dialog lets the
  // user type them again.
  Credentials credentials = joined.value() ? joined.value().value() : Credentials{};
  Json payload = to_json(make_config_payload(config, credentials));
  if (std::optional<std::string> load_error = ctx.gui->config_load_error.get()) payload["load_error"] = *load_error;
  if (config && !config->unknown.warnings.empty()) payload["load_warnings"] = config->unknown.warnings;
  if (config) payload["chart"] = config->tui.chart;
  co_return CommandOutcome::value(std::move(payload));
}

Task<CommandOutcome> save_config(ShellContext ctx, ConfigPayload payload) {
  if (!payload.username.empty() && !payload.password.empty()) {
    auto job = ctx.rt.blocking([env = ctx.env, username = payload.username, password = payload.password] {
      return save_credentials(*env->secrets, username, password);
    });
    auto joined = co_await job;
    if (!joined) co_return join_failure(joined.error().text());
    if (!joined.value()) co_return CommandOutcome::fail("Failed to save credentials: " + joined.value().error().message());
  }
  // Over what is held, so that what the dialog does not show stays as the
  // file had it; with nothing held, over the defaults.
  Config next = config_from_payload(payload, ctx.gui->config.get());
  auto job = ctx.rt.blocking([gui = ctx.gui, env = ctx.env, next = std::move(next)] {
    return save_keeping_unloaded_file(next, *gui, *env);
  });
  auto joined = co_await job;
  if (!joined) co_return join_failure(joined.error().text());
  Result<std::optional<std::filesystem::path>>& saved = joined.value();
  if (!saved) co_return CommandOutcome::fail("Failed to save config: " + saved.error().message());
  ctx.events->emit(kHotkeysUpdated, Json(nullptr));
  if (const std::optional<std::filesystem::path>& backup = saved.value()) {
    co_return CommandOutcome::value(Json{{"backup", backup->string()}});
  }
  co_return CommandOutcome::nothing();
}

Task<CommandOutcome> save_theme(ShellContext ctx, std::string theme) {
  {
    auto config = ctx.gui->config.lock();
    if (!config->has_value()) co_return CommandOutcome::nothing();  // nothing to keep the theme in
    if (theme.empty() || theme == "default") {
      (*config)->theme.reset();
    } else {
      (*config)->theme = theme;
    }
  }
  auto job = ctx.rt.blocking([gui = ctx.gui, env = ctx.env] { return save_current(*gui, *env); });
  auto joined = co_await job;
  if (!joined) co_return join_failure(joined.error().text());
  if (!joined.value()) co_return CommandOutcome::fail("Failed to save config: " + joined.value().error().message());
  co_return CommandOutcome::nothing();
}

Task<CommandOutcome> get_hotkeys(ShellContext ctx) {
  Json list = Json::array();
  {
    auto config = ctx.gui->config.lock();
    if (config->has_value()) {
      for (const HotkeyBinding& binding : (*config)->hotkeys) list.push_back(to_json(binding));
    }
  }
  co_return CommandOutcome::value(std::move(list));
}

}  // namespace orvane::gui::commands
