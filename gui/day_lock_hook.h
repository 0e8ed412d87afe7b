// The daily loss lock's hook into the shell (gui/risk/loss_lock.h holds its
// rules): the limit comes from the held configuration, the day P&L from the
// held state, the day from the environment's clock, and the lock lives in
// ShellState's `day_lock` and in a file beside the configuration. Both the
// order guard (gui/commands/order_guard.h) and the event bridge, after
// new account figures, ask it.
//
// Thread-safe: takes the ShellState locks one at a time (`config`, `state`
// when it copies the held state itself, then `day_lock`, which it holds
// while the small lock file is written). Never calls a broker.
#pragma once

#include "core/base/json.h"
#include "gui/commands/held_for_order.h"
#include "gui/risk/loss_lock.h"
#include "gui/shell_context.h"

namespace orvane::gui {

// The risk limits of the held configuration; none without one. Takes the
// `config` lock.
RiskConfig risk_limits(ShellState& gui);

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

// The same, judged on `held`, a copy of the held state already taken.
DayLock evaluate_day_lock(const ShellContext& ctx, const commands::HeldForOrder& held);

}  // namespace orvane::gui
