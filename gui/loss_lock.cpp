/*
 * Keeps a daily loss limit as one record per New York day and locks that record once the day's P&L
 * falls to the limit. roll_day() picks the record for today, observe_day_pnl() may lock it, and
 * the JSON functions carry it to and from disk. Nothing here clears a lock within its day; a fresh
 * record comes with a new day. The functions keep no state of their own, so the caller holds the
 * record and saves it after a change.
 */
#include "gui/loss_lock.h"

#include <date/tz.h>

#include <algorithm>
#include <system_error>

#include "core/file.h"
#include "gui/risk_guard.h"

namespace orvane::gui {

std::optional<std::string> new_york_day(std::chrono::system_clock::time_point now) {
  // The time zone lookup throws when the zone database or the zone cannot be found; the caller
  // then gets no day.
  try {
    const date::time_zone* tz = date::locate_zone("America/New_York");
    // The day follows New York's clock, not UTC: 03:30 UTC in summer is 23:30 of the day before.
    auto local = tz->to_local(std::chrono::time_point_cast<std::chrono::seconds>(now));
    date::year_month_day ymd{date::floor<date::days>(local)};
    return date::format("%F", ymd);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

DayLock roll_day(const std::optional<DayLock>& stored, const std::string& today,
                 const std::optional<double>& configured) {
  if (!stored || stored->day != today) return DayLock{today, configured, false, ""};
  DayLock lock = *stored;
  // Within a day the limit can only tighten. With 500 stored, a configured 300 gives 300, while
  // 800 or no configured limit leaves 500. A record without a limit takes the configured one.
  if (configured && (!lock.limit || *configured < *lock.limit)) lock.limit = configured;
  return lock;
}

bool observe_day_pnl(DayLock& lock, const std::string& account_id, const std::optional<double>& day_net_pl) {
  // A locked record returns false, so true is reported once per lock and the first reason is kept.
  if (lock.locked || !lock.limit || !day_net_pl) return false;
  // With a limit of 500, -499.99 passes and -500 locks.
  if (*day_net_pl > -*lock.limit) return false;
  lock.locked = true;
  std::string on = account_id.empty() ? "" : " on " + account_id;
  lock.reason = "day P&L " + grouped(*day_net_pl, 2, true) + on + " reached your " + grouped(*lock.limit, 2, true) +
                " daily loss limit";
  return true;
}

// The reason is empty until observe_day_pnl() locks the record, so this text makes sense for a
// locked one.
std::string lock_refusal(const DayLock& lock) {
  return "Blocked: trading is locked until 00:00 New York (" + lock.reason + ")";
}

Json to_json(const DayLock& lock) {
  Json j = Json::object();
  j["day"] = lock.day;
  j["limit"] = lock.limit ? Json(*lock.limit) : Json(nullptr);
  j["locked"] = lock.locked;
  j["reason"] = lock.reason;
  return j;
}

// Reads what to_json() writes. The limit may be null or left out, both meaning no limit; the other
// three keys are required.
Result<DayLock> decode_day_lock(const Json& j) {
  if (!j.is_object()) return Error::json("the loss lock must be an object");
  auto text = [&](const char* name) -> Result<std::string> {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return Error::json(std::string("`") + name + "` must be text");
    return it->get<std::string>();
  };
  DayLock lock;
  auto day = text("day");
  if (!day) return day.error();
  lock.day = std::move(day).value();
  auto reason = text("reason");
  if (!reason) return reason.error();
  lock.reason = std::move(reason).value();
  auto locked = j.find("locked");
  if (locked == j.end() || !locked->is_boolean()) return Error::json("`locked` must be true or false");
  lock.locked = locked->get<bool>();
  auto limit = j.find("limit");
  if (limit != j.end() && !limit->is_null()) {
    // Zero is refused as well: with a limit of 0, a flat day would already lock.
    if (!limit->is_number() || !(limit->get<double>() > 0)) return Error::json("`limit` must be a positive number");
    lock.limit = limit->get<double>();
  }
  return lock;
}

Result<std::optional<DayLock>> load_day_lock(const std::filesystem::path& path) {
  std::error_code ec;
  // A missing file is a success without a record, whereas unreadable or malformed content is an
  // error, so the caller can tell the two apart.
  if (!std::filesystem::exists(path, ec)) return std::optional<DayLock>{};
  Result<std::string> text = read_text_file(path);
  if (!text) return text.error();
  Result<Json> parsed = parse_json(text.value());
  if (!parsed) return parsed.error();
  Result<DayLock> lock = decode_day_lock(parsed.value());
  if (!lock) return lock.error();
  return std::optional<DayLock>{std::move(lock).value()};
}

Status save_day_lock(const std::filesystem::path& path, const DayLock& lock) {
  // The lock must hold even where no configuration was ever saved. Its
  // reason names the account, so the file is the user's alone.
  if (Status made = create_private_directories(path.parent_path()); !made) return made;
  return replace_file(path, to_json(lock).dump() + "\n", FileAccess::kPrivate);
}

}  // namespace orvane::gui
