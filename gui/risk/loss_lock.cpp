/*
 * Decides when a day's loss stops trading and keeps that decision in a JSON file. roll_day()
 * brings a stored record up to the current day and limit, observe_day_pnl() may then lock it, and
 * lock_refusal() words the result. Callers save a changed record themselves, since the deciding
 * functions touch no file.
 */
#include "gui/risk/loss_lock.h"

#include <algorithm>
#include <system_error>

#include "core/base/file.h"
#include "core/base/json_reader.h"
#include "gui/risk/risk_guard.h"

namespace orvane::gui {

DayLock roll_day(const std::optional<DayLock>& stored, const std::string& today,
                 const std::optional<double>& configured) {
  if (!stored || stored->day != today) return DayLock{today, configured, false, ""};
  DayLock lock = *stored;
  // The limit can only tighten during the day. With 1000 in force, a configured 800 gives 800,
  // while 1500 or no limit leaves 1000.
  if (configured && (!lock.limit || *configured < *lock.limit)) lock.limit = configured;
  return lock;
}

bool observe_day_pnl(DayLock& lock, const std::string& account_id, const std::optional<double>& day_net_pl) {
  if (lock.locked || !lock.limit || !day_net_pl) return false;
  // The limit is a positive amount, so its negative is the threshold, and meeting it exactly
  // locks: with 1000, -1000.00 locks and -999.99 does not.
  if (*day_net_pl > -*lock.limit) return false;
  lock.locked = true;
  std::string on = account_id.empty() ? "" : " on " + account_id;
  lock.reason = "day P&L " + grouped(*day_net_pl, 2, true) + on + " reached your " + grouped(*lock.limit, 2, true) +
                " daily loss limit";
  return true;
}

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

Result<DayLock> decode_day_lock(const Json& j) {
  JsonReader r(j, "the loss lock");
  std::optional<std::string> day = r.text("day");
  std::optional<std::string> reason = r.text("reason");
  std::optional<bool> locked = r.flag("locked");
  std::optional<double> limit = r.number("limit");
  // Reader errors go first, so that the checks below report only members that gave no value. An
  // absent limit is valid and means none.
  if (r.failed()) return r.error();
  if (!day) return Error::json("`day` must be text");
  if (!reason) return Error::json("`reason` must be text");
  if (!locked) return Error::json("`locked` must be true or false");
  if (limit && !(*limit > 0)) return Error::json("`limit` must be a positive number");
  return DayLock{std::move(*day), limit, *locked, std::move(*reason)};
}

Result<std::optional<DayLock>> load_day_lock(const std::filesystem::path& path) {
  std::error_code ec;
  // A missing file is a success holding an empty optional, which roll_day() takes as no stored
  // record; a file that fails to parse is an error.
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
