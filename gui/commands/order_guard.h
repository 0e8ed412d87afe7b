// Where the pre-trade guard (gui/risk_guard.h) and the daily loss lock
// (gui/loss_lock.h) meet the shell: the limits come from the held
// configuration, the position, quote and day P&L from the held state, the
// day from the environment's clock, and the lock lives in GuiState's
// `day_lock` and in a file beside the configuration.
//
// Thread-safe: takes the GuiState locks one at a time (`config`, `state`
// when it copies the held state itself, then `day_lock`, which it holds while the small lock file is written).
// Never calls a broker.
#pragma once

#include <optional>
#include <string>

#include "gui/commands/commands.h"
#include "gui/commands/held_for_order.h"
#include "gui/refusal.h"
#include "gui/loss_lock.h"

namespace orvane::gui::commands {

// Pushed whenever the lock engages or lifts; the payload is
// risk_status_payload's.
inline constexpr const char* kRiskStatus = "risk-status";

// {"locked", "reason" (text, null when not locked), "day", "limit" (the daily
// loss limit in force today, or null)}.
Json risk_status_payload(const DayLock& lock);

// Today's lock after looking at the current account's day P&L: the stored
// record is read on first use (an unreadable one is reported on standard
// error and ignored), rolled to today's New York day, checked against the
// figures and written back when it changed (a failed write is reported on
// standard error; the lock still holds in memory). Emits "risk-status"
// when the lock engaged or lifted.
DayLock evaluate_day_lock(const ShellContext& ctx);

// Nothing when the order may go to the broker; else the refusal text
// ("Blocked: ..."), judged on `held`, the copy of the held state for the
// order's symbol. Orders that reduce a held position without reversing it
// always pass; every other order meets the loss lock first and then the
// per-order limits.
Refusal order_refusal(const ShellContext& ctx, const PlaceOrderArgs& args, const HeldForOrder& held);

}  // namespace orvane::gui::commands
