// Where an order's timeline goes once a stage changes: a row in the order
// journal (order_latency, written by the logger's thread) and the page's
// "order-latency" event.
//
// The event's payload: {"broker", "orders": the newest 20 timelines of the
// connected broker, oldest first, "figures": today's (New York day) figures
// per span of core/latency_figures.h}. A timeline is {"id", "broker",
// "accountId", "orderId", "orderChainId", "symbol", "side", "outcome",
// "startWallMs", "stages": {"key", "command", "wire", "answer", "fill",
// "final": microseconds from the first stage, or null}}; a span's figures
// are {"label", "count", "medianUs", "p99Us", "maxUs"} (null when count is 0).
//
// Thread-safe; takes the order_logger lock briefly and never blocks on I/O.
// The page event follows on the blocking pool, built from the book as it is
// then.
#pragma once

#include <vector>

#include "core/base/json.h"
#include "core/order_timeline.h"
#include "core/types.h"
#include "gui/shell_context.h"

namespace orvane::gui {

inline constexpr std::size_t kLatencyPanelOrders = 20;

Json latency_json(const OrderLatency& latency);
Json latency_feed_payload(const std::string& broker, const std::vector<OrderLatency>& timelines, int64_t day_start_ms);

// Journal row and page event for this timeline.
void publish_latency(const ShellContext& ctx, const OrderTimeline& timeline);

// Marks, for each order of a broker report that belongs to a timeline of
// this process, the first answer, the first fill and the final status, and
// publishes the timelines that changed.
void note_reported_orders(const ShellContext& ctx, const std::vector<Order>& orders);

}  // namespace orvane::gui
