// What cancel-all and flatten do to a trading state: which working orders
// to cancel and which positions to close. Decided from the state alone, so
// that the first press's preview and the second press's action count the
// same things, and so that a test can hand it states.
//
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/order_terms.h"
#include "core/state.h"

namespace orvane::gui {

// Which part of the book a press covers.
struct ProtectionScope {
  bool flatten = false;               // also close the positions, after the cancels
  std::optional<std::string> symbol;  // upper case; absent for every symbol
};

struct PlannedCancel {
  std::string order_chain_id;
  std::string what;  // "BUY 10 AAPL", for the failure lines
  // Working orders linked to this one (a bracket's exits naming it as
  // their parent): the broker cancels them with it, so they get no cancel
  // of their own, which would only be refused as already gone.
  std::size_t linked = 0;
};

// One closing order: the position's own side and size, as the close
// commands decide them (gui/risk/position_close.h).
struct PlannedClose {
  std::string symbol;
  OrderSide side = OrderSide::Sell;
  double quantity = 0;
  std::optional<double> price;  // a marketable limit; absent: at market
  std::optional<std::string> instrument_id;
};

struct ProtectionPlan {
  std::vector<PlannedCancel> cancels;
  std::vector<PlannedClose> closes;  // empty unless the scope flattens
  // Working orders with no id to cancel them by, as "BUY 10 AAPL".
  std::vector<std::string> uncancellable;

  // Every working order the press covers: cancelled, linked or without id.
  std::size_t orders() const;
  bool empty() const { return orders() == 0 && closes.empty(); }
};

// A marketable limit stays this far past the quote (a fraction of the
// price, at least kCloseCollarMin), so that a close still fills when the
// quote moves while it travels, yet never trades far from the market.
inline constexpr double kCloseCollarFraction = 0.005;
inline constexpr double kCloseCollarMin = 0.05;

// The plan for `scope`: every order of the state that is not final
// (core/types.h is_final), in state order, and, when flattening, every
// position with a non-zero quantity, in state order. A close is priced at
// the bid less the collar for a sell, at the ask plus the collar for a
// buy, to the cent away from the market; without that side of the quote
// (absent or zero), with a delayed quote, or when the collar would take a
// sell to zero, it goes at market. The state holds only the current account's orders and
// positions.
ProtectionPlan plan_protection(const AppState& state, const ProtectionScope& scope);

// The limit a close of `side` gets from `quote`, as above; none for market.
std::optional<double> marketable_close_price(OrderSide side, const std::optional<PriceQuote>& quote);

}  // namespace orvane::gui
