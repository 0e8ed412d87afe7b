// Where the pre-trade guard (gui/risk/risk_guard.h) and the daily loss lock
// (gui/risk/loss_lock.h) meet the shell: the limits come from the held
// configuration, the position, quote and day P&L from the held state, the
// day from the environment's clock, and the lock lives in ShellState's
// `day_lock` and in a file beside the configuration.
//
// Thread-safe: takes the ShellState locks one at a time (`config`, `state`
// when it copies the held state itself, then `day_lock`, which it holds while the small lock file is written).
// Never calls a broker.
#pragma once

#include <optional>
#include <string>

#include "gui/commands/commands.h"
#include "gui/commands/held_for_order.h"
#include "gui/refusal.h"
#include "gui/day_lock_hook.h"

namespace orvane::gui::commands {

// Nothing when the order may go to the broker; else the refusal text
// ("Blocked: ..."), judged on `held`, the copy of the held state for the
// order's symbol. Orders that reduce a held position without reversing it
// always pass; every other order meets the loss lock first and then the
// per-order limits.
Refusal order_refusal(const ShellContext& ctx, const PlaceOrderArgs& args, const HeldForOrder& held);

}  // namespace orvane::gui::commands
