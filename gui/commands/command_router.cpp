/*
 * Takes a page command from its name to one reply: invoke finds the table entry, checks the
 * arguments, calls the entry's start to get a task and spawns run_and_reply, which awaits it on
 * the runtime. A step that fails before the spawn replies on the caller's thread and returns.
 */
#include "gui/commands/command_router.h"

#include "gui/commands/command_table.h"

namespace orvane::gui {

namespace {

std::string exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string("Internal error: ") + ex.what();
  } catch (...) {
    return "Internal error";
  }
}

// Runs a command body and replies exactly once, whatever the body does.
Task<void> run_and_reply(Task<CommandOutcome> body, Reply reply) {
  CommandOutcome outcome;
  try {
    outcome = co_await std::move(body);
  } catch (...) {
    outcome = CommandOutcome::fail(exception_text(std::current_exception()));
  }
  reply(std::move(outcome));
}

}  // namespace

void CommandRouter::invoke(const std::string& command, const Json& args, Reply reply) {
  const CommandSpec* spec = find_command(command);
  if (spec == nullptr) return reply(CommandOutcome::fail("command " + command + " not found"));
  if (std::optional<std::string> problem = check_args(spec->name, spec->args, args)) {
    return reply(CommandOutcome::fail(*problem));
  }
  if (!spec->start) return reply(CommandOutcome::fail(command + " is handled by the window itself"));

  std::optional<Result<Task<CommandOutcome>>> started;
  try {
    started.emplace(spec->start(ctx_, args.is_null() ? Json::object() : args));
  } catch (...) {
    return reply(CommandOutcome::fail(exception_text(std::current_exception())));
  }
  // start has two ways to fail: it throws, caught above, or it returns an error, as save_config's
  // does for a payload that does not decode.
  if (!*started) return reply(CommandOutcome::fail(started->error().text()));
  // A copy of reply goes into the task; this one remains for the case that spawn refuses.
  if (!ctx_.rt.spawn(run_and_reply(std::move(*started).value(), reply))) {
    reply(CommandOutcome::fail("The application is shutting down"));
  }
}

}  // namespace orvane::gui
