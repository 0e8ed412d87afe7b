/*
 * Finds local midnight through the zone database and falls back to a fixed span when that midnight
 * cannot be pinned down.
 */
#include "gui/history_window.h"

#include <date/tz.h>

#include <string>

namespace orvane::gui {

std::optional<int64_t> local_day_start_ms(std::chrono::system_clock::time_point now, std::string_view zone) {
  using namespace std::chrono;
  try {
    const date::time_zone* tz = date::locate_zone(std::string(zone));
    auto local_now = tz->to_local(time_point_cast<milliseconds>(now));
    date::local_days midnight = date::floor<date::days>(local_now);
    // The offset is asked for at midnight, not at `now`, since a clock change later that day
    // alters it.
    date::local_info info = tz->get_info(midnight);
    if (info.result != date::local_info::unique) return std::nullopt;
    // Local time minus the offset is UTC: at -5 hours, 00:00 becomes 05:00 UTC.
    date::sys_seconds start{midnight.time_since_epoch() - info.first.offset};
    return duration_cast<milliseconds>(start.time_since_epoch()).count();
  } catch (const std::exception&) {
    // An unknown zone or an unreadable database: the caller falls back.
    return std::nullopt;
  }
}

HistoryWindow history_window(std::chrono::system_clock::time_point now, std::string_view zone) {
  using namespace std::chrono;
  int64_t now_ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::optional<int64_t> start = local_day_start_ms(now, zone);
  return {start ? *start : now_ms - kHistoryFallbackMs, now_ms};
}

}  // namespace orvane::gui
