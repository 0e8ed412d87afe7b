// save_chart_open: remembers whether the page's chart panel is open
// ([tui] chart), so that the next start opens it again; get_config answers
// it as `chart`.
//
// Like save_theme: without a held configuration there is nothing to keep
// the setting in and nothing is written; the file is rewritten on the
// blocking pool, holding `config_load_error` as every configuration write
// does, so writes never overtake one another.
#include "gui/commands/command_args.h"
#include "gui/commands/commands.h"

namespace orvane::gui::commands {

namespace {

Task<CommandOutcome> save_chart_open(ShellContext ctx, bool open) {
  {
    auto config = ctx.gui->config.lock();
    if (!config->has_value()) co_return CommandOutcome::nothing();
    if ((*config)->tui.chart == open) co_return CommandOutcome::nothing();  // the file says so already
    (*config)->tui.chart = open;
  }
  auto job = ctx.rt.blocking([gui = ctx.gui, env = ctx.env]() -> Status {
    GuardedLock write_turn(gui->config_load_error);
    std::optional<Config> config;
    {
      GuardedLock held(gui->config);
      config = *held;
    }
    if (!config) return {};
    Result<std::filesystem::path> path = env->config_path();
    if (!path) return path.error();
    return config->save(path.value());
  });
  auto joined = co_await job;
  if (!joined) co_return join_failure(joined.error().text());
  if (!joined.value()) co_return CommandOutcome::fail("Failed to save config: " + joined.value().error().message());
  co_return CommandOutcome::nothing();
}

}  // namespace

// The argument list has no boolean type: `open` is checked here.
Result<Task<CommandOutcome>> start_save_chart_open(const ShellContext& ctx, const Json& args) {
  if (!args.is_object() || !args.contains("open") || !args.at("open").is_boolean()) {
    return Error::configuration(arg_refusal("save_chart_open", "open", "expected true or false"));
  }
  return save_chart_open(ctx, args.at("open").get<bool>());
}

}  // namespace orvane::gui::commands
