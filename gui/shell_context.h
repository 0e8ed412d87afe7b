// What every command, the refresh and the event bridge work with: the
// shared ShellState, the environment, the runtime and the way to the page.
// A small value of shared handles; copy it into every coroutine and job so
// that what they use lives as long as they do.
#pragma once

#include <memory>

#include "core/order_timeline_book.h"
#include "gui/async/runtime.h"
#include "gui/chart/chart_feed.h"
#include "gui/held_stop_keeper.h"
#include "gui/live/page_events.h"
#include "gui/live/quote_watch.h"
#include "gui/shell_env.h"
#include "gui/shell_state.h"

namespace orvane::gui {

struct ShellContext {
  std::shared_ptr<ShellState> gui;
  std::shared_ptr<const ShellEnv> env;
  Runtime rt;
  std::shared_ptr<EventEmitter> events;
  // The timelines of the orders this process sent, for the latency panel
  // and for marking fills and final states as the broker reports them.
  std::shared_ptr<OrderTimelineBook> timelines = std::make_shared<OrderTimelineBook>();
  // Which symbols stream quotes for the live session.
  std::shared_ptr<QuoteWatch> quotes = std::make_shared<QuoteWatch>();
  // The stops this window holds for the live session (gui/held_stop_watch.h).
  std::shared_ptr<HeldStopKeeper> held_stops = std::make_shared<HeldStopKeeper>();
  // The chart and tape of the order-bar symbol, and the market journal.
  std::shared_ptr<ChartFeed> chart = std::make_shared<ChartFeed>();
};

}  // namespace orvane::gui
