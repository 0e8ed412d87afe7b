// The guard's hook into the shell, and the get_risk_status and
// check_order commands.
#include "gui/commands/order_guard.h"

#include "core/ascii_case.h"
#include "core/log.h"
#include "gui/new_york_day.h"
#include "gui/risk_guard.h"

namespace orvane::gui::commands {

namespace {

RiskConfig limits_of(GuiState& gui) {
  auto config = gui.config.lock();
  return config->has_value() ? (*config)->risk : RiskConfig{};
}

std::optional<std::filesystem::path> lock_path(const ShellEnv& env) {
  Result<std::filesystem::path> path = env.home_file(kDayLockFileName);
  if (!path) return std::nullopt;
  return path.value();
}

std::optional<DayLock> read_stored(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  Result<std::optional<DayLock>> stored = load_day_lock(*path);
  if (!stored) {
    log::line("[risk] ignoring unreadable " + path->string() + ": " + stored.error().message());
    return std::nullopt;
  }
  return stored.value();
}

DayLock evaluate(const ShellContext& ctx, const HeldForOrder& held) {
  std::optional<double> configured = limits_of(*ctx.gui).max_daily_loss;
  std::optional<std::string> today = new_york_date(ctx.env->clock());
  std::optional<std::filesystem::path> path = lock_path(*ctx.env);

  auto slot = ctx.gui->day_lock.lock();
  if (!slot->has_value()) *slot = read_stored(path).value_or(DayLock{});
  const DayLock before = **slot;
  // Without the zone database the day cannot turn; the lock then holds
  // until one can be read again rather than lifting on a guess.
  DayLock now = roll_day(before, today.value_or(before.day), configured);
  observe_day_pnl(now, held.account_id, held.day_net_pl);
  if (now == before) return now;
  **slot = now;
  if (path) {
    if (Status saved = save_day_lock(*path, now); !saved) {
      log::line("[risk] could not save " + path->string() + ": " + saved.error().message());
    }
  }
  if (now.locked != before.locked) {
    if (now.locked) log::line("[risk] daily loss lock engaged: " + now.reason);
    ctx.events->emit(kRiskStatus, risk_status_payload(now));
  }
  return now;
}

}  // namespace

Json risk_status_payload(const DayLock& lock) {
  Json j = Json::object();
  j["locked"] = lock.locked;
  j["reason"] = lock.locked ? Json(lock.reason) : Json(nullptr);
  j["day"] = lock.day;
  j["limit"] = lock.limit ? Json(*lock.limit) : Json(nullptr);
  return j;
}

DayLock evaluate_day_lock(const ShellContext& ctx) { return evaluate(ctx, held_for_order(*ctx.gui, "")); }

Refusal order_refusal(const ShellContext& ctx, const PlaceOrderArgs& args, const HeldForOrder& held) {
  std::string symbol = ascii_upper(args.symbol);
  if (!opens_or_adds(held.position, args.side, args.quantity)) return std::nullopt;
  if (DayLock lock = evaluate(ctx, held); lock.locked) return lock_refusal(lock);
  return gui::check_order(limits_of(*ctx.gui), {symbol, args.side, args.order_type.text(), args.quantity, args.price},
                          held.quote);
}

Task<CommandOutcome> get_risk_status(ShellContext ctx) {
  co_return CommandOutcome::value(risk_status_payload(evaluate_day_lock(ctx)));
}

Task<CommandOutcome> check_order(ShellContext ctx, PlaceOrderArgs args) {
  Refusal refusal = order_refusal(ctx, args, held_for_order(*ctx.gui, ascii_upper(args.symbol)));
  co_return CommandOutcome::value(refusal ? Json(*refusal) : Json(nullptr));
}

}  // namespace orvane::gui::commands
