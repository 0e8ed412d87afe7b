// Our TWS API client: one TCP connection to IB Gateway or TWS, the
// handshake, one reader thread that decodes every message and routes it to
// the requests and subscriptions waiting for it, and the requests the
// Interactive Brokers connector needs.
//
// Thread-safety: TwsClient is safe for concurrent use from any number of
// threads (share it through std::shared_ptr). Inside, every write to the
// socket passes the pacer (pacer.h), which serialises whole messages and
// keeps the client under the gateway's 50 messages a second; the routing
// table has its own mutex (router.h), the session facts learned from the
// gateway (managed accounts, next valid id, the connection's end) sit under
// a third, and the order-id and request-id sequences are atomic. The
// request-id sequence is one for the whole process, so no id is used twice,
// not even by a later connection.
// Positions and all-open-orders carry no request id on the wire, so at most
// one request of each kind is in flight; a second caller waits for the
// first to close its subscription.
//
// Pacing: orders, cancels and the requests a caller waits for are urgent:
// written on the caller's thread, waiting only when the last second already
// holds the gateway's limit. Market data requests are queued and written by
// the pacer's thread behind them, never blocking their caller; historical
// data requests first wait for the gateway's historical limits.
//
// Lifetime: destroying the client closes the connection, ends every
// subscription still open (their next() answers nullopt with the error
// "connection closed by the client") and joins the reader and pacer
// threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/ibkr/tws/historical_pacing.h"
#include "core/ibkr/tws/messages.h"
#include "core/ibkr/tws/subscription.h"

namespace orvane::ibkr::tws {

struct ClientOptions {
  // Bounds the TCP connect and, separately, the handshake up to nextValidId.
  std::chrono::milliseconds connect_timeout{10000};
  // Bounds each wait for the next answer of a request (not of the open
  // ended P&L and order-update subscriptions).
  std::chrono::milliseconds request_timeout{30000};
  // The gateway's limits on historical data requests; tests shorten them.
  HistoricalLimits historical_limits;
};

using AccountSummaryUpdate = std::variant<AccountSummaryItem, AccountSummaryEnd>;
using PositionUpdate = std::variant<PositionReport, PositionEnd>;
using OpenOrdersUpdate = std::variant<OpenOrder, OrderStatus, OpenOrderEnd>;
using OrderUpdate = std::variant<OpenOrder, OrderStatus, Execution, CommissionReport, ErrorNotice>;
using CancelUpdate = std::variant<OrderStatus, ErrorNotice>;
using MarketDataUpdate = std::variant<TickPrice, TickSize, TickString, TickGeneric, TickReqParams, MarketDataType,
                                      ErrorNotice, HistoricalData, HistoricalDataUpdate, TickByTick>;

// The ticker or request id a market data update is for (a notice's id).
std::int32_t update_id(const MarketDataUpdate& update);

// Whether a notice about an order being cancelled is the gateway's refusal
// (161 not cancellable, 10147 unknown id, 10148 already being cancelled,
// and any other error), rather than informational (2100-2169), the
// "Order Canceled" confirmation (202) or a warning (399).
bool refuses_cancel(std::int32_t code);

class TwsClient {
 public:
  // Connects, greets with our version range, reads the server version and
  // time, starts the API with `client_id` and waits for nextValidId.
  // Errors (Io) carry texts the connector's hints look for: a refused
  // connection names "Connection refused"; a gateway that closes during
  // the handshake gives "failed to fill whole buffer ..." (with the
  // gateway's last notice, e.g. a duplicate client id, when it sent one);
  // a reset gives "connection reset ...".
  static Result<std::shared_ptr<TwsClient>> connect(const std::string& host, std::uint16_t port,
                                                    std::int32_t client_id, ClientOptions options = {});

  ~TwsClient();
  TwsClient(const TwsClient&) = delete;
  TwsClient& operator=(const TwsClient&) = delete;

  int server_version() const;
  const std::string& connection_time() const;
  std::int32_t client_id() const;
  // False once the connection has ended, for whatever reason.
  bool is_connected() const;

  // The next id of the order-id sequence (the gateway's next valid id,
  // counted up atomically; concurrent callers get distinct ids).
  std::int32_t next_order_id();

  // The accounts this login may use (the list the gateway sends at session
  // start, or asked for when it has not come yet).
  Result<std::vector<std::string>> managed_accounts();

  // Summary rows for `group`, then AccountSummaryEnd; the subscription
  // stays open (the gateway re-sends) until closed, which cancels it.
  Result<Subscription<AccountSummaryUpdate>> account_summary(const std::string& group, const std::string& tags);
  // Every position of every managed account, then PositionEnd; later
  // changes follow until closed, which cancels it.
  Result<Subscription<PositionUpdate>> positions();
  // openOrder and orderStatus reports of every API client and of TWS,
  // ending with OpenOrderEnd.
  Result<Subscription<OpenOrdersUpdate>> all_open_orders();
  // Unsolicited order reports, executions, commissions and order notices
  // for orders of this connection, for as long as the connection lives.
  Result<Subscription<OrderUpdate>> order_updates();
  // Daily (and, by server version, unrealized and realized) P&L of an
  // account, until closed (which cancels it) or the connection ends.
  Result<Subscription<PnlUpdate>> pnl(const std::string& account, const std::string& model_code);

  // Sends the order; no answer is awaited (reports arrive on order_updates).
  // `on_first_report`, when given, runs once on the reader thread with the
  // gateway's first report on the order; it must return at once.
  Status place_order(std::int32_t order_id, const Contract& contract, const Order& order,
                     std::function<void()> on_first_report = {});
  // Places a linked group, such as a bracket: `entry` and its `children`
  // under consecutive order ids taken from the sequence at once (the
  // entry's first, the children's after it in their order), each child
  // naming the entry as its parent. Every message but the last goes out
  // untransmitted and the last transmits the whole group, as the gateway's
  // linked orders require; no other order of this client is written
  // between them, so the ids reach the gateway in increasing order.
  // Answers the entry's id. A failed write answers the pacer's error; the
  // gateway then holds at most an untransmitted part, which never works.
  // `on_first_report` runs as for place_order, for the entry.
  Result<std::int32_t> place_linked(const Contract& contract, Order entry, std::vector<Order> children,
                                    std::function<void()> on_first_report = {});
  // Sends the cancel; the subscription carries the order's status reports
  // and notices. A notice that refuses the cancel (refuses_cancel) is the
  // last item; it ends the subscription with an error.
  Result<Subscription<CancelUpdate>> cancel_order(std::int32_t order_id, const std::string& manual_cancel_time);

  // The one symbolSamples answer to the pattern.
  Result<std::vector<ContractDescription>> matching_symbols(const std::string& pattern);
  // Every contractData answer until contractDataEnd. The gateway's "no
  // security definition" (error 200) is an empty list, not an error.
  Result<std::vector<ContractDetails>> contract_details(const Contract& contract);

  // ---- top-of-book market data (tick types: tick_types.h) ----
  //
  // The one feed of this connection's quote lines: every tick, tick
  // parameter and market-data-type report whose id is a ticker opened by
  // request_market_data, and every error notice with such an id. A notice
  // never closes the ticker, whatever its code (10167 delayed data follows,
  // 354 / 10168 / 200 no data will come): the caller decides, and cancels.
  // Items for an id never opened, or already cancelled, are dropped (debug
  // line), and so are items that arrive while no feed is open: open the
  // feed before the first request. Opened at most once per client (a second
  // call fails with an Io error, even after the first was closed); ends
  // when the connection ends. Closing it cancels every open ticker.
  Result<Subscription<MarketDataUpdate>> market_data_feed();
  // Queues reqMktData for `contract` (a stock: conId 0 when unknown) with
  // `generic_ticks` (a comma list such as "236", or empty) and answers the
  // ticker id at once, never blocking on pacing. Ticker ids come from the
  // process-wide request-id sequence, so a reconnect gets fresh ids. Fails
  // (Io) only once the connection has ended.
  Result<std::int32_t> request_market_data(const Contract& contract, const std::string& generic_ticks);
  // Queues cancelMktData; the feed drops the id's later items at once.
  // Harmless for an unknown or already cancelled id (nothing is sent).
  void cancel_market_data(std::int32_t ticker_id);
  // Queues reqMarketDataType (1 live, 2 frozen, 3 delayed where live is not
  // subscribed, 4 delayed-frozen; live data wins wherever the account has
  // it); it applies to later requests. Configuration error for another
  // type, Io once the connection has ended.
  Status request_market_data_type(int type);

  // ---- intraday bars and tick-by-tick trades (client_charts.cpp) ----
  //
  // Their answers come on the market data feed above, as its items for a
  // ticker do: historicalData, historicalDataUpdate and tickByTick messages
  // of a request opened here, and every error notice with its id. A notice
  // never ends the request: the caller decides, and cancels. Request ids
  // come from the process-wide sequence, so a reconnect gets fresh ones.
  //
  // Queues reqHistoricalData and answers the request id at once, never
  // blocking. A request that would break one of the gateway's historical
  // limits (historical_pacing.h) waits in the client until it no longer
  // would, however long that takes; nothing is dropped. Fails (Io) only
  // once the connection has ended.
  Result<std::int32_t> request_historical_data(const Contract& contract, const HistoricalRequest& request);
  // Queues cancelHistoricalData for a request that went out; one still
  // waiting is dropped with nothing sent. The feed drops the id's later
  // items at once. Harmless for an unknown or already cancelled id.
  void cancel_historical_data(std::int32_t req_id);
  // Queues reqTickByTickData ("Last", "AllLast", "BidAsk" or "MidPoint")
  // and answers the request id at once. Configuration error for another
  // type or below server version 137 (the gateway has no tick-by-tick
  // data there); Io once the connection has ended.
  Result<std::int32_t> request_tick_by_tick(const Contract& contract, const std::string& tick_type);
  // Queues cancelTickByTickData; as cancel_historical_data otherwise.
  void cancel_tick_by_tick(std::int32_t req_id);

 private:
  struct Core;
  explicit TwsClient(std::shared_ptr<Core> core);

  // The steps every request above shares (client_requests.cpp).
  template <typename T, typename OnMessage, typename Attach, typename Detach>
  Result<Subscription<T>> open_subscription(OnMessage on_message, Attach attach, Detach detach,
                                            std::optional<std::chrono::milliseconds> idle_timeout,
                                            std::optional<std::vector<std::string>> request);

  std::shared_ptr<Core> core_;
};

}  // namespace orvane::ibkr::tws
