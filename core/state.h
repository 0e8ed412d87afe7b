// The broker-neutral picture of one trading session. It changes only by
// apply(). The page gets the whole snapshot at times (connect, refresh, on
// request) and in between only what changed: apply() notes each change, and
// take_changes() hands them over (see core/state_changes.h).
//
// Only apply() (and, once, the connector's mark_connected()) change it; the
// rest of the interface reads.
//
// Not thread-safe: the shell keeps it behind ShellState's `state` lock and
// calls apply, copies and reads only while holding it.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/json.h"
#include "core/broker_event.h"
#include "core/state_changes.h"
#include "core/types.h"

namespace orvane {

class AppState {
 public:
  AppState() = default;
  // A starting picture that lists `accounts` with `current` current, as a
  // connector or a test hands it over; revision 0, nothing to take yet.
  AppState(std::optional<Account> current, std::vector<Account> accounts);

  // Applies one event; answers true when the page must be told (the event
  // was applied; revision counts it). Never fails: data it cannot place is
  // parked or dropped.
  bool apply(BrokerEvent event);

  // The connector's last step of a successful handshake: connected, status
  // "Connected". Not an event, so the revision does not count it.
  void mark_connected();

  // The changes since the last call (or since the state was made), as
  // values of now; empty when nothing was applied.
  StateChanges take_changes();
  // The same, for a caller that sends the whole state next: of the order
  // versions it keeps only those the current list no longer carries (the
  // page's history needs them; the whole state holds the others).
  StateChanges take_changes_before_whole_state();

  // What apply() noted since the last take: whether the positions or the
  // order versions changed, from which revision, and how many versions wait.
  bool positions_or_orders_changed() const { return marks_.positions || !marks_.orders.empty(); }
  uint64_t changes_from() const { return marks_.from; }
  size_t pending_order_versions() const { return marks_.orders.size(); }

  std::optional<std::string> current_account_id() const;
  // True for an empty id, when no account is current, or for the current id.
  bool is_current_account(const std::string& account_id) const;

  // --- part of the snapshot ---
  const std::optional<Account>& current_account() const { return current_account_; }
  const std::vector<Account>& accounts() const { return accounts_; }
  const std::optional<AccountMetrics>& metrics() const { return metrics_; }
  const std::vector<Position>& positions() const { return positions_; }
  const std::vector<Order>& orders() const { return orders_; }
  const std::vector<Instrument>& instruments() const { return instruments_; }
  const std::unordered_map<std::string, PriceQuote>& prices() const { return prices_; }
  bool connected() const { return connected_; }
  const std::string& status() const { return status_; }
  const std::vector<ShortLocateRequest>& short_locate_requests() const { return short_locate_requests_; }

  // --- held for the connector and the commands, never sent ---
  const event::RouteMap& default_routes() const { return default_routes_; }
  const std::vector<std::string>& short_locate_destinations() const { return short_locate_destinations_; }
  // The latest figures the broker sent per account id.
  const std::unordered_map<std::string, AccountMetrics>& metrics_cache() const { return metrics_cache_; }
  // Lists of an account that was not current yet when they came.
  const std::unordered_map<std::string, std::vector<Position>>& pending_positions() const { return pending_positions_; }
  const std::unordered_map<std::string, std::vector<Order>>& pending_orders() const { return pending_orders_; }

  // Counts the applied events of this state.
  uint64_t revision() const { return revision_; }

  // The snapshot as compact JSON text, its members in a fixed order: the
  // one encoder of the state.
  std::string snapshot_json() const;
  // The same snapshot as a JSON value, read back from snapshot_json(), for
  // payloads that hold it (get_state).
  Json snapshot() const;

 private:
  struct Applier;  // apply()'s visitor, in state.cpp

  std::optional<Account> current_account_;
  std::vector<Account> accounts_;
  std::optional<AccountMetrics> metrics_;
  std::vector<Position> positions_;
  std::vector<Order> orders_;
  std::vector<Instrument> instruments_;
  std::unordered_map<std::string, PriceQuote> prices_;
  bool connected_ = false;
  std::string status_ = "Disconnected";
  std::vector<ShortLocateRequest> short_locate_requests_;

  std::unordered_map<std::string, AccountMetrics> metrics_cache_;
  std::unordered_map<std::string, std::vector<Position>> pending_positions_;
  std::unordered_map<std::string, std::vector<Order>> pending_orders_;
  event::RouteMap default_routes_;
  std::vector<std::string> short_locate_destinations_;

  uint64_t revision_ = 0;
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
  } marks_;
  // Order key (chain id, else order id) -> the page text of its version in
  // the current list, so that a list repeating an order unchanged adds no
  // version.
  std::unordered_map<std::string, std::string> order_texts_;
};

// The result of get_state: {"connected", "account", "state", "revision"};
// `state` and `revision` null when no session was ever connected.
Json state_payload(bool connected, const AppState* state);
// The payload of "state-update": {"state": snapshot, "revision": n}.
Json state_update_payload(const AppState& state);

}  // namespace orvane
