// CommandRouter: the CommandHandler the window host hands every page
// command to.
//
// It knows the fixed list of commands (gui/commands/command_table.h) and refuses
// any other name ("command {name} not found"). Arguments are checked before
// the command runs; a refused call is answered at once, on the caller's
// thread. An accepted command runs as a task on the runtime and answers
// through `reply` from a runtime thread. close_window belongs to the window
// host, which answers it itself, so reaching the router with it is an error.
//
// Thread-safe: invoke may be called from any thread, concurrently.
#pragma once

#include "gui/bridge_api.h"
#include "gui/shell_context.h"

namespace orvane::gui {

class CommandRouter final : public CommandHandler {
 public:
  explicit CommandRouter(ShellContext ctx) : ctx_(std::move(ctx)) {}

  void invoke(const std::string& command, const Json& args, Reply reply) override;

 private:
  ShellContext ctx_;
};

}  // namespace orvane::gui
