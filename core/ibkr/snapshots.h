// The three snapshot fetches of a session: account figures, positions and
// open orders. Used by connect, the streaming threads and the handle's
// on-demand fetches.
//
// Each call blocks for one request on the shared client and is safe from
// any thread. None fails the caller: a failed request is an empty result
// (positions and orders also log "[ibkr] failed to fetch ...").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ibkr/order_sightings.h"
#include "core/ibkr/tws/client.h"
#include "core/types.h"

namespace orvane::ibkr {

// The full standard tag list of the TWS API, as one request text.
extern const char* const kAccountSummaryTags;

// Summary rows of `account` whose value is a number, the last value per tag
// winning; absent when none came (or the request failed).
std::optional<AccountMetrics> fetch_account_summary(tws::TwsClient& client, const std::string& account);

// The positions of `account` in the order reported, without zero sizes.
std::vector<Position> fetch_positions(tws::TwsClient& client, const std::string& account);

// Every open order of the login (all accounts, all API clients, TWS), each
// with the times `sightings` holds for it (an order not seen before is
// seen now).
std::vector<Order> fetch_open_orders(tws::TwsClient& client, OrderSightings& sightings);

// Builds the open-orders list from the reports in arrival order: a status
// report that comes before its open-order report is used for it; one that
// comes after does not change the order already converted. With
// `sightings`, each order gets its times, `now_ms` being the sighting of
// one not seen before; without, none.
class OpenOrderSnapshot {
 public:
  OpenOrderSnapshot() = default;
  OpenOrderSnapshot(OrderSightings& sightings, std::int64_t now_ms) : sightings_(&sightings), now_ms_(now_ms) {}

  void add(const tws::OrderStatus& status);
  void add(const tws::OpenOrder& report);
  std::vector<Order> take() { return std::move(orders_); }

 private:
  OrderSightings* sightings_ = nullptr;
  std::int64_t now_ms_ = 0;
  std::map<std::string, tws::OrderStatus> latest_status_;  // by order key (conversions.h)
  std::vector<Order> orders_;
};

}  // namespace orvane::ibkr
