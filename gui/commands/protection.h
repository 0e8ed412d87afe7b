// The trader's way out: cancel every working order, or flatten (cancel
// them, then close every position), for the whole account or one symbol;
// the preview the page shows before the second press; and the arming
// settings of the trading hotkeys.
//
// What a press covers is decided by plan_protection (gui/risk/protection_plan.h)
// from the held state. Neither the pre-trade guard nor the daily loss lock
// is asked: getting out is never blocked. The cancels go first, one broker
// call each on the blocking pool, then the closes; a failure of one never
// stops the others.
//
// Answers of the four actions: {"message": summary, "failures": [text]},
// the summary such as "Cancelled 7 orders" or "Flattened: closing 4
// positions, cancelled 6 of 7 orders", and one failure line per order the
// broker would not cancel ("Cancel BUY 10 AAPL: {broker's text}") or
// close ("Close AAPL: {broker's text}"). With nothing to do they answer
// "No working orders to cancel" or "Nothing to flatten" (naming the
// symbol when one was given) and call no broker. Errors: "Not connected";
// "No account ID available" when there are orders to cancel but no
// current account.
//
// Coroutines like every command (gui/commands/commands.h); each takes the
// ShellState locks one at a time and never across a broker call.
#pragma once

#include <optional>
#include <string>

#include "gui/commands/commands.h"

namespace orvane::gui::commands {

Task<CommandOutcome> cancel_all(ShellContext ctx);
Task<CommandOutcome> flatten_all(ShellContext ctx);
// For one symbol (any letter case): its working orders, and its positions.
Task<CommandOutcome> cancel_symbol(ShellContext ctx, std::string symbol);
Task<CommandOutcome> flatten_symbol(ShellContext ctx, std::string symbol);

// What `action` ("cancel_all", "flatten_all", "cancel_symbol",
// "flatten_symbol"; the last two with `symbol`) would do now:
// {"orders": working orders it would cancel, "positions": positions it
// would close}. Sends nothing. Errors: "Not connected"; "Unknown
// protection action: {action}"; "Enter symbol first" for a symbol action
// without one.
Task<CommandOutcome> protection_preview(ShellContext ctx, std::string action, std::optional<std::string> symbol);

// The held configuration's arming settings (the defaults when none is
// held): {"arm_on_connect": boolean, "disarm_after_unfocus_s": seconds or
// null for never}. Never fails.
Task<CommandOutcome> get_arming(ShellContext ctx);

}  // namespace orvane::gui::commands
