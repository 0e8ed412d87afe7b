// The daily loss lock: once the current account's net P&L for the day
// reaches -max_daily_loss, opening orders are refused until 00:00
// America/New_York. The lock is kept in a small JSON file beside the
// configuration, so a restart does not lift it.
//
// Limits follow one rule in both directions: a lower limit takes effect at
// once, a higher one (or none at all) only from the next New York day, so
// a trader cannot talk a lock away in the heat of a losing day.
//
// Pure functions, except load_day_lock / save_day_lock, which touch only
// their file. Safe from any thread; the shell keeps the one live
// record under ShellState's `day_lock` lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/base/json.h"

namespace orvane::gui {

inline constexpr const char* kDayLockFileName = "risk_lock.json";

// One New York trading day's lock state.
struct DayLock {
  std::string day;              // New York calendar day, "YYYY-MM-DD"
  std::optional<double> limit;  // the max_daily_loss in force that day; absent: none
  bool locked = false;
  std::string reason;  // why, while locked: "day P&L -1,250.00 on A1 reached your 1,000.00 daily loss limit"

  bool operator==(const DayLock&) const = default;
};

// The record for `today` (a New York date, gui/new_york_day.h): a record of another day (or none) gives way to an
// unlocked one with the configured limit; on the same day the lower of the
// limit in force and the configured one applies, and the lock stays.
DayLock roll_day(const std::optional<DayLock>& stored, const std::string& today,
                 const std::optional<double>& configured);

// Locks the day when `day_net_pl` is at or below -limit. Answers whether
// the record changed. A lock once set stays for the day, whatever the P&L
// does next.
bool observe_day_pnl(DayLock& lock, const std::string& account_id, const std::optional<double>& day_net_pl);

// The refusal an opening order gets while locked.
std::string lock_refusal(const DayLock& lock);

// {"day", "limit", "locked", "reason"}.
Json to_json(const DayLock& lock);
// The inverse, read strictly (core/base/json_reader.h: a member given twice or
// of the wrong kind fails); Json error naming the member at fault.
Result<DayLock> decode_day_lock(const Json& j);

// The stored record; nothing when the file does not exist. An unreadable
// or malformed file is an Io or Json error.
Result<std::optional<DayLock>> load_day_lock(const std::filesystem::path& path);
// Replaces the file atomically (core/base/file.h), creating its directory
// when missing. Io error.
Status save_day_lock(const std::filesystem::path& path, const DayLock& lock);

}  // namespace orvane::gui
