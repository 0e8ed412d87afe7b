// The daily loss lock's hook into the shell.
#include "gui/day_lock_hook.h"

#include "core/base/log.h"
#include "gui/new_york_day.h"

namespace orvane::gui {

namespace {

// Without a path the lock still works, but only in memory: read_stored finds nothing and the save
// is skipped.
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
  // An empty inner value passes through without a log line; only a failed load is reported.
  return stored.value();
}

}  // namespace

RiskConfig risk_limits(ShellState& gui) {
  auto config = gui.config.lock();
  return config->has_value() ? (*config)->risk : RiskConfig{};
}

DayLock evaluate_day_lock(const ShellContext& ctx, const commands::HeldForOrder& held) {
  // The `config` hold ends inside risk_limits, before `day_lock` is taken below.
  std::optional<double> configured = risk_limits(*ctx.gui).max_daily_loss;
  std::optional<std::string> today = new_york_date(ctx.env->clock());
  std::optional<std::filesystem::path> path = lock_path(*ctx.env);

  auto slot = ctx.gui->day_lock.lock();
  // The slot is filled even when nothing could be read, so later calls use memory and do not read
  // the file again.
  if (!slot->has_value()) *slot = read_stored(path).value_or(DayLock{});
  const DayLock before = **slot;
  // Without the zone database the day cannot turn; the lock then holds
  // until one can be read again rather than lifting on a guess.
  DayLock now = roll_day(before, today.value_or(before.day), configured);
  // Runs after the roll, so the figures are judged against today's record and not yesterday's.
  observe_day_pnl(now, held.account_id, held.day_net_pl);
  if (now == before) return now;
  **slot = now;
  if (path) {
    if (Status saved = save_day_lock(*path, now); !saved) {
      log::line("[risk] could not save " + path->string() + ": " + saved.error().message());
    }
  }
  // Only a flip of `locked` is announced. A new day on an unlocked record is saved but emits
  // nothing. The `day_lock` hold lasts through the emit.
  if (now.locked != before.locked) {
    if (now.locked) log::line("[risk] daily loss lock engaged: " + now.reason);
    ctx.events->emit(kRiskStatus, risk_status_payload(now));
  }
  return now;
}

Json risk_status_payload(const DayLock& lock) {
  Json j = Json::object();
  j["locked"] = lock.locked;
  j["reason"] = lock.locked ? Json(lock.reason) : Json(nullptr);
  j["day"] = lock.day;
  j["limit"] = lock.limit ? Json(*lock.limit) : Json(nullptr);
  return j;
}

// The held state is copied before the other overload takes `day_lock`, so the two holds do not
// overlap.
DayLock evaluate_day_lock(const ShellContext& ctx) { return evaluate_day_lock(ctx, commands::held_for_order(*ctx.gui, "")); }

}  // namespace orvane::gui
