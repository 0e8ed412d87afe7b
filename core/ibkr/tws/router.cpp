/*
 * Hands each decoded gateway message to the routes registered for it, looked up by request id,
 * ticker id or order id, or by the kind of message. Callers register a route before its answers
 * can reach it and remove it afterwards; dispatch picks the targets, and close_all finishes what
 * is still registered and refuses later routes. One mutex guards the tables and stays held during
 * delivery, so a route or callback that calls a public method of the router would take that lock a
 * second time.
 */
#include "core/ibkr/tws/router.h"

#include <variant>

#include "core/base/log.h"

namespace orvane::ibkr::tws {

// Both ends are included: 2100 and 2169 are informational, 2170 is not. on_notice uses this to
// tell mere notices from answers to an order.
bool is_informational(std::int32_t code) { return code >= 2100 && code <= 2169; }

namespace {
// Merges the lambdas given to std::visit into one callable, so overload resolution picks the
// handler by message type. A generic lambda among them is chosen only when no handler names the
// type exactly.
template <typename... F>
struct Overload : F... {
  using F::operator()...;
};
template <typename... F>
Overload(F...) -> Overload<F...>;
}  // namespace

bool Router::add_request(std::int32_t req_id, Route route) {
  MutexLock lock(mu_);
  // A route added after close_all would never be finished, and its owner could wait forever, so it
  // is refused instead.
  if (closed_) return false;
  // A second route under the same id replaces the first, which is not finished.
  requests_[req_id] = std::move(route);
  return true;
}

void Router::remove_request(std::int32_t req_id) {
  MutexLock lock(mu_);
  requests_.erase(req_id);
}

bool Router::add_order_updates(std::uint64_t token, Route route) {
  MutexLock lock(mu_);
  if (closed_) return false;
  order_updates_[token] = std::move(route);
  return true;
}

void Router::remove_order_updates(std::uint64_t token) {
  MutexLock lock(mu_);
  order_updates_.erase(token);
}

// Keyed by token rather than order id, so several cancels of one order can wait side by side and
// each be removed alone.
bool Router::add_cancel(std::uint64_t token, std::int32_t order_id, Route route) {
  MutexLock lock(mu_);
  if (closed_) return false;
  cancels_[token] = Cancel{order_id, std::move(route)};
  return true;
}

void Router::remove_cancel(std::uint64_t token) {
  MutexLock lock(mu_);
  cancels_.erase(token);
}

bool Router::set_positions(Route route) {
  MutexLock lock(mu_);
  if (closed_) return false;
  positions_ = std::move(route);
  return true;
}

void Router::clear_positions() {
  MutexLock lock(mu_);
  positions_.reset();
}

bool Router::set_open_orders(Route route) {
  MutexLock lock(mu_);
  if (closed_) return false;
  open_orders_ = std::move(route);
  return true;
}

void Router::clear_open_orders() {
  MutexLock lock(mu_);
  open_orders_.reset();
}

bool Router::set_market_data(Route route) {
  MutexLock lock(mu_);
  if (closed_) return false;
  market_data_ = std::move(route);
  return true;
}

// Returns the tickers that were still open, which lets the caller act on each of them. They move
// to the closed set, so late messages for them are still recognised as market data.
std::vector<std::int32_t> Router::clear_market_data() {
  MutexLock lock(mu_);
  market_data_.reset();
  std::vector<std::int32_t> closed(open_tickers_.begin(), open_tickers_.end());
  closed_tickers_.insert(open_tickers_.begin(), open_tickers_.end());
  open_tickers_.clear();
  return closed;
}

bool Router::open_ticker(std::int32_t ticker_id) {
  MutexLock lock(mu_);
  if (closed_) return false;
  open_tickers_.insert(ticker_id);
  return true;
}

// True only for the call that moves the ticker from open to closed. An unknown or already closed
// id gives false, so a caller can tell whether there was anything to close.
bool Router::close_ticker(std::int32_t ticker_id) {
  MutexLock lock(mu_);
  if (open_tickers_.erase(ticker_id) == 0) return false;
  closed_tickers_.insert(ticker_id);
  return true;
}

// The id is kept even without a callback, because owns_order relies on it. An empty callback
// leaves one registered earlier in place.
void Router::note_placed_order(std::int32_t order_id, std::function<void()> on_first_report) {
  MutexLock lock(mu_);
  placed_orders_.insert(order_id);
  if (on_first_report) first_reports_[order_id] = std::move(on_first_report);
}

void Router::first_report(std::int32_t order_id) {
  auto it = first_reports_.find(order_id);
  if (it == first_reports_.end()) return;
  // Moved out and erased before it runs, so a registered callback fires at most once, on whichever
  // report of the order comes first.
  std::function<void()> report = std::move(it->second);
  first_reports_.erase(it);
  report();
}

// Either test is enough: an order placed through this router counts as owned even when the report
// carries a different client id.
bool Router::owns_order(std::int32_t order_id, std::int32_t client_id) const {
  return client_id == own_client_id_ || placed_orders_.count(order_id) > 0;
}

void Router::to_request(std::int32_t req_id, const InMessage& message) {
  const auto it = requests_.find(req_id);
  if (it != requests_.end()) it->second.deliver(message);
}

void Router::to_market_data(std::int32_t ticker_id, const InMessage& message) {
  // Both conditions matter: a ticker can be open while no feed route is set, and a set feed must
  // not receive ticks for tickers already closed.
  if (open_tickers_.count(ticker_id) > 0 && market_data_) {
    market_data_->deliver(message);
    return;
  }
  if (!log::debug_enabled()) return;
  // Reaching this point with an open ticker means the feed route is what is missing, so that case
  // is tested first.
  const char* why = open_tickers_.count(ticker_id) > 0    ? "no market data feed is open"
                    : closed_tickers_.count(ticker_id) > 0 ? "the ticker was cancelled"
                                                           : "no such ticker";
  log::line("[tws] dropping market data for ticker " + std::to_string(ticker_id) + ": " + why);
}

void Router::to_updates(const InMessage& message) {
  for (auto& [token, route] : order_updates_) route.deliver(message);
}

void Router::to_order_routes(std::int32_t order_id, std::int32_t client_id, const InMessage& message) {
  // Runs ahead of the deliveries, so the placement callback has finished before any route sees the
  // report.
  first_report(order_id);
  // The open orders route gets every report, including those of orders that belong to other
  // clients; only the updates below are filtered by ownership.
  if (open_orders_) open_orders_->deliver(message);
  for (auto& [token, cancel] : cancels_) {
    if (cancel.first == order_id) cancel.second.deliver(message);
  }
  if (owns_order(order_id, client_id)) to_updates(message);
}

void Router::on_notice(const ErrorNotice& notice, const InMessage& message) {
  if (notice.id < 0) return;  // connection-level: the client handles those
  // Request ids and order ids are separate counters; the client keeps its
  // request ids far above any order id, so an id names one or the other.
  if (requests_.count(notice.id) > 0) {
    to_request(notice.id, message);
    return;
  }
  // Ticker ids come from the request-id sequence too. The ticker stays
  // open whatever the code: the feed's reader decides.
  if (open_tickers_.count(notice.id) > 0 || closed_tickers_.count(notice.id) > 0) {
    // Closed tickers are included so that a late error about one ends in the debug log instead of
    // passing for an order's error further down.
    to_market_data(notice.id, message);
    return;
  }
  // An informational notice says nothing final about the order, so the callback stays pending for
  // a later report: code 2100 leaves it, code 201 fires it.
  if (!is_informational(notice.code)) first_report(notice.id);
  for (auto& [token, cancel] : cancels_) {
    if (cancel.first == notice.id) cancel.second.deliver(message);
  }
  // No ownership check here, since a notice carries no client id; any id not claimed above reaches
  // the order update routes.
  to_updates(message);
}

void Router::dispatch(const InMessage& message) {
  MutexLock lock(mu_);
  if (closed_) return;
  // The visitor runs here, under the lock taken above.
  std::visit(Overload{
                 [&](const OrderStatus& m) REQUIRES(mu_) { to_order_routes(m.order_id, m.client_id, message); },
                 [&](const OpenOrder& m) REQUIRES(mu_) { to_order_routes(m.order.order_id, m.order.client_id, message); },
                 [&](const OpenOrderEnd&) REQUIRES(mu_) {
                   if (open_orders_) open_orders_->deliver(message);
                 },
                 [&](const Execution& m) REQUIRES(mu_) {
                   // An execution with req_id -1, or whose request has already been removed, falls
                   // through to the ownership test and may still reach the order updates.
                   if (m.req_id >= 0 && requests_.count(m.req_id) > 0) to_request(m.req_id, message);
                   else if (owns_order(m.order_id, m.client_id)) to_updates(message);
                 },
                 [&](const CommissionReport&) REQUIRES(mu_) { to_updates(message); },
                 [&](const ErrorNotice& m) REQUIRES(mu_) { on_notice(m, message); },
                 [&](const PositionReport&) REQUIRES(mu_) {
                   if (positions_) positions_->deliver(message);
                 },
                 [&](const PositionEnd&) REQUIRES(mu_) {
                   if (positions_) positions_->deliver(message);
                 },
                 [&](const AccountSummaryItem& m) REQUIRES(mu_) { to_request(m.req_id, message); },
                 [&](const AccountSummaryEnd& m) REQUIRES(mu_) { to_request(m.req_id, message); },
                 [&](const PnlUpdate& m) REQUIRES(mu_) { to_request(m.req_id, message); },
                 [&](const SymbolSamples& m) REQUIRES(mu_) { to_request(m.req_id, message); },
                 [&](const ContractData& m) REQUIRES(mu_) { to_request(m.req_id, message); },
                 [&](const ContractDataEnd& m) REQUIRES(mu_) { to_request(m.req_id, message); },
                 [&](const TickPrice& m) REQUIRES(mu_) { to_market_data(m.ticker_id, message); },
                 [&](const TickSize& m) REQUIRES(mu_) { to_market_data(m.ticker_id, message); },
                 [&](const TickString& m) REQUIRES(mu_) { to_market_data(m.ticker_id, message); },
                 [&](const TickGeneric& m) REQUIRES(mu_) { to_market_data(m.ticker_id, message); },
                 [&](const TickReqParams& m) REQUIRES(mu_) { to_market_data(m.ticker_id, message); },
                 [&](const MarketDataType& m) REQUIRES(mu_) { to_market_data(m.ticker_id, message); },
                 [&](const HistoricalData& m) REQUIRES(mu_) { to_market_data(m.req_id, message); },
                 [&](const HistoricalDataUpdate& m) REQUIRES(mu_) { to_market_data(m.req_id, message); },
                 [&](const TickByTick& m) REQUIRES(mu_) { to_market_data(m.req_id, message); },
                 [&](const auto&) REQUIRES(mu_) {},  // session-level messages are the client's own
             },
             message);
}

void Router::close_all(const std::string& reason) {
  MutexLock lock(mu_);
  // A repeated call changes nothing, so each route is finished once and with the first reason.
  if (closed_) return;
  closed_ = true;
  // Routes are finished before the tables are cleared, all under one lock, so no message can be
  // delivered to a route after its finish. First-report callbacks still pending are not run.
  for (auto& [id, route] : requests_) route.finish(reason);
  for (auto& [token, route] : order_updates_) route.finish(reason);
  for (auto& [token, cancel] : cancels_) cancel.second.finish(reason);
  if (positions_) positions_->finish(reason);
  if (open_orders_) open_orders_->finish(reason);
  if (market_data_) market_data_->finish(reason);
  requests_.clear();
  order_updates_.clear();
  cancels_.clear();
  positions_.reset();
  open_orders_.reset();
  market_data_.reset();
}

}  // namespace orvane::ibkr::tws
