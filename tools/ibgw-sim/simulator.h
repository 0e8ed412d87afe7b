// An IB Gateway stand-in on loopback that speaks the TWS API from the server
// side: the "API\0" greeting with version negotiation, start-API, managed
// accounts and next valid id, account summary, positions, open orders with
// status reports, P&L on a timer, order placement that acknowledges and
// fills, cancels, matching symbols, contract details, top-of-book market
// data (live, delayed or refused) for every contract it knows, the day's
// one-minute bars (kept up to date) and tick-by-tick trades and quotes.
// Tests start it in process; the ibgw-sim executable wraps it for demos and
// the Node check.
//
// Threading: one I/O thread owns every socket and timer. All public member
// functions are thread-safe and may be called from any thread while the
// simulator runs; control calls queue their messages and return at once
// (the bytes leave on the I/O thread moments later).
//
// Bad input from a client (a malformed or truncated message, an unknown
// message id, a field that does not parse) is skipped with a log line on
// standard error; a corrupt frame length closes that one connection. The
// simulator never crashes on what a client sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace ibsim {

// A contract the simulated gateway knows: what matching symbols and
// contract details answer, and what positions and orders refer to.
struct ContractSpec {
  std::int64_t con_id = 0;
  std::string symbol;
  std::string sec_type = "STK";
  std::string exchange = "SMART";
  std::string primary_exchange = "NASDAQ";
  std::string currency = "USD";
  std::string description;        // symbolSamples description (server version 176 and up)
  std::string long_name;          // contractData longName
  double min_tick = 0.01;
  std::string multiplier;         // text; empty for most stocks
  std::string trading_hours = "20250102:0400-20250102:2000;20250103:0400-20250103:2000";
  std::string liquid_hours = "20250102:0930-20250102:1600;20250103:0930-20250103:1600";
  double last_price = 0;          // the market price orders are matched against
};

struct PositionSpec {
  std::string account;
  std::string symbol;        // looked up in Options::contracts; an unknown symbol is added with a made-up con_id
  double quantity = 0;       // signed; 0 is a position closed today and is still reported
  double avg_cost = 0;
};

// An order already working when a client connects (reported by
// reqAllOpenOrders / reqOpenOrders).
struct OrderSpec {
  int order_id = 0;           // 0 is what orders entered by hand in TWS carry
  int client_id = 0;          // 0 = entered in TWS
  std::int64_t perm_id = 0;   // 0 = assigned by the simulator
  std::string account;
  std::string symbol;
  std::string action = "BUY";        // BUY / SELL
  double quantity = 0;
  std::string order_type = "LMT";    // LMT / MKT / anything the client sent
  std::optional<double> limit_price;
  std::string tif = "DAY";
  std::string status = "Submitted";  // the order state in openOrder and in orderStatus
  double filled = 0;
  double avg_fill_price = 0;
  bool report_status = true;         // false: openOrder only, no orderStatus report
};

// One account-summary row, sent as accountSummary(account, tag, value,
// currency). Values are text on purpose: "N/A", "INDIVIDUAL" occur.
struct SummaryValue {
  std::string account;
  std::string tag;
  std::string value;
  std::string currency = "USD";
};

// One P&L reading. An absent value goes on the wire as the double-max
// sentinel, as the real gateway does.
struct PnlValues {
  std::optional<double> daily;
  std::optional<double> unrealized;
  std::optional<double> realized;
};

struct Faults {
  bool refuse = false;                  // reserve a port but never listen: connects are refused
  bool close_during_handshake = false;  // read the greeting, then close without answering
  // Close every connection this long after its start-API arrived.
  std::optional<std::chrono::milliseconds> close_after;
};

// What the simulated login may see of market data.
enum class MarketDataAccess {
  Live,    // live quotes (a connection asking for frozen or delayed data gets live: it is available)
  NoLive,  // no live subscription: error 10167 and delayed ticks on a connection that asked for
           // delayed data (reqMarketDataType 3 or 4), else error 354 and nothing more
  None,    // error 10168 for every ticker, nothing more
};

struct MarketDataOptions {
  MarketDataAccess access = MarketDataAccess::Live;
  // Symbols answered as if `access` were NoLive / None, whatever it says, so
  // one symbol can end while the others flow. A symbol in both is None.
  std::set<std::string> delayed_only_symbols;
  std::set<std::string> no_data_symbols;
  // Price ticks per second across all streamed symbols (each tick goes to
  // every ticker of its symbol); 0 means 4 per streamed symbol, the
  // gateway's own cadence.
  double tick_rate = 0;
  // A connection's tickers beyond this many at once are refused with error
  // 101; 0 means no limit.
  int max_tickers = 0;
  // reqHistoricalData answers error 162 (no market data permissions), as
  // a login without a data subscription gets; so does every symbol the
  // access above gives no live or delayed data.
  bool no_history = false;
  // reqTickByTickData answers error 10190 (the most tick-by-tick requests
  // reached), as a login without that allowance gets; so does every symbol
  // without live data.
  bool no_tick_by_tick = false;
};

// A handful of US stocks with prices, descriptions and trading hours: what
// Options::contracts starts with.
std::vector<ContractSpec> default_contracts();

struct Options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;                // 0 = an ephemeral port; read it back with port()
  int server_version = 176;              // the highest version the simulator offers
  int min_server_version = 100;          // clients whose max is below this are closed
  std::string connection_time = "20250102 09:30:01 EST";
  std::vector<std::string> accounts = {"DU1234567"};
  std::vector<ContractSpec> contracts = default_contracts();
  std::vector<PositionSpec> positions;
  std::vector<OrderSpec> open_orders;
  std::vector<SummaryValue> summary;
  // Fixed P&L per account, in the order of `accounts`. An account without
  // an entry gets P&L derived from its positions, the market prices and
  // the fills of this run.
  std::vector<PnlValues> pnl;
  std::chrono::milliseconds pnl_interval{1000};
  // Walk every quote (streamed symbols on each of their ticks, the others
  // once a second) and fill the orders the moving last price crosses (the
  // demo's live market). Without it quotes stand still and streamed tickers
  // keep receiving the same values at the tick rate.
  bool price_walk = false;
  MarketDataOptions market_data;
  // Count every message a connection sends (start-API included); the 51st
  // within one second is answered with error 100 and the connection closed.
  // Historical data requests are held to the gateway's limits too: an
  // identical one within 15 s, a sixth for one contract within 2 s, a 61st
  // within 10 minutes or a 51st open one is refused with error 162 (pacing
  // violation).
  bool pacing_limit = false;
  // Line logs other processes can read while the simulator runs; empty: none.
  // Both may name the same file. Lines:
  //   message log: "EPOCH_MS msg CLIENT_ID MESSAGE_ID ID" per client message,
  //     ID being its ticker, order or request id (-1 when it has none);
  //     written as each message arrives.
  //   tick log: "EPOCH_MS tick CLIENT_ID TICKER_ID TICK_TYPE PRICE" per price
  //     tick queued for sending; flushed on every pass of the I/O loop.
  std::string message_log;
  std::string tick_log;
  int next_order_id = 1;                 // the first nextValidId of every client id
  // Send 2104/2106/2158 "farm connection is OK" notices after start-API.
  bool farm_notices = true;
  Faults faults;
};

// Ready-made option sets: "demo" (a paper account with positions, working
// and filled orders, summary values and a handful of contracts, walking
// prices), "empty" (one paper account, nothing else) and "load" (what
// load_scenario(2000, 50) answers). An unknown name is an error.
orvane::Result<Options> scenario(const std::string& name);

// A paper account DU1234567 with summary values, add_load(orders,
// positions), walking prices and 1,000 ticks a second.
Options load_scenario(int orders, int positions);
// Adds `positions` positions of the first account, each on its own generated
// stock S001, S002, ... (contracts with prices, so they are quoted), and
// `orders` orders of the first account entered in TWS (order id 0, client id
// 0): every tenth filled, the rest working far from the market, spread over
// the generated symbols (the options' contracts when there are none).
void add_load(Options& options, int orders, int positions);

// ---- What the simulator received -------------------------------------

// A decoded placeOrder, from either the @stoqey/ib layout or ours.
struct PlacedOrder {
  int client_id = 0;
  int order_id = 0;
  int server_version = 0;     // the version negotiated on that connection
  std::size_t field_count = 0;  // fields after the message id
  std::int64_t con_id = 0;
  std::string symbol;
  std::string sec_type;
  std::string exchange;
  std::string currency;
  std::string action;
  double quantity = 0;
  std::string order_type;
  std::optional<double> limit_price;
  std::optional<double> aux_price;
  std::string tif;
  std::string account;
  std::string open_close;
  int origin = 0;
  bool transmit = false;
  int parent_id = 0;          // a linked order's parent (0: none)
  int exempt_code = 0;
  bool outside_rth = false;
  std::string order_ref;
  bool what_if = false;
  bool modification = false;  // the id was already a working order of that client
};

struct CancelRequest {
  int client_id = 0;
  int order_id = 0;
  std::string manual_cancel_time;
};

// Every decoded request (anything but placeOrder/cancelOrder, which are
// recorded above as well as here), in arrival order.
struct Request {
  int client_id = 0;
  int message_id = 0;
  std::string name;                  // e.g. "reqAccountSummary", "reqPnL", "cancelPositions"
  std::vector<std::string> fields;   // the fields after the message id
};

// One message a client sent, as the message log writes it.
struct ClientMessage {
  int client_id = 0;
  int message_id = 0;
  std::int64_t id = -1;         // ticker, order or request id; -1 when it has none
  std::int64_t epoch_ms = 0;    // arrival (system clock)
};

struct Received {
  std::vector<int> client_ids;         // every start-API, in order (duplicates refused with 326 included)
  std::vector<ClientMessage> messages; // every message from start-API on (start-API included), in arrival order
  std::vector<PlacedOrder> placed_orders;
  std::vector<CancelRequest> cancels;
  std::vector<Request> requests;
  std::vector<int> negotiated_versions;  // per completed handshake, in order
  int malformed_messages = 0;          // messages skipped because they did not decode
  std::int64_t price_ticks_sent = 0;   // tickPrice messages queued, the first ones of a ticker included
};

// A subscription the simulator still serves (not cancelled, connection open).
struct ActiveSubscription {
  int client_id = 0;
  std::string kind;   // "accountSummary", "positions", "pnl", "mktData", "bars", "tickByTick"
  int req_id = 0;     // 0 for positions; the ticker id of mktData
  // Account of a P&L subscription, group of a summary, symbol of mktData
  // ("delayed" appended when delayed) and of bars, symbol and tick type of
  // tickByTick ("AAPL AllLast").
  std::string detail;
};

class Simulator {
 public:
  explicit Simulator(Options options);
  ~Simulator();  // stops if still running
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds (and, unless Faults::refuse, listens) and starts the I/O thread.
  // Fails with an Io error when the address cannot be bound or a log file
  // cannot be opened. Call once.
  orvane::Status start();
  // Closes every connection and the listener and joins the I/O thread.
  // Idempotent.
  void stop();
  // The bound port (meaningful after a successful start, also with refuse).
  std::uint16_t port() const;
  // The number of connections past the handshake that are still open.
  int connection_count() const;

  // ---- observation ----
  Received received() const;
  std::vector<ActiveSubscription> active_subscriptions() const;
  // Blocks until `pred` holds for what was received, or the timeout passes.
  // Answers whether it held. `pred` gets a copy and runs without the
  // simulator's lock, so it may call the simulator itself.
  bool wait_for(const std::function<bool(const Received&)>& pred,
                std::chrono::milliseconds timeout) const;

  // ---- control ----
  // Sends openOrder + orderStatus with `status` for an order the simulator
  // knows (placed, or from Options::open_orders). Updates go to the
  // connection of the order's client id when it is connected, otherwise to
  // every connection. Answers false for an unknown order id.
  bool push_order_status(int order_id, const std::string& status);
  // Fills `quantity` (default: all that remains) at `price` (default: the
  // limit price, else the contract's last price): execDetails,
  // commissionReport, openOrder + orderStatus (Filled or Submitted with the
  // partial fill), and position updates to position subscribers.
  bool fill_order(int order_id, std::optional<double> quantity = std::nullopt,
                  std::optional<double> price = std::nullopt);
  // Moves a contract's last price (its quote re-centres on it and the
  // tickers of that symbol get bid, ask and last at once) and fills every
  // working limit order the new price crosses. Unknown symbols are added as
  // contracts.
  void set_market_price(const std::string& symbol, double price);
  // Replaces the P&L of an account and sends it at once to its subscribers.
  void push_pnl(const std::string& account, PnlValues values);
  // Adds or replaces one account-summary row (sent on the next request).
  void set_summary_value(SummaryValue value);
  // Sends error(id, code, text) to every connection.
  void push_error(int id, int code, const std::string& text);
  // Closes every client connection at once; the listener stays open.
  void close_all_connections();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ibsim
