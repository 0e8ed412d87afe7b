// place_order, cancel_order, close_position and close_symbol_position.
#include <cmath>

#include "core/base/ascii_case.h"
#include "core/base/debug_format.h"
#include "core/base/log.h"
#include "gui/commands/commands.h"
#include "gui/commands/order_guard.h"
#include "gui/held_stop_watch.h"
#include "gui/live/order_latency_feed.h"
#include "gui/risk/position_close.h"
#include "gui/risk/risk_guard.h"

namespace orvane::gui::commands {

namespace {

// Turns the two layers of failure into one answer: first the job that could not be joined, then
// the broker's own error. The order matters, since the inner result exists only after a successful
// join.
CommandOutcome answer(Joined<Result<std::string>>& joined) {
  if (!joined) return join_failure(joined.error().text());
  Result<std::string>& r = joined.value();
  if (!r) return CommandOutcome::fail(r.error().message());
  return CommandOutcome::value(Json(r.value()));
}

// The answer to an order the connector took: its text, or, when it named
// the order it placed, {"message": text, "orderId", "orderChainId"} (null
// for an id it did not name), so that the page can follow that order in
// the state. Failures are answered as by answer().
CommandOutcome placed_answer(Joined<Result<std::string>>& joined, const OrderTimeline& timeline) {
  CommandOutcome out = answer(joined);
  if (!out.ok) return out;
  auto [order_id, chain_id] = timeline.order_ids();
  // With no id to follow, the answer stays the plain text, so the page has to accept both a string
  // and an object.
  if (order_id.empty() && chain_id.empty()) return out;
  // Moves the text out of its argument, so order_id and chain_id must not be read after the two
  // calls below.
  auto id = [](std::string& text) { return text.empty() ? Json(nullptr) : Json(std::move(text)); };
  Json reply = Json::object();
  reply["message"] = std::move(out.result);
  reply["orderId"] = id(order_id);
  reply["orderChainId"] = id(chain_id);
  return CommandOutcome::value(std::move(reply));
}

// "CLOSING" when the order reduces the first position held in the symbol
// (of quantity `held`).
std::optional<std::string> position_effect_of(std::optional<double> held, OrderSide side) {
  if (!held || !reduces_position(*held, side)) return std::nullopt;
  return "CLOSING";
}

std::string number_text(double v) {
  std::string out;
  debug_append(out, v);
  return out;
}

// The timeline of an order about to be sent: the key press when the page
// sent its time, the command's arrival, the account it goes to (as `held`
// names it).
std::shared_ptr<OrderTimeline> start_timeline(const ShellContext& ctx, const BrokerHandle& handle,
                                              const std::string& symbol, const std::string& side, ClockPair arrival,
                                              const KeyStamp& key, const HeldForOrder& held) {
  auto timeline = std::make_shared<OrderTimeline>(handle.broker_name(), symbol, side, arrival);
  timeline->mark_key(key);
  // Without a held state there is no account to name, and the timeline's account is left unset.
  if (held.has_state) timeline->set_account(held.account_id);
  // The list is optional. The timeline is shared because the list, the order's terms and the
  // command itself hold it at the same time.
  if (ctx.timelines) ctx.timelines->add(timeline);
  return timeline;
}

// Rounds to two decimals, halves away from zero: 187.456 becomes 18745.6, then 18746, then 187.46.
double cents(double v) { return std::round(v * 100.0) / 100.0; }

// How an order's attached exits go: linked at the broker, priced now from
// the entry's limit (or, at market, the page's reference price); or held
// by this window, priced at the fill. Refusals are the command's answer.
struct ExitPlan {
  // plan_exits fills either the linked prices or hold_stop, not both, so an order's exits are not
  // placed twice.
  AttachedExits linked;
  bool hold_stop = false;
};

// Validates the offsets before it looks at the broker, so a bad offset gives the same refusal
// whichever way the exits would go. It sends and stores nothing; place_order acts on the plan.
Result<ExitPlan> plan_exits(const PlaceOrderArgs& args, bool linked_at_broker) {
  ExitPlan plan;
  // The empty plan means a plain order: nothing linked, nothing to hold afterwards.
  if (!args.stop_offset && !args.target_offset) return plan;
  if (args.stop_offset && !valid_exit_offset(*args.stop_offset)) {
    return Error::configuration("Stop offset must be a positive number");
  }
  if (args.target_offset && !valid_exit_offset(*args.target_offset)) {
    return Error::configuration("Target offset must be a positive number");
  }
  if (!linked_at_broker) {
    // A held stop is built around its stop offset, with the target as an extra. hold_stop
    // dereferences that offset without a test and relies on this refusal.
    if (!args.stop_offset) return Error::configuration("A take-profit needs a stop offset on this broker");
    plan.hold_stop = true;
    return plan;
  }
  // A market order has no price of its own, so the page's reference price stands in; the other
  // order types use the price they were given.
  std::optional<double> base = args.order_type.kind == OrderType::Kind::Market ? args.reference_price : args.price;
  // Written as a negated comparison so that NaN is refused too; `*base <= 0` would let it through.
  if (!base || !(*base > 0)) {
    return Error::configuration("No reference price for the stop of a market order: quote " + args.symbol +
                                " first");
  }
  // The sign puts the stop on the losing side and the target on the winning one. With a base of
  // 50.00, a stop offset of 0.50 and a target offset of 1.25, a buy gets 49.50 and 51.25, a sell
  // 50.50 and 48.75.
  const double sign = args.side == OrderSide::Buy ? 1.0 : -1.0;
  if (args.stop_offset) plan.linked.stop_price = cents(*base - sign * *args.stop_offset);
  if (args.target_offset) plan.linked.target_price = cents(*base + sign * *args.target_offset);
  return plan;
}

// Holds the stop of an entry the broker took, once its order is known.
// Answers the stop's id, or nothing when the broker named no order.
std::optional<std::string> hold_stop(const ShellContext& ctx, const PlaceOrderArgs& args, const BrokerHandle& handle,
                                     const OrderTimeline& timeline, const std::string& account) {
  auto [order_id, chain_id] = timeline.order_ids();
  // The chain id is preferred, and the order id serves when the broker named no chain.
  const std::string entry = chain_id.empty() ? order_id : chain_id;
  if (entry.empty()) {
    log::line("[held-stop] not held for " + args.symbol + ": the broker named no order");
    return std::nullopt;
  }
  HeldStop stop;
  stop.id = new_held_stop_id(timeline.snapshot().start_wall_ms);
  stop.broker = handle.broker_name();
  stop.account = account;
  stop.symbol = ascii_upper(args.symbol);
  stop.entry_side = args.side;
  stop.entry_chain_id = entry;
  stop.stop_offset = *args.stop_offset;
  stop.target_offset = args.target_offset;
  // Copied out first, because the next line moves the stop into the store.
  const std::string id = stop.id;
  ctx.held_stops->add(std::move(stop));
  publish_held_stops(ctx);
  // The entry's fill may have been reported before its answer came.
  look_at_held_stops(ctx);
  return id;
}

// A refusal before the wire is no broker answer: nothing past the native layer.
void settle_timeline(const ShellContext& ctx, OrderTimeline& timeline, Joined<Result<std::string>>& joined) {
  if (!joined || !joined.value()) {
    // The Wire mark separates the two endings: an order that got that far was turned down beyond
    // this program and is finished as "rejected". A success is only published here, with its
    // timeline left open.
    if (timeline.at(OrderStage::Wire)) timeline.finish("rejected");
    else timeline.set_outcome("refused");
  }
  publish_latency(ctx, timeline);
}

}  // namespace

Task<CommandOutcome> place_order(ShellContext ctx, PlaceOrderArgs args) {
  // Tested first so that the text is not put together for each order while debug output is off.
  if (log::debug_enabled()) {
    log::debug_line("[order] place_order: symbol=" + args.symbol + " side=" + std::string(side_text(args.side)) +
               " type=" + args.order_type.text() + " qty=" + number_text(args.quantity) +
               " price=" + debug_text(args.price) + " tif=" + args.tif.text());
  }
  // One copy of the held state serves the instrument id, the position effect, the timeline's
  // account and the guard. Reading the state again for one of them could mix two positions if a
  // fill arrived in between.
  const HeldForOrder seen = held_for_order(*ctx.gui, ascii_upper(args.symbol));
  const std::optional<std::string> instrument_id = seen.instrument_id;
  const std::optional<std::string> position_effect = position_effect_of(seen.position, args.side);
  if (log::debug_enabled()) {
    log::debug_line("[order] instrument_id=" + debug_text(instrument_id) +
               " position_effect=" + debug_text(position_effect));
  }
  std::shared_ptr<BrokerHandle> handle = ctx.gui->broker.get();
  if (!handle) co_return CommandOutcome::fail(kNotConnected);
  // Started before the guard is asked, so a refused order is published with its timing as well. It
  // needs the handle for the broker's name, which is why the connection is tested first.
  auto timeline = start_timeline(ctx, *handle, args.symbol, std::string(side_text(args.side)), args.arrival,
                                 args.key, seen);
  Refusal refusal = order_refusal(ctx, args, seen);
  Result<ExitPlan> exits = plan_exits(args, brokers_link_exits(*handle));
  // The guard's refusal takes precedence over a fault in the exits. Either one ends the command in
  // the block below, so past it `exits` is known to hold a plan and may be dereferenced.
  if (!refusal && !exits) refusal = exits.error().text();
  if (refusal) {
    log::line("[order] " + *refusal);
    timeline->set_outcome("refused");
    publish_latency(ctx, *timeline);
    co_return CommandOutcome::fail(*refusal);
  }

  // Filled by position, so the values must follow the order of the fields in OrderTerms. The
  // timeline goes along so that the order's stages and ids can be recorded on it.
  OrderTerms terms{args.symbol, args.side, args.quantity,   args.order_type, args.price,
                   args.tif,    position_effect, instrument_id, timeline, exits->linked};
  auto job = ctx.rt.blocking([handle, terms = std::move(terms)] { return handle->place_order(terms); });
  auto joined = co_await job;
  settle_timeline(ctx, *timeline, joined);
  if (joined && joined.value()) log::debug_line("[order] success: " + joined.value().value());
  if (joined && !joined.value()) log::line("[order] FAILED: " + joined.value().error().message());
  CommandOutcome out = placed_answer(joined, *timeline);
  // A stop is held only for an entry the broker took; linked exits already went out with the
  // terms.
  if (!out.ok || !exits->hold_stop) co_return out;
  // Taken from this order's timeline and not from the current state, which a switch of account may
  // have changed while the broker was answering.
  const std::string account = timeline->snapshot().account_id;
  auto holding = ctx.rt.blocking([ctx, args, handle, timeline, account] {
    return hold_stop(ctx, args, *handle, *timeline, account);
  });
  auto held = co_await holding;
  // The order is already placed, so a stop that was not held leaves the answer a success, only
  // without heldStopId. The answer is an object just when the broker named an id, which hold_stop
  // needs too.
  if (held && held.value() && out.result.is_object()) out.result["heldStopId"] = *held.value();
  co_return out;
}

Task<CommandOutcome> cancel_held_stop(ShellContext ctx, std::string id) {
  auto job = ctx.rt.blocking([ctx, id] {
    Status cancelled = ctx.held_stops->cancel(id);
    // Published only after a successful cancel, since a failed one has not been reported as a
    // change to the list.
    if (cancelled) publish_held_stops(ctx);
    return cancelled;
  });
  auto joined = co_await job;
  if (!joined) co_return join_failure(joined.error().text());
  if (!joined.value()) co_return CommandOutcome::fail(joined.value().error().text());
  co_return CommandOutcome::nothing();
}

Task<CommandOutcome> cancel_order(ShellContext ctx, std::string order_chain_id) {
  std::shared_ptr<BrokerHandle> handle = ctx.gui->broker.get();
  if (!handle) co_return CommandOutcome::fail(kNotConnected);
  std::optional<std::string> account_id;
  {
    // The block ends the state lock before the broker is called, so a slow answer does not hold up
    // other users of the state.
    auto state = ctx.gui->state.lock();
    if (state->has_value()) account_id = (*state)->current_account_id();
  }
  if (!account_id) co_return CommandOutcome::fail("No account ID available");
  auto job = ctx.rt.blocking(
      [handle, account_id = *account_id, order_chain_id] { return handle->cancel_order(account_id, order_chain_id); });
  auto joined = co_await job;
  co_return answer(joined);
}

// Hands the position code and symbol to the broker handle as they are. Unlike
// close_symbol_position it reads no held state, sizes no order and starts no timeline.
Task<CommandOutcome> close_position(ShellContext ctx, std::string position_code, std::string symbol) {
  std::shared_ptr<BrokerHandle> handle = ctx.gui->broker.get();
  if (!handle) co_return CommandOutcome::fail(kNotConnected);
  auto job = ctx.rt.blocking(
      [handle, position_code, symbol] { return handle->close_position(position_code, symbol); });
  auto joined = co_await job;
  co_return answer(joined);
}

// Closes a fraction of the held position by sending an ordinary order the other way. order_refusal
// is not asked, so neither the day lock nor the order limits apply to it.
Task<CommandOutcome> close_symbol_position(ShellContext ctx, std::string symbol, double fraction,
                                           std::optional<double> price, KeyStamp key,
                                           ClockPair arrival) {
  std::string upper = ascii_upper(symbol);
  const HeldForOrder held = held_for_order(*ctx.gui, upper);
  // Tested before the quantity, so that a missing session is not reported as a missing position.
  if (!held.has_state) co_return CommandOutcome::fail(kNotConnected);
  if (!held.close_quantity) co_return CommandOutcome::fail("No position found for " + symbol);
  const double quantity = *held.close_quantity;
  // The quantity is signed, and close_side below takes the side from it alone; zero would name
  // neither side.
  if (quantity == 0) co_return CommandOutcome::fail("Position for " + symbol + " has zero quantity");

  std::shared_ptr<BrokerHandle> handle = ctx.gui->broker.get();
  if (!handle) co_return CommandOutcome::fail(kNotConnected);
  OrderTerms terms{upper,
                   close_side(quantity),
                   close_size(quantity, fraction),
                   price ? OrderType::limit() : OrderType::market(),
                   price,
                   TimeInForce::day(),
                   std::string("CLOSING"),
                   held.instrument_id,
                   nullptr,
                   AttachedExits{}};
  auto timeline = start_timeline(ctx, *handle, upper, std::string(side_text(terms.side)), arrival, key, held);
  // The terms are built with a null timeline because start_timeline needs their side. It has to be
  // set here, before the terms are moved into the job.
  terms.timeline = timeline;
  auto job = ctx.rt.blocking([handle, terms = std::move(terms)] { return handle->place_order(terms); });
  auto joined = co_await job;
  settle_timeline(ctx, *timeline, joined);
  co_return placed_answer(joined, *timeline);
}

}  // namespace orvane::gui::commands
