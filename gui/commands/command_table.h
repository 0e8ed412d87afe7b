// The fixed set of commands the page may invoke: one row per command with
// its name, its arguments and how it starts.
//
// A row's `start` runs only on arguments that passed check_args against the
// row's `args` (gui/commands/command_args.h); it takes them out, typed, and creates
// the command's task (lazy: nothing has run yet). It may still refuse them
// with one line of text, as arg_refusal writes it, when a value passes the
// type check but does not decode (a configuration payload with a wrongly
// typed member). close_window has no `start`: the window host answers it.
//
// Pure; safe from any thread.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "gui/async/task.h"
#include "gui/bridge_api.h"
#include "gui/commands/command_args.h"
#include "gui/shell_context.h"

namespace orvane::gui {

using CommandStart = std::function<Result<Task<CommandOutcome>>(const ShellContext&, const Json& args)>;

struct CommandSpec {
  const char* name;
  std::vector<ArgSpec> args;
  CommandStart start;  // empty for close_window
};

// Every command, in the order the page's bridge lists them.
const std::vector<CommandSpec>& command_specs();
const CommandSpec* find_command(std::string_view name);

}  // namespace orvane::gui
