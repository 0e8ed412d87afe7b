#include "gui/chart/trading_day.h"

#include <date/tz.h>

#include <algorithm>

#include "gui/history_window.h"

namespace orvane::gui {

namespace {

constexpr const char* kZone = "America/New_York";

// The New York calendar day of `now`.
std::optional<date::local_days> local_day(std::chrono::system_clock::time_point now) {
  try {
    const date::time_zone* tz = date::locate_zone(kZone);
    return date::floor<date::days>(tz->to_local(std::chrono::time_point_cast<std::chrono::seconds>(now)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<int64_t> day_start_s(date::local_days day) {
  // Noon UTC lies inside the same New York calendar day.
  auto noon = date::sys_days(day.time_since_epoch()) + std::chrono::hours(12);
  std::optional<int64_t> ms = local_day_start_ms(noon, kZone);
  if (!ms) return std::nullopt;
  return *ms / 1000;
}

}  // namespace

std::optional<int64_t> new_york_day_start_s(std::chrono::system_clock::time_point now) {
  std::optional<int64_t> ms = local_day_start_ms(now, kZone);
  if (!ms) return std::nullopt;
  return *ms / 1000;
}

std::optional<int64_t> session_open_s(std::chrono::system_clock::time_point now) {
  std::optional<date::local_days> day = local_day(now);
  if (!day) return std::nullopt;
  try {
    const date::time_zone* tz = date::locate_zone(kZone);
    auto open = tz->to_sys(*day + std::chrono::minutes(kSessionOpenMinute), date::choose::earliest);
    return std::chrono::duration_cast<std::chrono::seconds>(open.time_since_epoch()).count();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> new_york_clock_text(int64_t epoch_s) {
  try {
    const date::time_zone* tz = date::locate_zone(kZone);
    auto local = tz->to_local(date::sys_seconds(std::chrono::seconds(epoch_s)));
    return date::format("%H:%M", local);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<int64_t> journal_keep_from_s(std::chrono::system_clock::time_point now, int days) {
  std::optional<date::local_days> day = local_day(now);
  if (!day) return std::nullopt;
  date::local_days oldest = *day;
  days = std::max(days, 1);
  for (int counted = 0;; oldest -= date::days(1)) {
    date::weekday wd{oldest};
    if (wd != date::Saturday && wd != date::Sunday && ++counted == days) break;
  }
  return day_start_s(oldest);
}

}  // namespace orvane::gui
