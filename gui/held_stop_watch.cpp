/*
 * Connects the stop rule to the live session. A look copies orders, positions and quotes out of
 * the state, lets the keeper step its stops against them, and queues one blocking job for each
 * stop that needs orders. The job talks to the broker and reports the new take-profit's id back to
 * the keeper. Session start and end go through restore_held_stops and release_held_stops, and the
 * page is sent the whole list again after a change.
 */
#include "gui/held_stop_watch.h"

#include <cstdio>
#include <map>

#include "core/base/log.h"
#include "core/order_timeline.h"

namespace orvane::gui {

namespace {

std::string price_text(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string shares_text(double v) {
  char buf[48];
  // %g drops trailing zeros, so 100 shares read "100" and 2.5 read "2.5".
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

bool names(const Position& p, const std::string& symbol) {
  // The state may list the position under another symbol, so its position code is accepted as
  // well.
  return p.symbol == symbol || (p.position_key && p.position_key->position_code == symbol);
}

// What the state shows one stop, copied under the `state` lock.
StopLook look_for(const AppState& s, const HeldStop& stop) {
  StopLook look;
  for (const Order& o : s.orders()) {
    // The order id is compared only when the order has no chain id; an order with a different
    // chain id never matches through its order id.
    if (o.order_chain_id == stop.entry_chain_id || (!o.order_chain_id && o.order_id == stop.entry_chain_id)) {
      look.entry = o;
      break;
    }
  }
  for (const Position& p : s.positions()) {
    if (names(p, stop.symbol)) {
      // Stays unset when no position matches, which the rule treats as nothing held.
      look.position = p.quantity;
      break;
    }
  }
  if (auto it = s.prices().find(stop.symbol); it != s.prices().end()) look.quote = it->second;
  return look;
}

std::optional<std::string> instrument_id_of(const AppState& s, const std::string& symbol) {
  for (const Instrument& i : s.instruments()) {
    if (i.symbol == symbol) return i.id;
  }
  return std::nullopt;
}

void notice(const ShellContext& ctx, const std::string& text) {
  log::line("[held-stop] " + text);
  ctx.events->emit(kQuoteNotice, shell_notice_payload(text));
}

OrderTerms exit_terms(const HeldStop& stop, double quantity, std::optional<double> limit,
                      const std::optional<std::string>& instrument_id) {
  OrderTerms t;
  t.symbol = stop.symbol;
  t.side = stop.exit_side();
  t.quantity = quantity;
  // Whether a limit is given picks the order type: the close passes none and goes at market, the
  // take-profit passes its target price.
  t.order_type = limit ? OrderType::limit() : OrderType::market();
  t.price = limit;
  t.tif = TimeInForce::day();
  t.position_effect = "CLOSING";
  t.instrument_id = instrument_id;
  return t;
}

void cancel_targets(const std::shared_ptr<BrokerHandle>& handle, const HeldStop& stop) {
  for (const std::string& chain : stop.target_chain_ids) {
    auto r = handle->cancel_order(stop.account, chain);
    // A refused cancel is logged and the loop goes on, so one failure does not leave the remaining
    // take-profits uncancelled.
    if (!r) log::line("[held-stop] take-profit " + chain + " of " + stop.id + " not cancelled: " + r.error().message());
  }
}

// The orders one look asks for, as one job: the close first, when the stop
// fired (it must not wait behind anything), then the cancels, then a new
// take-profit.
void send_work(const ShellContext& ctx, const std::shared_ptr<BrokerHandle>& handle, StopWork work,
               std::optional<std::string> instrument_id) {
  // The job runs after this call may have returned, so it captures its own copies of the context,
  // the handle and the work, never references.
  ShellContext copy = ctx;
  bool queued = ctx.rt.spawn_blocking([copy, handle, work = std::move(work), instrument_id] {
    const HeldStop& stop = work.stop;
    if (work.steps.close_quantity) {
      const std::string what = shares_text(*work.steps.close_quantity) + " " + stop.symbol;
      // The keeper has already recorded the stop as fired, so a refused close is told to the
      // trader and not tried again by a later look.
      auto closed = handle->place_order(exit_terms(stop, *work.steps.close_quantity, std::nullopt, instrument_id));
      if (closed) {
        notice(copy, "Stop " + price_text(stop.stop_price.value_or(0)) + " hit: closing " + what + " at market");
      } else {
        notice(copy, "Held stop " + stop.symbol + " did not close " + what + ": " + closed.error().message());
      }
    }
    if (work.steps.cancel_targets) cancel_targets(handle, stop);
    if (work.steps.target_quantity > 0 && stop.target_price) {
      OrderTerms terms = exit_terms(stop, work.steps.target_quantity, stop.target_price, instrument_id);
      // The timeline is how the new order's ids come back: place_order's result is checked only
      // for failure, and the ids are read from the timeline below.
      terms.timeline = std::make_shared<OrderTimeline>(handle->broker_name(), stop.symbol,
                                                       std::string(side_text(terms.side)));
      auto placed = handle->place_order(terms);
      if (!placed) {
        notice(copy, "Take-profit " + stop.symbol + " " + price_text(*stop.target_price) +
                         " not placed: " + placed.error().message());
        return;
      }
      auto [order_id, chain_id] = terms.timeline->order_ids();
      // The chain id is preferred because cancel_targets cancels by chain; the order id stands in
      // when there is none.
      const std::string id = chain_id.empty() ? order_id : chain_id;
      if (id.empty()) return;
      // The stop may have ended while this order was on its way: then
      // nobody else cancels it.
      if (!copy.held_stops->note_target(stop.id, id)) {
        HeldStop ended = stop;
        // Replaces the copy's list, so only the order just placed is cancelled here and not the
        // earlier ones it names.
        ended.target_chain_ids = {id};
        cancel_targets(handle, ended);
      }
    }
  });
  if (!queued) log::line("[held-stop] orders of " + work.stop.id + " not sent: the runtime is shutting down");
}

}  // namespace

bool brokers_link_exits(const BrokerHandle& handle) { return handle.broker_name() == "ibkr"; }

void look_at_held_stops(const ShellContext& ctx) {
  HeldStopKeeper& keeper = *ctx.held_stops;
  if (!keeper.any_active()) return;
  std::shared_ptr<BrokerHandle> handle = ctx.gui->broker.get();
  // Checked before the stops are stepped. Otherwise a stop could be recorded as fired with no
  // broker to send its close to.
  if (!handle) return;
  std::map<std::string, std::optional<std::string>> instrument_ids;
  bool changed = false;
  std::vector<StopWork> work = keeper.step_all(
      [&](const std::vector<HeldStop>& held) -> std::optional<StateView> {
        // Held until the view returns, so the rule and the journal writes run without the state
        // lock.
        auto state = ctx.gui->state.lock();
        if (!state->has_value()) return std::nullopt;
        const AppState& s = **state;
        StateView view{s.current_account_id().value_or(""), {}};
        for (const HeldStop& stop : held) {
          view.looks[stop.id] = look_for(s, stop);
          // Collected under the same lock as the looks and kept outside the view, because the
          // orders are built only after step_all has returned.
          instrument_ids[stop.symbol] = instrument_id_of(s, stop.symbol);
        }
        return view;
      },
      changed);
  for (StopWork& w : work) {
    std::optional<std::string> instrument_id = instrument_ids[w.stop.symbol];
    send_work(ctx, handle, std::move(w), std::move(instrument_id));
  }
  // Some changes ask for no order, such as the position being seen for the first time, so this
  // does not depend on there being work.
  if (changed) publish_held_stops(ctx);
}

void restore_held_stops(const ShellContext& ctx, const std::string& broker, const std::filesystem::path& db_path) {
  if (Status opened = ctx.held_stops->open(db_path, broker); !opened) {
    notice(ctx, "Held stops not restored: " + opened.error().text());
  }
  // After a failed open nothing was restored, so this and the look below normally find nothing to
  // do.
  if (ctx.held_stops->any_active()) publish_held_stops(ctx);
  look_at_held_stops(ctx);
}

void release_held_stops(const ShellContext& ctx) {
  // Read before close(), which sets the count to zero.
  const bool held = ctx.held_stops->any_active();
  ctx.held_stops->close();
  if (held) publish_held_stops(ctx);
}

void publish_held_stops(const ShellContext& ctx) {
  Json rows = Json::array();
  // Sends the full list rather than the difference, so a stop that ended disappears from the page
  // by being absent.
  for (const HeldStop& stop : ctx.held_stops->active()) rows.push_back(held_stop_json(stop));
  Json payload = Json::object();
  payload["stops"] = std::move(rows);
  ctx.events->emit(kHeldStops, payload);
}

}  // namespace orvane::gui
