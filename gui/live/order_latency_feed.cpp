/*
 * Matches broker reports to the timelines still open, marks the stages they prove, and publishes
 * each timeline that changed. Publishing sends a snapshot to the order logger first, then asks for
 * one rebuild of the page's feed, which reads all timelines again rather than sending the single
 * change.
 */
#include "gui/live/order_latency_feed.h"

#include <chrono>
#include <unordered_map>

#include "core/base/ascii_case.h"
#include "core/latency_figures.h"
#include "gui/journal/history_window.h"

namespace orvane::gui {

namespace {

// A stage or figure without a value becomes JSON null, so the page can tell it from a measured 0.
Json optional_us(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

Json figures_json(const SpanFigures& f) {
  return Json{{"label", f.label}, {"count", f.count}, {"medianUs", optional_us(f.median_us)},
              {"p99Us", optional_us(f.p99_us)}, {"maxUs", optional_us(f.max_us)}};
}

// The broker's words for an order's end, as the journal keeps them.
std::string outcome_of(const Order& order) {
  // Comparing in upper case makes "Canceled" and "CANCELLED" both give "cancelled". An unlisted
  // status is kept in lower case, and a missing one gives an empty outcome.
  std::string status = ascii_upper(order.status.value_or(""));
  if (status == "FILLED" || status == "COMPLETED") return "filled";
  if (status == "CANCELLED" || status == "CANCELED") return "cancelled";
  if (status == "REJECTED") return "rejected";
  if (status == "EXPIRED") return "expired";
  return ascii_lower(status);
}

// Answers whether a stage was set.
bool mark_from_report(OrderTimeline& timeline, const Order& order, int64_t now_us) {
  bool changed = timeline.mark(OrderStage::Answer, now_us);
  // mark() stands left of the || so that it runs even when changed is already true. The other way
  // round, a first report that also carries a fill would lose its Fill stage.
  if (order.filled_quantity.value_or(0.0) > 0) changed = timeline.mark(OrderStage::Fill, now_us) || changed;
  // The check on Final keeps a repeated final report from finishing the timeline again and
  // counting as a change.
  if (is_final(order) && !timeline.at(OrderStage::Final)) {
    timeline.finish(outcome_of(order), now_us);
    changed = true;
  }
  return changed;
}

}  // namespace

Json latency_json(const OrderLatency& latency) {
  Json stages = Json::object();
  for (std::size_t i = 0; i < kOrderStageCount; ++i) {
    // The index serves both as the enum value and as the position in offsets_us, so the stages
    // must run from 0 without gaps.
    stages[stage_name(static_cast<OrderStage>(i))] = optional_us(latency.offsets_us[i]);
  }
  return Json{{"id", latency.id},
              {"broker", latency.broker},
              {"accountId", latency.account_id},
              {"orderId", latency.order_id},
              {"orderChainId", latency.order_chain_id},
              {"symbol", latency.symbol},
              {"side", latency.side},
              {"outcome", latency.outcome},
              {"startWallMs", latency.start_wall_ms},
              {"stages", stages}};
}

Json latency_feed_payload(const std::string& broker, const std::vector<OrderLatency>& timelines,
                          int64_t day_start_ms) {
  std::vector<OrderLatency> today;
  for (const OrderLatency& t : timelines) {
    if (t.broker == broker && t.start_wall_ms >= day_start_ms) today.push_back(t);
  }
  Json orders = Json::array();
  // Keeps the tail of the list: with a limit of 50, 120 orders would give first = 70 and 30 orders
  // give 0. Comparing before subtracting keeps the unsigned difference from wrapping.
  std::size_t first = today.size() > kLatencyPanelOrders ? today.size() - kLatencyPanelOrders : 0;
  for (std::size_t i = first; i < today.size(); ++i) orders.push_back(latency_json(today[i]));
  Json figures = Json::array();
  // The figures cover all of the day's timelines for this broker, not just the ones listed in
  // orders.
  for (const SpanFigures& f : span_figures(today)) figures.push_back(figures_json(f));
  return Json{{"broker", broker}, {"orders", orders}, {"figures", figures}};
}

void publish_latency(const ShellContext& ctx, const OrderTimeline& timeline) {
  OrderLatency latency = timeline.snapshot();
  {
    // The logger's lock is released at the end of this block, before the feed is built, which may
    // happen on this same thread.
    auto logger = ctx.gui->order_logger.lock();
    if (logger->has_value()) (*logger)->log_latency(latency);
  }
  if (!ctx.timelines || !ctx.events) return;
  // The page event reads the whole book (a busy day's 500 orders): built on
  // the blocking pool, so neither the order's answer nor the event bridge
  // waits for it, and coalesced, so a burst of reports builds it once.
  if (!ctx.timelines->request_feed()) return;
  auto build = [ctx, broker = latency.broker] {
    // Cleared before the snapshots are read, so a change arriving during the build can request
    // another one instead of being missed.
    ctx.timelines->feed_taken();
    int64_t day_start = history_window(ctx.env->clock()).from_ms;
    ctx.events->emit(kOrderLatency, latency_feed_payload(broker, ctx.timelines->snapshots(), day_start));
  };
  // When the pool refuses the job it runs here; otherwise the accepted request would never be
  // taken.
  if (!ctx.rt.spawn_blocking(build)) build();
}

void note_reported_orders(const ShellContext& ctx, const std::vector<Order>& orders) {
  if (!ctx.timelines) return;
  // Reports carry the account's whole list (thousands of orders); only the
  // few timelines still open can match.
  std::unordered_map<std::string, std::shared_ptr<OrderTimeline>> by_id;
  for (auto& timeline : ctx.timelines->open()) {
    auto [order_id, chain_id] = timeline->order_ids();
    // Both ids lead to the same timeline. Empty ids are left out because a report without an id is
    // looked up as "" and would match them.
    if (!order_id.empty()) by_id[order_id] = timeline;
    if (!chain_id.empty()) by_id[chain_id] = timeline;
  }
  if (by_id.empty()) return;
  // One reading serves the whole report, so all stages it sets share the same time.
  int64_t now_us = monotonic_now_us();
  for (const Order& order : orders) {
    auto it = by_id.find(order.order_id.value_or(""));
    // The chain id is the fallback for an order whose own id is not known to any open timeline.
    if (it == by_id.end()) it = by_id.find(order.order_chain_id.value_or(""));
    // Lists repeat unchanged orders, so only a newly set stage leads to a journal write and a page
    // event.
    if (it != by_id.end() && mark_from_report(*it->second, order, now_us)) publish_latency(ctx, *it->second);
  }
}

}  // namespace orvane::gui
