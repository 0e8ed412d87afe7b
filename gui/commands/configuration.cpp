// get_config, save_config, save_theme and get_hotkeys.
#include "gui/commands/commands.h"

namespace orvane::gui::commands {

namespace {

// Config::save at the environment's configuration path.
Status save_at_config_path(const Config& config, const ShellEnv& env) {
  Result<std::filesystem::path> path = env.config_path();
  if (!path) return path.error();
  return config.save(path.value());
}

}  // namespace

Task<CommandOutcome> get_config(ShellContext ctx) {
  auto config = ctx.gui->config.lock();
  // An empty or unreadable store shows as empty fields; the dialog lets the
  // user type them again.
  Result<Credentials> stored = load_credentials(*ctx.env->secrets);
  Credentials credentials = stored ? stored.value() : Credentials{};
  co_return CommandOutcome::value(to_json(make_config_payload(*config, credentials)));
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
  if (Status written = save_at_config_path(next, *ctx.env); !written) {
    co_return CommandOutcome::fail("Failed to save config: " + written.error().message());
  }
  ctx.gui->config.set(std::move(next));
  ctx.events->emit(kHotkeysUpdated, Json(nullptr));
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
