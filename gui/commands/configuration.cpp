// get_config, save_config, save_theme and get_hotkeys.
//
// A configuration file the start-up load could not use is the user's work:
// get_config adds the load's message as `load_error`, and the first
// save_config copies that file to config.toml.bak before replacing it and
// answers {"backup": path}; otherwise save_config answers nothing.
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
// the start-up load could not use. The load error is held locked through
// the copy and the save, so two saves cannot both copy: the second would
// copy the first one's fresh file over the user's text. Answers the copy's
// path when one was made.
Result<std::optional<std::filesystem::path>> save_keeping_unloaded_file(const Config& config, GuiState& gui,
                                                                         const ShellEnv& env) {
  auto load_error = gui.config_load_error.lock();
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
  return backup;
}

}  // namespace

Task<CommandOutcome> get_config(ShellContext ctx) {
  auto config = ctx.gui->config.lock();
  // An empty or unreadable store shows as empty fields; the dialog lets the
  // user type them again.
  Result<Credentials> stored = load_credentials(*ctx.env->secrets);
  Credentials credentials = stored ? stored.value() : Credentials{};
  Json payload = to_json(make_config_payload(*config, credentials));
  if (std::optional<std::string> load_error = ctx.gui->config_load_error.get()) payload["load_error"] = *load_error;
  co_return CommandOutcome::value(std::move(payload));
}

Task<CommandOutcome> save_config(ShellContext ctx, ConfigPayload payload) {
  if (!payload.username.empty() && !payload.password.empty()) {
    Status saved = save_credentials(*ctx.env->secrets, payload.username, payload.password);
    if (!saved) co_return CommandOutcome::fail("Failed to save credentials: " + saved.error().message());
  }
  std::vector<HotkeyBinding> hotkeys;
  std::optional<std::string> theme;
  RiskConfig risk;
  {
    auto config = ctx.gui->config.lock();
    if (config->has_value()) {
      hotkeys = (*config)->hotkeys;
      theme = (*config)->theme;
      risk = (*config)->risk;
    }
  }
  Config next = config_from_payload(payload, std::move(hotkeys), std::move(theme), risk);
  Result<std::optional<std::filesystem::path>> saved = save_keeping_unloaded_file(next, *ctx.gui, *ctx.env);
  if (!saved) co_return CommandOutcome::fail("Failed to save config: " + saved.error().message());
  ctx.gui->config.set(std::move(next));
  ctx.events->emit(kHotkeysUpdated, Json(nullptr));
  if (const std::optional<std::filesystem::path>& backup = saved.value()) {
    co_return CommandOutcome::value(Json{{"backup", backup->string()}});
  }
  co_return CommandOutcome::nothing();
}

Task<CommandOutcome> save_theme(ShellContext ctx, std::string theme) {
  auto config = ctx.gui->config.lock();
  if (!config->has_value()) co_return CommandOutcome::nothing();  // nothing to keep the theme in
  if (theme.empty() || theme == "default") {
    (*config)->theme.reset();
  } else {
    (*config)->theme = theme;
  }
  if (Status written = save_at_config_path(**config, *ctx.env); !written) {
    co_return CommandOutcome::fail("Failed to save config: " + written.error().message());
  }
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
