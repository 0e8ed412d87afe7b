/*
 * Converts between New York wall time and epoch seconds; a day or zone that cannot be resolved
 * comes back as an empty result instead of an exception.
 */
#include "gui/chart/trading_day.h"

#include <date/tz.h>

#include <algorithm>

namespace orvane::gui {

std::optional<int64_t> session_open_s(std::chrono::system_clock::time_point now) {
  std::optional<date::local_days> day = new_york_calendar_day(now);
  if (!day) return std::nullopt;
  try {
    const date::time_zone* tz = date::locate_zone(kNewYorkZone);
    // The minutes are added in local time, so this stays 09:30 on a day the clocks change.
    auto open = tz->to_sys(*day + std::chrono::minutes(kSessionOpenMinute), date::choose::earliest);
    return std::chrono::duration_cast<std::chrono::seconds>(open.time_since_epoch()).count();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> new_york_clock_text(int64_t epoch_s) {
  try {
    const date::time_zone* tz = date::locate_zone(kNewYorkZone);
    auto local = tz->to_local(date::sys_seconds(std::chrono::seconds(epoch_s)));
    return date::format("%H:%M", local);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<int64_t> journal_keep_from_s(std::chrono::system_clock::time_point now, int days) {
  std::optional<date::local_days> day = new_york_calendar_day(now);
  if (!day) return std::nullopt;
  date::local_days oldest = *day;
  // With 0 or less the count below could never equal days and the loop would not end.
  days = std::max(days, 1);
  // Asked for 5 days on a Wednesday, it counts Wed, Tue, Mon, Fri and Thu; the break comes before
  // the step back, so oldest stays on that Thursday.
  for (int counted = 0;; oldest -= date::days(1)) {
    date::weekday wd{oldest};
    if (wd != date::Saturday && wd != date::Sunday && ++counted == days) break;
  }
  std::optional<int64_t> ms = new_york_day_start_ms(oldest);
  if (!ms) return std::nullopt;
  return *ms / 1000;
}

}  // namespace orvane::gui
