// Decides which waiting requests and subscriptions a decoded message goes
// to. Request-numbered answers go to their request; positions and the
// all-open-orders snapshot to the one request of that kind in flight;
// order reports to cancels waiting on that order and, when the order
// belongs to this connection, to every order-update subscription; ticks,
// tick parameters, market-data-type reports, bars, tick-by-tick trades and
// error notices of an open ticker (a bar or tick-by-tick request's id
// counts as one) to the market data route. A message may go to several routes; a
// message nobody waits for is dropped.
//
// Thread-safe: all members are guarded by one mutex. Route callbacks run
// on the dispatching thread with that mutex held, so they must only queue
// (StreamQueue::push / finish) and never call back into the router.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/mutex.h"
#include "core/ibkr/tws/messages.h"

namespace orvane::ibkr::tws {

// Gateway notices that never end a request: farm status and similar
// (2100-2169).
bool is_informational(std::int32_t code);

struct Route {
  std::function<void(const InMessage&)> deliver;
  std::function<void(const std::string& reason)> finish;  // the connection ended
};

class Router {
 public:
  explicit Router(std::int32_t own_client_id) : own_client_id_(own_client_id) {}

  // Each add answers false (and keeps nothing) once close_all has run, so
  // no route can miss the end of the connection.
  bool add_request(std::int32_t req_id, Route route);
  void remove_request(std::int32_t req_id);
  bool add_order_updates(std::uint64_t token, Route route);
  void remove_order_updates(std::uint64_t token);
  bool add_cancel(std::uint64_t token, std::int32_t order_id, Route route);
  void remove_cancel(std::uint64_t token);
  bool set_positions(Route route);
  void clear_positions();
  bool set_open_orders(Route route);
  void clear_open_orders();

  // Market data: one route for every ticker of the connection. An open
  // ticker's ticks and notices go to the route (dropped while none is set);
  // once closed, everything for its id is dropped, the gateway's error 300
  // after the cancel included. Items for ids never opened are dropped too.
  bool set_market_data(Route route);
  // Removes the route and closes every open ticker; answers their ids.
  std::vector<std::int32_t> clear_market_data();
  bool open_ticker(std::int32_t ticker_id);
  // True when the ticker was open.
  bool close_ticker(std::int32_t ticker_id);

  // Orders placed through this connection belong to it even when the
  // gateway reports another client id for them. `on_first_report`, when
  // given, runs once (on the dispatching thread, mutex held: it must not
  // block) with the first order status, open order or order notice for
  // the id.
  void note_placed_order(std::int32_t order_id, std::function<void()> on_first_report = {});

  void dispatch(const InMessage& message);

  // Finishes every route with `reason`; later adds fail.
  void close_all(const std::string& reason);

 private:
  using Cancel = std::pair<std::int32_t, Route>;  // order id, route

  bool owns_order(std::int32_t order_id, std::int32_t client_id) const REQUIRES(mu_);
  void to_request(std::int32_t req_id, const InMessage& message) REQUIRES(mu_);
  void to_order_routes(std::int32_t order_id, std::int32_t client_id, const InMessage& message) REQUIRES(mu_);
  void to_updates(const InMessage& message) REQUIRES(mu_);
  void on_notice(const ErrorNotice& notice, const InMessage& message) REQUIRES(mu_);
  void first_report(std::int32_t order_id) REQUIRES(mu_);
  void to_market_data(std::int32_t ticker_id, const InMessage& message) REQUIRES(mu_);

  const std::int32_t own_client_id_;
  mutable Mutex mu_;
  bool closed_ GUARDED_BY(mu_) = false;
  std::map<std::int32_t, Route> requests_ GUARDED_BY(mu_);  // by request id
  std::map<std::uint64_t, Route> order_updates_ GUARDED_BY(mu_);  // by token
  std::map<std::uint64_t, Cancel> cancels_ GUARDED_BY(mu_);  // by token
  std::optional<Route> positions_ GUARDED_BY(mu_);
  std::optional<Route> open_orders_ GUARDED_BY(mu_);
  std::set<std::int32_t> placed_orders_ GUARDED_BY(mu_);
  std::map<std::int32_t, std::function<void()>> first_reports_ GUARDED_BY(mu_);  // by order id
  std::optional<Route> market_data_ GUARDED_BY(mu_);
  std::set<std::int32_t> open_tickers_ GUARDED_BY(mu_);
  // Ids are never reused, so a closed ticker's id names nothing else.
  std::set<std::int32_t> closed_tickers_ GUARDED_BY(mu_);
};

}  // namespace orvane::ibkr::tws
