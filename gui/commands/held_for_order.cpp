/*
 * Copies what an order in one symbol needs out of the locked AppState. Without a state it returns
 * early with has_state false, and optional fields that find no match stay empty.
 */
#include "gui/commands/held_for_order.h"

namespace orvane::gui::commands {

HeldForOrder held_for_order(ShellState& gui, const std::string& symbol) {
  HeldForOrder held;
  auto state = gui.state.lock();
  if (!state->has_value()) return held;
  const AppState& s = **state;
  held.has_state = true;
  held.account_id = s.current_account_id().value_or("");
  if (s.metrics()) held.day_net_pl = s.metrics()->day_net_pl;
  for (const Instrument& instrument : s.instruments()) {
    if (instrument.symbol == symbol) {
      held.instrument_id = instrument.id;
      break;
    }
  }
  for (const Position& p : s.positions()) {
    if (p.symbol == symbol) {
      held.position = p.quantity;
      break;
    }
  }
  // Searched separately because a position code can match an earlier entry than the symbol does,
  // so close_quantity and position may come from different positions.
  for (const Position& p : s.positions()) {
    if (p.symbol == symbol || (p.position_key && p.position_key->position_code == symbol)) {
      held.close_quantity = p.quantity.value_or(0.0);
      break;
    }
  }
  if (auto it = s.prices().find(symbol); it != s.prices().end()) held.quote = it->second;
  return held;
}

}  // namespace orvane::gui::commands
