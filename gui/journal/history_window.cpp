/*
 * Turns one clock reading into a history span, using a fixed length when the start of the day
 * cannot be determined.
 */
#include "gui/journal/history_window.h"

namespace orvane::gui {

HistoryWindow history_window(std::chrono::system_clock::time_point now, std::string_view zone) {
  using namespace std::chrono;
  int64_t now_ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::optional<int64_t> start = local_day_start_ms(now, zone);
  return {start ? *start : now_ms - kHistoryFallbackMs, now_ms};
}

}  // namespace orvane::gui
