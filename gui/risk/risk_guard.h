// The pre-trade guard: the per-order limits of the [risk] table (share
// count, order value, distance of a limit from the market) checked before
// an order that opens or adds reaches the broker. The daily loss lock is
// its own unit (gui/risk/loss_lock.h); the shell asks both.
//
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "core/config/config.h"
#include "core/order_terms.h"
#include "core/types.h"
#include "gui/refusal.h"

namespace orvane::gui {

struct OrderToCheck {
  std::string symbol;      // as shown in refusals
  OrderSide side = OrderSide::Buy;
  std::string order_type;  // "LIMIT" prices with `price`; anything else counts as a market order
  double quantity = 0;
  std::optional<double> price;
};

// Whether an order of `side` takes the held position toward zero: a sell
// of a long, a buy of a short. `held` is the signed position (absent or 0:
// nothing held, so no side reduces). The one rule for "this order reduces
// the position": the guard, the loss lock and the broker's position effect
// ("CLOSING") all ask it.
bool reduces_position(std::optional<double> held, OrderSide side);

// False only for an order that reduces the held position (above) and is no
// larger than it: neither the guard nor the lock stands between a trader
// and getting smaller.
bool opens_or_adds(std::optional<double> held, OrderSide side, double quantity);

// Nothing when the order passes every limit that is set; else the refusal,
// one line starting "Blocked: ", for example
// "Blocked: 5,000 shares is above your 1,000-share limit". Checks, in
// order:
// - max_order_shares: the quantity may equal the limit, not exceed it;
// - max_order_notional: quantity times the limit price (a market order:
//   the ask for a buy, the bid for a sell, else the reference price below),
//   to the cent, may equal the limit; an order that cannot be valued is
//   refused;
// - price_band_percent: a limit price may lie at most that far from the
//   reference price (the last trade, else the mid of bid and ask); without
//   a reference every order is refused, since nothing bounds it.
// Zero and absent quote values count as unknown.
Refusal check_order(const RiskConfig& limits, const OrderToCheck& order, const std::optional<PriceQuote>& quote);

// `v` with thousands separators: "5,000", "1,234.5" (at most `decimals`,
// trailing zeros dropped) or, with `fixed`, exactly `decimals` ("1,000.00").
std::string grouped(double v, int decimals, bool fixed = false);

}  // namespace orvane::gui
