// The span of order history a refresh asks for: from the start of the
// trading day (midnight in New York) to now.
//
// Pure functions of their arguments (the day's start is
// gui/new_york_day.h's). Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "gui/new_york_day.h"

namespace orvane::gui {

inline constexpr int64_t kHistoryFallbackMs = 64'800'000;  // 18 hours

struct HistoryWindow {
  int64_t from_ms = 0;
  int64_t to_ms = 0;
};

// from: New York midnight of today (New York calendar), or now minus 18
// hours when that midnight is not a single instant; to: now.
HistoryWindow history_window(std::chrono::system_clock::time_point now,
                             std::string_view zone = kNewYorkZone);

}  // namespace orvane::gui
