// A dxTrade web platform stand-in on loopback: the server side of everything
// the dxTrade connector does. One port serves plain HTTP and, when TLS is on,
// HTTPS as well (the first byte of a connection decides). It serves the start
// page with the csrf meta tag, JSON login with session cookies, the account
// switch, user settings, the order, cancel, close, history, suggest,
// instrument, subscription and short-locate endpoints, and the push stream at
// "/client/connector" (WebSocket, Atmosphere framing: tracking id part,
// length prefixes, several envelopes per frame).
//
// Its market is alive: prices move on a timer and go out as QUOTE and TRADE
// messages, market orders fill at once, working limit orders fill when the
// price crosses them, and positions, account metrics and order versions
// follow every fill, cancel and close. A locate request gets an offer that
// expires unless accepted or declined in time.
//
// Every request is recorded (method, target, headers in the order and
// spelling received, body bytes), the WebSocket upgrade included. Out of
// process, GET /__sim/requests and POST /__sim/control expose the same (see
// README.md beside this file); those paths are never recorded.
//
// Threading: one I/O thread owns every socket, timer and the market. All
// public member functions are thread-safe and may be called from any thread
// except from inside the simulator's own callbacks (there are none that run
// user code). Control calls hand their work to the I/O thread and return once
// it has been applied there (pushes have been queued, not necessarily sent).
//
// Bad input from a client (malformed HTTP, JSON bodies that do not parse,
// unknown ids, missing query values) gets an HTTP error answer with a JSON
// body as the real platform would give; the simulator never crashes on what
// a client sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace dxsim {

// ---- What the platform holds ------------------------------------------

struct SimAccount {
  std::string id;                          // used in every account-scoped request
  std::string code;                        // accountCode; empty = same as id
  std::optional<bool> paper_money = true;  // nullopt: "paperMoney" left out of ACCOUNTS
  bool numeric_id = false;                 // send "id" as a JSON number (id must be digits)
  std::string cash_type = "MARGIN";
  std::string currency = "USD";
  std::vector<std::string> trade_asset_types = {"STOCK"};
  double cash = 100000.0;                  // opening cash of the day
  // The STOCK default route reported in CMEG_DEFAULT_BROKERAGE_ROUTING;
  // nullopt = none, so a client must store one through /api/userSettings,
  // and orders without a "route" are refused until then.
  std::optional<std::string> stock_route = "SMART";
};

struct SimInstrument {
  std::int64_t id = 0;
  std::string symbol;
  std::string description;
  double price = 100.0;        // opening mid price; the market walks around it
  double spread = 0.02;        // ask - bid
  std::string type = "STOCK";
  // Sent as "additionalFields", e.g. {"VELOCITY_EASY_TO_BORROW", "true"}.
  std::map<std::string, std::string> additional_fields;
  double locate_rate = 0.01;   // rate per share offered for a locate
};

struct SimPosition {
  std::string account_id;
  std::string symbol;          // must name an instrument
  double quantity = 0;         // signed; negative is short
  double cost_basis = 0;       // average entry price
};

enum class OrderState { Working, Filled, Cancelled, Rejected };

// An order of the day that exists before any client connects.
struct SimOrder {
  std::string account_id;
  std::string symbol;
  std::string side = "BUY";            // BUY / SELL
  std::string type = "LIMIT";          // LIMIT / MARKET / STOP / STOP_LIMIT
  double quantity = 0;                 // unsigned
  std::optional<double> limit_price;
  std::string tif = "DAY";
  OrderState state = OrderState::Working;
  std::optional<double> fill_price;    // Filled: the average price (default: limit, else market)
  std::chrono::milliseconds age{60000};  // created this long before the simulator started
};

// ---- Faults -----------------------------------------------------------

// Answers `status` with `body` (and optional extra headers) to requests whose
// method and path match, instead of the normal answer. Path is compared
// without the query; an empty method matches every method. `times` < 0
// answers this way forever, otherwise that many times.
struct FailRule {
  std::string method;          // "" = any
  std::string path;            // e.g. "/api/userSettings"
  int status = 500;
  std::string body = R"({"errorCode":"INTERNAL_ERROR","description":"Internal server error"})";
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Location", "..."}
  int times = -1;
};

enum class Framing {
  Separated,     // "len|{...}|len|{...}": one "|" between every part
  Concatenated,  // "len|{...}len|{...}": Atmosphere's own run-on form
};

struct Faults {
  bool never_send_accounts = false;    // ACCOUNTS is never pushed
  // The order pre-check is answered this much later (its connection waits).
  std::chrono::milliseconds precheck_delay{0};
  // Every HTTP answer (not the push upgrade) is this much later: a slow
  // platform, each connection waiting on its own.
  std::chrono::milliseconds answer_delay{0};
  bool no_current_account = false;     // ACCOUNTS without "currentAccount" until a switch
  bool garbage_frames = false;         // broken parts and frames between real pushes
  bool pipe_in_strings = false;        // order client ids and descriptions contain "|"
  bool omit_csrf_marker = false;       // start page without the csrf meta; CSRF not checked
  bool no_tracking_id = false;         // the first frame carries no tracking id
  bool refuse_websocket = false;       // the upgrade is answered 503
  bool skip_cookie_check = false;      // accept API calls without a session cookie
  Framing framing = Framing::Separated;
  // Close every push socket abruptly (no close frame) this long after it opened.
  std::optional<std::chrono::milliseconds> drop_push_after;
  std::vector<FailRule> fail_rules;
};

// ---- Options ----------------------------------------------------------

struct Options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;              // 0 = ephemeral; read back with port()
  bool tls = false;                    // serve HTTPS (and plain HTTP) on the port
  // Where the generated CA and server certificate are written (ca.pem,
  // server.pem, server.key). Empty = a fresh temporary directory, removed on
  // stop. Files already there are reused.
  std::string cert_dir;
  std::string username = "demo";
  std::string password = "demo-pass";

  std::vector<SimAccount> accounts = {SimAccount{.id = "ACC-1001", .code = "DEMO1001"}};
  std::string current_account;         // empty = the first account
  std::vector<SimInstrument> instruments;  // empty = a built-in set of stocks
  std::vector<SimPosition> positions;
  std::vector<SimOrder> orders;
  std::vector<std::string> locate_destinations = {"VELOCITY"};

  // Market: this many quote updates per second in total, each one moving one
  // symbol's price (round robin) and going out as one QUOTE envelope to every
  // push session that watches that symbol; every fourth update of a symbol
  // also sends a TRADE. The QUOTE's "date" is the moment it was queued
  // (epoch milliseconds), so a reader can measure lag.
  double quote_rate = 8.0;
  // true: every session gets every symbol's quotes; false: only symbols it
  // subscribed (/api/marketdata) or holds positions or working orders in.
  bool quote_all_symbols = false;
  // The symbols the quote updates move, round robin; empty = every
  // instrument. Names that are no instrument are left out; the others keep
  // the price they opened with.
  std::vector<std::string> moving_symbols;
  bool market_moves = true;            // false: prices change only by push_quote
  // ORDERS messages carry only the orders that changed (one message per
  // change), as platforms that push deltas do; false: the account's whole
  // list every time.
  bool changed_orders_only = false;
  // Order storm: this many order transitions per second in the first
  // account, beside the quotes: orders are created (NEW), go WORKING, fill
  // partly and end FILLED (COMPLETED) or CANCELED. 0 = none.
  double storm_rate = 0;
  // The symbols the storm's orders are in; empty = every instrument.
  std::vector<std::string> storm_symbols;
  std::uint32_t seed = 7;              // random walk seed, for repeatable runs

  std::chrono::milliseconds locate_offer_delay{300};
  std::chrono::milliseconds locate_offer_ttl{30000};
  // HTTP answers are gzip-compressed when the client accepts gzip and the
  // body is at least this long; 0 = never compress.
  std::size_t gzip_min_bytes = 512;

  Faults faults;
};

// Ready-made option sets: "demo" (two paper accounts, positions, working,
// filled and cancelled orders, moving quotes, locate destinations), "empty"
// (one paper account, no positions or orders) and "load" (one paper account
// holding `orders` orders and `positions` positions, each position in a
// symbol of its own beside the dozen stocks of the orders; 1,000 quote
// updates per second to every session, spread over AAPL and the position
// symbols). An unknown name, a negative count or more positions than the
// load scenario has symbols for is a Configuration error.
orvane::Result<Options> scenario(const std::string& name, int orders = 2000, int positions = 50);

// ---- What the simulator received ----------------------------------------

struct Header {
  std::string name;    // as spelled by the client
  std::string value;
};

struct RecordedRequest {
  std::uint64_t seq = 0;               // 1, 2, ... in arrival order
  std::string method;                  // "GET", "POST", ...
  std::string target;                  // path and query as received
  std::vector<Header> headers;         // in the order received
  std::string body;                    // bytes as received (after HTTP framing)
  bool tls = false;
  bool websocket = false;              // an upgrade to the push stream
  int status = 0;                      // what the simulator answered (101 for an accepted upgrade)
  // When the whole request had been read: CLOCK_MONOTONIC in microseconds,
  // the clock a client on this machine can compare its own times with.
  std::int64_t received_us = 0;

  std::string path() const;            // target without the query
  // A query value, percent-decoded ("+" as space); nullopt when absent.
  std::optional<std::string> query(std::string_view name) const;
  // The first header of that name (compared ignoring case).
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> header_names() const;
};

// A locate as the simulator tracks it.
struct LocateInfo {
  std::int64_t id = 0;
  std::string account_id;
  std::string symbol;
  std::int64_t quantity = 0;
  std::string status;                  // PENDING, QUOTED, ACCEPTED, DECLINED, EXPIRED, FAILED
  std::int64_t expires_at_ms = 0;      // 0 until quoted
};

// An order as the simulator tracks it.
struct OrderInfo {
  std::int64_t order_id = 0;
  std::int64_t chain_id = 0;           // what cancel takes
  std::string account_id;
  std::string symbol;
  std::string side;
  std::string type;
  double quantity = 0;                 // unsigned
  double filled = 0;
  std::optional<double> limit_price;
  std::string status;                  // WORKING, COMPLETED, CANCELED, REJECTED
  std::int64_t version = 0;
  std::string request_id;              // the client's "requestId", empty for seeded orders
};

struct PositionInfo {
  std::string account_id;
  std::string symbol;
  std::string position_code;
  double quantity = 0;
  double cost_basis = 0;
};

struct Counters {
  std::uint64_t push_sessions_opened = 0;
  int push_sessions_open = 0;
  std::uint64_t frames_sent = 0;
  std::uint64_t quotes_sent = 0;       // QUOTE envelopes queued, all sessions
  std::size_t max_queue_bytes = 0;     // largest backlog of one push session
};

class Simulator {
 public:
  explicit Simulator(Options options);
  ~Simulator();  // stops if still running
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Generates or loads the certificate (TLS), binds, listens and starts the
  // I/O thread. Fails with an Io error when the address cannot be bound or
  // the certificate cannot be made. Call once.
  orvane::Status start();
  // Closes every connection and the listener and joins the I/O thread.
  // Idempotent.
  void stop();

  std::uint16_t port() const;
  // "http://127.0.0.1:{port}", or "https://..." when TLS is on.
  std::string base_url() const;
  // PEM of the CA that signed the server certificate (for SSL_CERT_FILE);
  // empty without TLS.
  std::string cert_path() const;
  // The CSRF token of the most recent start page served ("" before any).
  std::string last_csrf_token() const;

  // ---- observation ----
  std::vector<RecordedRequest> requests() const;
  void clear_requests();
  // Blocks until some recorded request satisfies `pred` or the timeout
  // passes; answers the first one that does.
  std::optional<RecordedRequest> wait_for_request(
      const std::function<bool(const RecordedRequest&)>& pred,
      std::chrono::milliseconds timeout) const;
  Counters counters() const;
  // Blocks until at least `count` push sessions are open.
  bool wait_for_push_sessions(int count, std::chrono::milliseconds timeout) const;
  std::vector<OrderInfo> orders() const;
  std::vector<PositionInfo> positions() const;
  std::vector<LocateInfo> locates() const;
  // Current bid/ask of a symbol; nullopt for an unknown one.
  std::optional<std::pair<double, double>> quote(const std::string& symbol) const;

  // ---- control ----
  // Sets a symbol's bid and ask, pushes QUOTE (and a TRADE at the mid) to the
  // sessions that watch it, and fills every working limit order the new
  // prices cross. Answers false for an unknown symbol.
  bool push_quote(const std::string& symbol, double bid, double ask);
  // Fills `quantity` (default: all that remains) of a working order at
  // `price` (default: its limit, else the market). Answers false when the
  // chain id is unknown or the order is not working.
  bool fill_order(std::int64_t chain_id, std::optional<double> price = std::nullopt,
                  std::optional<double> quantity = std::nullopt);
  // Closes every push socket at once; `clean` sends a close frame first,
  // otherwise the TCP connection is just cut. The listener stays open.
  void drop_push_sockets(bool clean = false);
  // Adds an answer rule (see FailRule); clear_fail_rules removes them all.
  void add_fail_rule(FailRule rule);
  void clear_fail_rules();
  // Sends one text frame exactly as given to every push session.
  void send_raw_frame(const std::string& text);
  // Sends a burst of malformed frames and parts (bad JSON, cut-off
  // envelopes, a lone "X", a binary frame, envelopes of unknown type)
  // followed by one valid QUOTE frame, to every push session.
  void send_garbage();
  void set_never_send_accounts(bool on);
  // The next locate offer expires after `ttl` instead of the configured one.
  void expire_next_locate(std::chrono::milliseconds ttl = std::chrono::milliseconds(1500));
  // Lets a quoted locate expire now. Answers false for an unknown or
  // non-quoted id.
  bool expire_locate(std::int64_t id);
  // Pushes any message to every push session of the current logins:
  // {"type": type, "accountId": account_id or null, "body": body_json}.
  void push_message(const std::string& type, const std::string& body_json,
                    std::optional<std::string> account_id = std::nullopt);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dxsim
