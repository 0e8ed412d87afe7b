// The page's commands, one coroutine each. Every command receives the
// shell's context and its arguments already checked and typed by its row
// of the command table (gui/commands/command_table.h), and answers a JSON result (null
// for "nothing") or one line of error text.
//
// Conventions shared by all: each ShellState field is locked only to copy or
// store, never across a broker call; every broker call runs as one job on
// the blocking pool; "Not connected" when `broker` is empty; a job that
// cannot be joined answers "Task join error: {error}"; core errors reach the
// page as their message text, sometimes behind a fixed prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/order_terms.h"
#include "core/order_timeline.h"
#include "gui/async/task.h"
#include "gui/bridge_api.h"
#include "gui/commands/config_payload.h"
#include "gui/shell_context.h"

namespace orvane::gui::commands {

inline constexpr const char* kNotConnected = "Not connected";

// The answer to a blocking job that could not be joined.
inline CommandOutcome join_failure(const std::string& error) {
  return CommandOutcome::fail(Error::join(error).message());
}

// --- session ------------------------------------------------------------------
Task<CommandOutcome> connect(ShellContext ctx);
Task<CommandOutcome> disconnect(ShellContext ctx);
Task<CommandOutcome> switch_account(ShellContext ctx, std::string account_id);
Task<CommandOutcome> refresh(ShellContext ctx);
Task<CommandOutcome> get_state(ShellContext ctx);

// --- configuration --------------------------------------------------------------
Task<CommandOutcome> get_config(ShellContext ctx);
Task<CommandOutcome> save_config(ShellContext ctx, ConfigPayload payload);
Task<CommandOutcome> save_theme(ShellContext ctx, std::string theme);
Task<CommandOutcome> get_hotkeys(ShellContext ctx);
// save_chart_open {open}: a boolean, checked here (gui/commands/chart_setting.cpp).
Result<Task<CommandOutcome>> start_save_chart_open(const ShellContext& ctx, const Json& args);

// --- trading ----------------------------------------------------------------------
struct PlaceOrderArgs {
  std::string symbol;
  OrderSide side = OrderSide::Buy;
  OrderType order_type;
  double quantity = 0;
  std::optional<double> price;
  TimeInForce tif;
  // The page's key press or click, when it sent it, and the moment the
  // command reached the native layer: the order's timeline.
  KeyStamp key;
  ClockPair arrival = ClockPair::now();
  // Exits attached to the entry, as distances from its price (positive): a
  // stop below a buy (above a sell) and a take-profit beyond it. A market
  // entry's exits are priced from `reference_price`, the quote the page
  // priced it at, where the broker links them at placement.
  std::optional<double> stop_offset;
  std::optional<double> target_offset;
  std::optional<double> reference_price;
};
// With exits: an Interactive Brokers bracket, or on dxTrade a stop this
// window holds (gui/held_stop_watch.h) and a take-profit sent at the fill;
// the answer then also names the held stop ("heldStopId").
Task<CommandOutcome> place_order(ShellContext ctx, PlaceOrderArgs args);
// Ends a held stop; "No held stop {id}" when none is held under that id.
Task<CommandOutcome> cancel_held_stop(ShellContext ctx, std::string id);
Task<CommandOutcome> cancel_order(ShellContext ctx, std::string order_chain_id);
Task<CommandOutcome> close_position(ShellContext ctx, std::string position_code, std::string symbol);
Task<CommandOutcome> close_symbol_position(ShellContext ctx, std::string symbol, double fraction,
                                           std::optional<double> price, KeyStamp key = {},
                                           ClockPair arrival = ClockPair::now());

// --- pre-trade guard (gui/commands/order_guard.h) --------------------------------
// The daily loss lock as risk_status_payload writes it.
Task<CommandOutcome> get_risk_status(ShellContext ctx);
// What place_order's guard would answer for this order now: null when it
// would pass, else the refusal text. Sends nothing.
Task<CommandOutcome> check_order(ShellContext ctx, PlaceOrderArgs args);

// --- lookup and quotes ------------------------------------------------------------
Task<CommandOutcome> search_symbol(ShellContext ctx, std::string query);
Task<CommandOutcome> subscribe_quotes(ShellContext ctx, std::vector<std::string> symbols);

// --- short locates ------------------------------------------------------------------
Task<CommandOutcome> get_short_locate_destinations(ShellContext ctx);
Task<CommandOutcome> request_short_locate(ShellContext ctx, std::string symbol, int64_t quantity,
                                          std::string destination);
Task<CommandOutcome> accept_short_locate(ShellContext ctx, std::string locate_id);
Task<CommandOutcome> decline_short_locate(ShellContext ctx, std::string locate_id);

}  // namespace orvane::gui::commands
