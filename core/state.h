// The broker-neutral picture of one trading session. It changes only by
// apply(). The page gets the whole snapshot at times (connect, refresh, on
// request) and in between only what changed: apply() notes each change, and
// take_changes() hands them over (see core/state_changes.h).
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
#include "core/state_changes.h"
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

  // --- change tracking, internal ---
  // Counts the applied events of this state.
  uint64_t revision = 0;
  // What apply() changed since the last take_changes().
  struct ChangeMarks {
    uint64_t from = 0;
    bool account_changed = false;
    bool current_account = false;
    bool accounts = false;
    bool metrics = false;
    bool positions = false;
    bool instruments = false;
    bool short_locate_requests = false;
    std::vector<std::string> prices;  // symbols, each once
    std::vector<OrderVersion> orders;
  } marks;
  // Order key (chain id, else order id) -> the page text of its version in
  // the current list, so that a list repeating an order unchanged adds no
  // version.
  std::unordered_map<std::string, std::string> order_texts;

  // Applies one event; answers true when the page must be told (the event
  // was applied; revision counts it). Never fails: data it cannot place is
  // parked or dropped.
  bool apply(BrokerEvent event);

  // The changes since the last call (or since the state was made), as
  // values of now; empty when nothing was applied.
  StateChanges take_changes();

  std::optional<std::string> current_account_id() const;
  // True for an empty id, when no account is current, or for the current id.
  bool is_current_account(const std::string& account_id) const;

  // The snapshot as compact JSON text, its members in a fixed order: the
  // one encoder of the state.
  std::string snapshot_json() const;
  // The same snapshot as a JSON value, read back from snapshot_json(), for
  // payloads that hold it (get_state).
  Json snapshot() const;
};

// The result of get_state: {"connected", "account", "state", "revision"};
// `state` and `revision` null when no session was ever connected.
Json state_payload(bool connected, const AppState* state);
// The payload of "state-update": {"state": snapshot, "revision": n}.
Json state_update_payload(const AppState& state);

}  // namespace orvane
