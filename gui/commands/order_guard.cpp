// The pre-trade guard for orders, and the get_risk_status and check_order
// commands.
#include "gui/commands/order_guard.h"

#include "core/base/ascii_case.h"
#include "core/base/log.h"
#include "gui/day_lock_hook.h"
#include "gui/risk/risk_guard.h"

namespace orvane::gui::commands {

Refusal order_refusal(const ShellContext& ctx, const PlaceOrderArgs& args, const HeldForOrder& held) {
  std::string symbol = ascii_upper(args.symbol);
  // This test has to stay ahead of the lock and the limits. Placed after them, a trader past the
  // daily loss could no longer sell out of a long position.
  if (!opens_or_adds(held.position, args.side, args.quantity)) return std::nullopt;
  // The lock is judged on the same `held` copy as the test above and the limits below, so one
  // order is not measured against two moments.
  if (DayLock lock = evaluate_day_lock(ctx, held); lock.locked) return lock_refusal(lock);
  return gui::check_order(risk_limits(*ctx.gui), {symbol, args.side, args.order_type.text(), args.quantity, args.price},
                          held.quote);
}

Task<CommandOutcome> get_risk_status(ShellContext ctx) {
  co_return CommandOutcome::value(risk_status_payload(evaluate_day_lock(ctx)));
}

Task<CommandOutcome> check_order(ShellContext ctx, PlaceOrderArgs args) {
  // Sends nothing and reserves nothing. place_order asks order_refusal again on its own, later
  // copy, so a null here can still be followed by a refusal there.
  Refusal refusal = order_refusal(ctx, args, held_for_order(*ctx.gui, ascii_upper(args.symbol)));
  co_return CommandOutcome::value(refusal ? Json(*refusal) : Json(nullptr));
}

}  // namespace orvane::gui::commands
