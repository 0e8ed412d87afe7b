// What an order needs from the held state (the account, the position and
// quote of its symbol, the instrument id, the day's P&L), copied under one
// hold of ShellState's `state` lock so that the parts agree with each other.
//
// Thread-safe: takes the `state` lock once, for the copy; calls no broker.
#pragma once

#include <optional>
#include <string>

#include "core/types.h"
#include "gui/shell_state.h"

namespace orvane::gui::commands {

struct HeldForOrder {
  bool has_state = false;  // false before the first connect
  std::string account_id;  // the current account; empty when none is current
  // The instrument listed under the symbol.
  std::optional<std::string> instrument_id;
  // The quantity of the first position held in the symbol (absent when none
  // is held, or when it names no quantity).
  std::optional<double> position;
  // The position a close of the symbol closes (matched by symbol or by its
  // position code): its quantity, 0 when it names none; absent when none.
  std::optional<double> close_quantity;
  std::optional<PriceQuote> quote;
  std::optional<double> day_net_pl;
};

// The copy for `symbol` (upper case, as the state lists it); for an empty
// symbol only the account and the day's P&L mean anything.
HeldForOrder held_for_order(ShellState& gui, const std::string& symbol);

}  // namespace orvane::gui::commands
