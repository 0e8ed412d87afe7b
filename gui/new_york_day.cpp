/*
 * Turns instants into New York calendar days and days into the instants they start, using the
 * system's zone data. midnight_ms() does the conversion for the functions that answer with a day's
 * start. The date library reports an unknown zone or unreadable data by throwing; the public
 * functions catch that and answer with nothing or an error.
 */
#include "gui/new_york_day.h"

#include <regex>
#include <string>

namespace orvane::gui {

namespace {

// Epoch milliseconds of local midnight of `day` in `tz`; nothing when that
// midnight is skipped or repeated. Throws what the zone database throws.
std::optional<int64_t> midnight_ms(const date::time_zone* tz, date::local_days day) {
  date::local_info info = tz->get_info(day);
  if (info.result != date::local_info::unique) return std::nullopt;
  // UTC is local time minus the offset. With New York at -5 h, midnight of 2024-01-15 becomes
  // 05:00 UTC, or 1705294800000 ms.
  date::sys_seconds start{day.time_since_epoch() - info.first.offset};
  return std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
}

}  // namespace

std::optional<date::local_days> new_york_calendar_day(std::chrono::system_clock::time_point now) {
  try {
    const date::time_zone* tz = date::locate_zone(kNewYorkZone);
    // The shift to local time must come before the floor: 03:00 UTC on 15 January is still 22:00
    // on the 14th in New York.
    return date::floor<date::days>(tz->to_local(std::chrono::time_point_cast<std::chrono::seconds>(now)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> new_york_date(std::chrono::system_clock::time_point now) {
  std::optional<date::local_days> day = new_york_calendar_day(now);
  if (!day) return std::nullopt;
  return date::format("%F", *day);
}

std::optional<int64_t> local_day_start_ms(std::chrono::system_clock::time_point now, std::string_view zone) {
  using namespace std::chrono;
  try {
    const date::time_zone* tz = date::locate_zone(std::string(zone));
    return midnight_ms(tz, date::floor<date::days>(tz->to_local(time_point_cast<milliseconds>(now))));
  } catch (const std::exception&) {
    // An unknown zone or an unreadable database: the caller falls back.
    return std::nullopt;
  }
}

std::optional<int64_t> new_york_day_start_ms(date::local_days day) {
  try {
    return midnight_ms(date::locate_zone(kNewYorkZone), day);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<int64_t> new_york_day_start_s(std::chrono::system_clock::time_point now) {
  std::optional<int64_t> ms = local_day_start_ms(now, kNewYorkZone);
  if (!ms) return std::nullopt;
  return *ms / 1000;
}

Result<DaySpan> new_york_day_span(const std::optional<std::string>& day, std::chrono::system_clock::time_point now) {
  date::local_days local;
  if (day) {
    static const std::regex shape(R"(\d{4}-\d{2}-\d{2})");
    date::year_month_day ymd{};
    // The shape is checked first because stoi throws on text without digits. On a mismatch ymd
    // keeps month 0, so ok() refuses it just as it refuses 2024-02-30.
    if (std::regex_match(*day, shape)) {
      ymd = date::year{std::stoi(day->substr(0, 4))} / std::stoi(day->substr(5, 2)) / std::stoi(day->substr(8, 2));
    }
    if (!ymd.ok()) return Error::configuration("invalid --day (expected YYYY-MM-DD): " + *day);
    local = date::local_days(ymd);
  } else {
    std::optional<date::local_days> today = new_york_calendar_day(now);
    if (!today) return Error::configuration("cannot read the New York time zone");
    local = *today;
  }
  std::optional<int64_t> from = new_york_day_start_ms(local);
  // The end is looked up as a midnight of its own, not as 24 hours later, because a day with a
  // clock change lasts 23 or 25 hours.
  std::optional<int64_t> to = new_york_day_start_ms(local + date::days{1});
  if (!from || !to) {
    return Error::configuration("no single New York midnight on " + date::format("%F", local) +
                                " (or no readable time zone)");
  }
  return DaySpan{date::format("%F", local), *from, *to};
}

}  // namespace orvane::gui
