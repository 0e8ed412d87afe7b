// A protective stop this window holds for an entry whose broker cannot
// link orders to it (dxTrade's order body has no stop price). Once the entry
// fills, partly or wholly, the window watches the symbol's quotes and, when
// the bid (for a long) or the ask (for a short) reaches the stop, closes the
// filled shares at market, once. The take-profit goes to the broker as a
// closing limit order for each part of the entry as it fills. A held stop
// ends when the position goes flat by other means, when the entry ends
// without a fill, or when the trader cancels it.
//
// This file is the record and the rule: pure values and functions, safe
// from any thread. The session's keeper (gui/held_stop_keeper.h) holds the
// records and feeds the rule what the state shows; the journal
// (gui/journal/held_stop_journal.h) keeps them across restarts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/order_terms.h"
#include "core/types.h"

namespace orvane::gui {

enum class HeldStopPhase {
  Waiting,    // the entry has not filled yet
  Armed,      // watching the quotes
  Fired,      // the closing order was sent (at most once)
  Cancelled,  // ended without firing (see HeldStop::reason)
};

// "waiting", "armed", "fired", "cancelled".
const char* phase_text(HeldStopPhase phase);
// The inverse; nothing for any other text.
std::optional<HeldStopPhase> parse_phase(std::string_view text);

struct HeldStop {
  std::string id;
  std::string broker;          // the session kind it belongs to ("dxtrade")
  std::string account;
  std::string symbol;          // as the state names it (upper case)
  OrderSide entry_side = OrderSide::Buy;
  std::string entry_chain_id;  // the entry's orderChainId
  double stop_offset = 0;      // positive
  std::optional<double> target_offset;
  HeldStopPhase phase = HeldStopPhase::Waiting;
  double filled = 0;                  // entry shares filled so far
  std::optional<double> stop_price;   // set at the entry's first fill
  std::optional<double> target_price;
  bool position_seen = false;         // the state showed the position since the fill
  std::vector<std::string> target_chain_ids;  // the take-profit orders sent
  std::string reason;                 // why it fired or ended

  bool active() const { return phase == HeldStopPhase::Waiting || phase == HeldStopPhase::Armed; }
  OrderSide exit_side() const { return entry_side == OrderSide::Buy ? OrderSide::Sell : OrderSide::Buy; }
  bool operator==(const HeldStop&) const = default;
};

// What the state shows of a stop's entry, position and symbol.
struct StopLook {
  std::optional<Order> entry;      // the entry's latest version, when the state lists it
  std::optional<double> position;  // signed quantity in the symbol; none when nothing is held
  std::optional<PriceQuote> quote;
};

// What the rule asks the keeper to do.
struct StopSteps {
  double target_quantity = 0;            // send a closing limit at target_price for these shares
  std::optional<double> close_quantity;  // send a closing market order for these shares
  bool cancel_targets = false;           // cancel every take-profit order sent
  bool changed = false;                  // the record changed: write it, tell the page
};

// One look at an active stop; an ended one is left as it is. In order:
// 1. The entry's filled quantity grew: the first fill arms the stop at the
//    fill's average price (else the entry's limit) minus the stop offset
//    for a buy (plus for a sell), the target that far beyond by its own
//    offset, both in whole cents; each new part asks for a take-profit of
//    its size. An entry that ends without any fill cancels the stop.
// 2. Armed: the position held in the entry's direction marks it seen; once
//    seen, a flat or reversed position cancels the stop and its targets.
// 3. Armed: the bid (long) at or below the stop, or the ask (short) at or
//    above it, fires it: a close of the filled shares (no more than the
//    position still held, when one is shown) and the targets cancelled.
StopSteps step(HeldStop& stop, const StopLook& look);

// The page's row: {"id", "account", "symbol", "side" (the exit's),
// "quantity", "stopPrice", "targetPrice", "stopOffset", "targetOffset",
// "phase", "entryChainId", "text"}; absent prices null. The text reads
// "stop 191.20 held by this window" once armed, "stop 0.50 below the fill,
// held by this window" (above, for a sell) while waiting.
Json held_stop_json(const HeldStop& stop);

// Page event with the active held stops: {"stops": [row, ...]}.
inline constexpr const char* kHeldStops = "held-stops";

}  // namespace orvane::gui
