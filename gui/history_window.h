// The span of order history a refresh asks for: from the start of the
// trading day (midnight in New York) to now.
//
// Pure functions of their arguments; the zone data comes from the system's
// time-zone database (/usr/share/zoneinfo). Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::gui {

inline constexpr int64_t kHistoryFallbackMs = 64'800'000;  // 18 hours

// Epoch milliseconds of 00:00 local time, in `zone`, of the calendar day
// that contains `now` there. Nothing when that midnight is not one single
// instant (skipped or repeated by a clock change) or the zone is unknown.
std::optional<int64_t> local_day_start_ms(std::chrono::system_clock::time_point now, std::string_view zone);

struct HistoryWindow {
  int64_t from_ms = 0;
  int64_t to_ms = 0;
};

// from: New York midnight of today (New York calendar), or now minus 18
// hours when that midnight is not a single instant; to: now.
HistoryWindow history_window(std::chrono::system_clock::time_point now,
                             std::string_view zone = "America/New_York");

}  // namespace orvane::gui
