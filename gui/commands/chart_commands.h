// The chart's commands: open_chart and close_chart (gui/chart/chart_feed.h
// says where the bars and prints come from and how they reach the page).
#pragma once

#include <string>

#include "gui/async/task.h"
#include "gui/bridge_api.h"
#include "gui/shell_context.h"

namespace orvane::gui::commands {

// The tick a chart's price axis follows when the instrument names none.
inline constexpr double kDefaultTickSize = 0.01;

// Shows `symbol`'s chart instead of the one shown before (whose feeds
// stop). Answers {symbol, tickSize, bars, since, sessionOpen, prints,
// notice}: today's one-minute bars ({time, open, high, low, close,
// volume}, time in epoch seconds, oldest first), the epoch second of the
// first bar (null without bars), of 09:30 New York today, the last prints
// ({time (epoch ms), price, size}, at most 200, oldest first), and null or
// the broker's refusal or "since 10:42" when the bars start after the
// session open. Waits at most kBarsWait for the broker's history.
// "Not connected" without a session; null when another chart was opened
// meanwhile.
Task<CommandOutcome> open_chart(ShellContext ctx, std::string symbol);

// Closes the chart and stops its feeds. Null.
Task<CommandOutcome> close_chart(ShellContext ctx);

}  // namespace orvane::gui::commands
