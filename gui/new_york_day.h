// The New York trading day: which calendar day it is there, when a day
// starts, and the span of a named day. Every other unit that asks about the
// New York day (the chart, the order history, the loss lock, the latency
// report) asks here.
//
// Pure functions of their arguments; the zone data comes from the system's
// time-zone database (/usr/share/zoneinfo). A day's start is an answer only
// when that local midnight is one single instant. Safe from any thread.
#pragma once

#include <date/tz.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace orvane::gui {

inline constexpr const char* kNewYorkZone = "America/New_York";

// The New York calendar day that contains `now`; nothing when the zone
// database cannot be read.
std::optional<date::local_days> new_york_calendar_day(std::chrono::system_clock::time_point now);

// "YYYY-MM-DD": the New York calendar day that contains `now`; nothing
// when the zone database cannot be read.
std::optional<std::string> new_york_date(std::chrono::system_clock::time_point now);

// Epoch milliseconds of 00:00 local time, in `zone`, of the calendar day
// that contains `now` there. Nothing when that midnight is not one single
// instant (skipped or repeated by a clock change) or the zone is unknown.
std::optional<int64_t> local_day_start_ms(std::chrono::system_clock::time_point now, std::string_view zone);

// Epoch milliseconds of 00:00 New York time of `day`, on the terms above.
std::optional<int64_t> new_york_day_start_ms(date::local_days day);

// Epoch second of 00:00 New York time today.
std::optional<int64_t> new_york_day_start_s(std::chrono::system_clock::time_point now);

struct DaySpan {
  std::string day;  // YYYY-MM-DD
  int64_t from_ms = 0;
  int64_t to_ms = 0;  // exclusive: the next day's start
};

// The New York calendar day `day` (YYYY-MM-DD), or the one holding `now`
// when absent, as epoch milliseconds. Configuration error for a bad text,
// an unreadable zone database or a day whose start is not one instant.
Result<DaySpan> new_york_day_span(const std::optional<std::string>& day, std::chrono::system_clock::time_point now);

}  // namespace orvane::gui
