#include "gui/live/event_bridge.h"

#include <type_traits>

#include "core/base/debug_format.h"
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "gui/day_lock_hook.h"
#include "gui/held_stop_watch.h"
#include "gui/live/order_latency_feed.h"

namespace orvane::gui {

namespace {

constexpr std::size_t kSummaryChars = 200;
// Bounds how long changes may wait while events keep arriving (the
// pacing paragraph of gui/bridge_api.h names it).
constexpr std::size_t kMaxEventsPerBatch = 500;

// Orders to the logger, short-locate news to the page: before apply, which
// consumes the event.
void forward(const ShellContext& ctx, const BrokerEvent& event) {
  if (const auto* orders = std::get_if<event::Orders>(&event)) {
    {
      auto logger = ctx.gui->order_logger.lock();
      if (logger->has_value()) (*logger)->log_orders(orders->account_id, orders->orders);
    }
    note_reported_orders(ctx, orders->orders);
  } else if (const auto* update = std::get_if<event::ShortLocateUpdate>(&event)) {
    ctx.events->emit(kShortLocateUpdate, to_json(update->request));
  } else if (const auto* dest = std::get_if<event::ShortLocateDestinations>(&event)) {
    ctx.events->emit(kShortLocateDestinations, Json(dest->destinations));
  } else if (const auto* ended = std::get_if<event::QuotesEnded>(&event)) {
    ctx.quotes->ended(ended->symbol);
    Json notice = Json::object();
    notice["symbol"] = ended->symbol;
    notice["message"] = "No market data for " + ended->symbol + ": " + ended->reason;
    ctx.events->emit(kQuoteNotice, notice);
  }
  ctx.chart->forward(event);
}

// Applies the event; answers whether the page has changes to hear of. The
// stop is looked at under the state lock: disconnect requests it before the
// next connect can store its state, so a stopped bridge never reaches that
// state.
bool apply_event(const ShellContext& ctx, BrokerEvent event, const std::stop_token& stop) {
  std::string summary = log::debug_enabled() ? first_chars(debug_string(event), kSummaryChars) : std::string();
  auto state = ctx.gui->state.lock();
  if (stop.stop_requested()) return false;
  if (!state->has_value()) {
    log::debug_line("[gui-ws] event=" + summary + " \u2014 no state to apply to");
    return false;
  }
  std::optional<std::string> before = (*state)->current_account_id();
  bool applied = (*state)->apply(std::move(event));
  if (log::debug_enabled()) {
    log::debug_line("[gui-ws] event=" + summary + " applied=" + (applied ? "true" : "false") +
               " account_before=" + debug_text(before) +
               " account_after=" + debug_text((*state)->current_account_id()));
  }
  return applied;
}

// Hands the page what the applied events changed. Under the state lock, so
// that a whole state sent by the refresh meanwhile cannot overtake it.
void send_changes(const ShellContext& ctx) {
  auto state = ctx.gui->state.lock();
  if (!state->has_value()) return;
  AppState& s = **state;
  // New positions and working orders get quotes; the marks go with publish.
  if (s.positions_or_orders_changed()) ctx.quotes->state_changed(ctx.rt, s, ctx.env->clock());
  if (log::debug_enabled()) {
    log::debug_line("[gui-ws] emitting state-changes: account=" + debug_text(s.current_account_id()) +
               " revisions=" + std::to_string(s.changes_from()) + ".." + std::to_string(s.revision()) +
               " order_versions=" + std::to_string(s.pending_order_versions()));
  }
  ctx.events->publish(s, false);
}

}  // namespace

void run_event_bridge(ShellContext ctx, std::unique_ptr<BrokerStreamer> streamer, std::stop_token stop) {
  Result<EventStream> started = streamer->start();
  if (!started) return;
  EventStream stream = std::move(started).value();
  // The streaming thread ends on its own (when it can no longer hand us
  // events or its connector is disconnected); it is never joined.
  stream.thread.detach();
  ctx.chart->session_started({ctx.rt, ctx.events, ctx.env}, ctx.gui->broker.get());
  struct ChartSessionEnd {
    ChartFeed& chart;
    ~ChartSessionEnd() { chart.session_ended(); }
  } chart_session_end{*ctx.chart};

  BrokerEvent event;
  for (;;) {
    RecvStatus status = stream.receiver.recv_timeout(ctx.env->bridge_wait, event);
    if (status == RecvStatus::Disconnected) break;
    if (stop.stop_requested()) break;  // after a timeout, or an event that comes too late
    ctx.quotes->expire(ctx.rt, ctx.env->clock());
    if (status == RecvStatus::Timeout) continue;
    // Events already waiting are applied before their changes go out: under
    // a burst of quotes one change set per event would cost more than the
    // changes themselves. Order versions are all kept in the set.
    bool applied = false;
    bool figures = false;
    std::size_t drained = 0;
    for (;;) {
      forward(ctx, event);
      figures = figures || std::holds_alternative<event::AccountMetrics>(event);
      applied = apply_event(ctx, std::move(event), stop) || applied;
      if (++drained >= kMaxEventsPerBatch) break;
      if (stream.receiver.try_recv(event) != RecvStatus::Value) break;
      if (stop.stop_requested()) return;
    }
    if (applied) send_changes(ctx);
    // Fills, positions and quotes the stops this window holds watch.
    if (applied) look_at_held_stops(ctx);
    // New figures may cross the daily loss limit; the page hears of it
    // now, not at the next order or whole state. Outside the state lock:
    // the evaluation takes it itself. It emits only when the lock changes.
    if (applied && figures) evaluate_day_lock(ctx);
  }
}

bool start_event_bridge(ShellContext ctx, std::unique_ptr<BrokerStreamer> streamer, std::stop_token stop) {
  // std::function wants a copyable callable; the streamer moves in once.
  auto owned = std::make_shared<std::unique_ptr<BrokerStreamer>>(std::move(streamer));
  return ctx.rt.spawn_blocking([ctx, owned, stop] { run_event_bridge(ctx, std::move(*owned), stop); });
}

}  // namespace orvane::gui
