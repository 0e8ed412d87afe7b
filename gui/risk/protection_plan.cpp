/*
 * Plans, without sending anything, which working orders to cancel and, when the scope asks to
 * flatten, which positions to close and at what price. Orders are handled in passes: parents are
 * collected, cancels are planned, then linked children are counted on their parent's cancel. Each
 * close covers the whole position.
 */
#include "gui/risk/protection_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "gui/risk/position_close.h"

namespace orvane::gui {

namespace {

// Shortest form: 10, 2.5.
std::string number_text(double v) {
  // The shortest form of a double takes at most 24 characters, so the buffer always suffices.
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

std::string order_what(const Order& order) {
  std::string what = order.side.value_or("?");
  if (order.quantity) what += " " + number_text(std::fabs(*order.quantity));
  what += " " + order.instrument.value_or("?");
  return what;
}

// Without a symbol the scope takes in everything; with one, an item that has no symbol is left
// out.
bool in_scope(const std::optional<std::string>& symbol, const ProtectionScope& scope) {
  return !scope.symbol || (symbol && *symbol == *scope.symbol);
}

std::optional<std::string> instrument_id_of(const AppState& state, const std::string& symbol) {
  for (const Instrument& instrument : state.instruments()) {
    if (instrument.symbol == symbol) return instrument.id;
  }
  return std::nullopt;
}

std::optional<PriceQuote> quote_of(const AppState& state, const std::string& symbol) {
  auto it = state.prices().find(symbol);
  if (it == state.prices().end()) return std::nullopt;
  return it->second;
}

// To the cent, away from the market: a sell down, a buy up. The small
// allowance keeps 12.30 (held as 12.2999...) at 12.30.
double cents_away(double price, OrderSide side) {
  // A sell at 12.345 becomes 12.34 and a buy 12.35.
  constexpr double kSlack = 1e-6;
  double cents = price * 100;
  cents = side == OrderSide::Sell ? std::floor(cents + kSlack) : std::ceil(cents - kSlack);
  return cents / 100;
}

}  // namespace

// A parent with two linked orders plus one uncancellable order counts as 4.
std::size_t ProtectionPlan::orders() const {
  std::size_t n = uncancellable.size();
  for (const PlannedCancel& c : cancels) n += 1 + c.linked;
  return n;
}

std::optional<double> marketable_close_price(OrderSide side, const std::optional<PriceQuote>& quote) {
  if (!quote || quote->delayed.value_or(false)) return std::nullopt;
  // A sell is priced from the bid and a buy from the ask, then moved past it by the collar so that
  // the order can fill at once.
  std::optional<double> far = side == OrderSide::Sell ? quote->bid : quote->ask;
  if (!far || !std::isfinite(*far) || *far <= 0) return std::nullopt;
  double collar = std::max(kCloseCollarMin, *far * kCloseCollarFraction);
  double price = cents_away(side == OrderSide::Sell ? *far - collar : *far + collar, side);
  // On a very low bid the collar can take a sell to zero or below, which is no usable price.
  if (price <= 0) return std::nullopt;
  return price;
}

ProtectionPlan plan_protection(const AppState& state, const ProtectionScope& scope) {
  ProtectionPlan plan;
  std::vector<const Order*> working;
  for (const Order& order : state.orders()) {
    if (!is_final(order) && in_scope(order.instrument, scope)) working.push_back(&order);
  }
  // Gathered in full before the next pass, as a child may be listed ahead of its parent.
  std::set<std::string> parents;
  for (const Order* order : working) {
    if (order->order_chain_id) parents.insert(*order->order_chain_id);
  }
  for (const Order* order : working) {
    // A child whose parent is no longer working, or is out of scope, is not skipped and gets its
    // own entry.
    if (order->parent_id && parents.count(*order->parent_id)) continue;  // counted with its parent below
    if (!order->order_chain_id) {
      plan.uncancellable.push_back(order_what(*order));
      continue;
    }
    plan.cancels.push_back({*order->order_chain_id, order_what(*order), 0});
  }
  for (const Order* order : working) {
    if (!order->parent_id || !parents.count(*order->parent_id)) continue;
    for (PlannedCancel& cancel : plan.cancels) {
      if (cancel.order_chain_id == *order->parent_id) ++cancel.linked;
    }
  }
  if (!scope.flatten) return plan;

  for (const Position& position : state.positions()) {
    double q = position.quantity.value_or(0.0);
    if (q == 0 || !std::isfinite(q) || !position.symbol || !in_scope(position.symbol, scope)) continue;
    const std::string& symbol = *position.symbol;
    OrderSide side = close_side(q);
    // A close without a usable quote is still planned, with its price left empty.
    plan.closes.push_back({symbol, side, close_size(q, 1.0),
                           marketable_close_price(side, quote_of(state, symbol)), instrument_id_of(state, symbol)});
  }
  return plan;
}

}  // namespace orvane::gui
