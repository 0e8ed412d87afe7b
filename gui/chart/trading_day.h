// The New York trading day as the chart and the market journal see it:
// where today starts, the session open, how a bar's time reads, and from
// when the journal keeps its bars.
//
// Pure functions of their arguments, over the New York day of
// gui/new_york_day.h (where today starts is asked there). Nothing when the
// zone cannot be read (or, for a day's start, when that midnight is not one
// single instant). Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "gui/new_york_day.h"

namespace orvane::gui {

// The regular session opens at 09:30 New York time.
inline constexpr int kSessionOpenMinute = 9 * 60 + 30;
// The journal keeps the bars of this many trading days, today included.
inline constexpr int kJournalTradingDays = 5;

// Epoch second of 09:30 New York time on the New York day of `now`.
std::optional<int64_t> session_open_s(std::chrono::system_clock::time_point now);

// "10:42": the New York wall-clock time of an epoch second.
std::optional<std::string> new_york_clock_text(int64_t epoch_s);

// Epoch second of 00:00 New York time of the oldest of the last `days`
// weekdays up to today (today counts when it is a weekday). Exchange
// holidays are not known, so one counts as a trading day.
std::optional<int64_t> journal_keep_from_s(std::chrono::system_clock::time_point now,
                                           int days = kJournalTradingDays);

}  // namespace orvane::gui
