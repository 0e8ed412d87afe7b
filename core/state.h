// The broker-neutral picture of one trading session. It changes only by
// apply(); the shell sends its snapshot to the page after every applied
// event.
//
// Not thread-safe: the shell keeps it behind GuiState's `state` lock and
// calls apply, copies and reads only while holding it.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/broker_event.h"
#include "core/json.h"
#include "core/types.h"

namespace orvane {

class AppState {
 public:
  // --- part of the snapshot ---
  std::optional<Account> current_account;
  std::vector<Account> accounts;
  std::optional<AccountMetrics> metrics;
  std::vector<Position> positions;
  std::vector<Order> orders;
  std::vector<Instrument> instruments;
  std::unordered_map<std::string, PriceQuote> prices;
  bool connected = false;
  std::string status = "Disconnected";
  std::vector<ShortLocateRequest> short_locate_requests;

  // --- internal, never sent ---
  std::unordered_map<std::string, AccountMetrics> metrics_cache;
  std::unordered_map<std::string, std::vector<Position>> pending_positions;
  std::unordered_map<std::string, std::vector<Order>> pending_orders;
  event::RouteMap default_routes;
  std::vector<std::string> short_locate_destinations;

  // Applies one event; answers true when the page must be told (a snapshot
  // is due). Never fails: data it cannot place is parked or dropped.
  bool apply(BrokerEvent event);

  std::optional<std::string> current_account_id() const;
  // True for an empty id, when no account is current, or for the current id.
  bool is_current_account(const std::string& account_id) const;

  // The snapshot object (ten members in fixed order).
  Json snapshot() const;
  // The snapshot as compact JSON text; the hot path after every event.
  std::string snapshot_json() const;
};

// The result of get_state: {"connected", "account", "state"}; `state` null
// when no session was ever connected.
Json state_payload(bool connected, const AppState* state);
// The payload of "state-update": {"state": snapshot}.
Json state_update_payload(const AppState& state);

}  // namespace orvane
