// The simulated gateway behind the sockets: what each connection (one
// client id after its start-API) asked for, the answers to every request,
// the routing of order, execution and position changes to the connections
// that should see them, the P&L timers, the market-data tickers and their
// tick stream, the day's bars and tick-by-tick trades, pacing, and the
// message and tick logs. Sockets, framing and
// the handshake live in the Simulator; the gateway only sees decoded
// messages and answers messages to deliver.
//
// Not thread-safe: the Simulator calls it under one lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "tools/ibgw-sim/book.h"
#include "tools/ibgw-sim/intraday.h"
#include "tools/ibgw-sim/line_log.h"
#include "tools/ibgw-sim/market.h"
#include "tools/ibgw-sim/simulator.h"
#include "tools/ibgw-sim/wire.h"

namespace ibsim {

using ConnId = std::uint64_t;
using Clock = std::chrono::steady_clock;

// Messages a connection may send within any one second under
// Options::pacing_limit, as the gateway allows.
inline constexpr std::size_t kPacingLimit = 50;

struct Delivery {
  ConnId conn = 0;
  wire::Message message;
};

class Gateway {
 public:
  explicit Gateway(Options options);

  // Creates the files of Options::message_log and tick_log; an Io error
  // when one cannot be created. Call before the first connection.
  orvane::Status open_logs();

  // A start-API arrived. Answers false when the client id is already
  // connected: error 326 is queued and the caller closes after sending it.
  bool start_api(ConnId conn, int client_id, int server_version, Clock::time_point now);
  // Answers false when the connection broke the pacing limit: error 100 is
  // queued and the caller closes after sending it, reading nothing more.
  bool handle(ConnId conn, const wire::Message& fields, Clock::time_point now);
  void disconnected(ConnId conn);
  // Runs the P&L timers, the price walk and the tick stream, and flushes
  // the tick log.
  void tick(Clock::time_point now);
  Clock::time_point next_due(Clock::time_point now) const;
  // Messages queued since the last call, in order.
  std::vector<Delivery> take_deliveries();
  // Counts a message that could not even be split into fields.
  void note_malformed(ConnId conn, const std::string& why);
  // Records a handshake that completed with this version.
  void note_negotiated(int server_version) { received_.negotiated_versions.push_back(server_version); }

  bool push_order_status(int order_id, const std::string& status);
  bool fill_order(int order_id, std::optional<double> quantity, std::optional<double> price);
  void set_market_price(const std::string& symbol, double price);
  void push_pnl(const std::string& account, PnlValues values);
  void set_summary_value(SummaryValue value);
  void push_error(int id, int code, const std::string& text);

  const Received& received() const { return received_; }
  std::vector<ActiveSubscription> active_subscriptions() const;
  int connection_count() const { return static_cast<int>(conns_.size()); }

 private:
  struct SummarySub {
    std::string group;
    std::set<std::string> tags;
    bool ledger = false;
  };
  struct PnlSub {
    std::string account;
    Clock::time_point next;
  };
  struct Ticker {
    std::string symbol;
    bool delayed = false;
  };  // A bar request kept up to date: `pending` is the newest state of a bar
  // not sent yet, sent when `next_update` comes (irregularly, as the
  // gateway does) or at once when the next bar starts.
  struct BarsSub {
    std::string symbol;
    int format_date = 2;
    bool regular_hours_only = false;
    std::optional<SimBar> pending;
    Clock::time_point next_update{};
  };
  struct PrintsSub {
    std::string symbol;
    int tick_type = 2;  // 1 Last, 2 AllLast, 3 BidAsk, 4 MidPoint
    std::string type_name;
  };
  struct HistoryRequest {
    Clock::time_point at;
    std::string contract;
    std::string identity;
  };
  struct Conn {
    int client_id = 0;
    int sv = 0;
    std::map<int, SummarySub> summaries;
    bool positions = false;
    std::map<int, PnlSub> pnl;
    int market_data_type = 1;          // the last reqMarketDataType
    std::map<int, Ticker> tickers;     // streaming, by ticker id
    std::map<int, BarsSub> bars;       // kept up to date, by request id
    std::map<int, PrintsSub> prints;   // tick-by-tick, by request id
    std::deque<HistoryRequest> history_requests;  // the last 10 minutes' (pacing only)
    std::deque<Clock::time_point> recent;  // arrivals within the last second (pacing only)
  };
  enum class Access { Live, Delayed, NotSubscribed, None };
  using Handler = void (Gateway::*)(ConnId, Conn&, const wire::Message&, Clock::time_point);

  void send(ConnId conn, wire::Message message) { out_.push_back({conn, std::move(message)}); }
  void record(const Conn& c, int message_id, const char* name, const wire::Message& fields);
  // The message log and the pacing window; false when past the limit.
  bool arrived(Conn& c, const wire::Message& fields, Clock::time_point now);
  const ContractSpec* find_for(std::int64_t con_id, const std::string& symbol, const std::string& sec_type,
                               const std::string& currency) const;
  void malformed(ConnId id, Conn& c, const char* name, const wire::Cursor& cursor, int reply_id);
  // Turns down request `req_id` with the error `code` and `text`, logged as
  // "client N {asked}: error {code}".
  void refuse(ConnId id, const Conn& c, int req_id, const std::string& asked, int code, const std::string& text);
  // A market data cancel: [version,] id.
  struct CancelMessage {
    int message_id;
    const char* name;
    bool versioned;
    const char* what;  // in the log line "client N cancelled {what} {id}"
    // The answer to an id the connection does not use (code, text before
    // the id); none when the gateway stays silent.
    std::optional<std::pair<int, const char*>> unknown;
  };
  // Reads and records the cancel, then lets `forget` drop the id (true
  // when it was in use); a malformed one is answered as such.
  void cancel(ConnId id, Conn& c, const wire::Message& fields, const CancelMessage& message,
              const std::function<bool(int)>& forget);
  // The contract of a market data request, conId through tradingClass.
  struct RequestedContract {
    std::int64_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string currency;
  };
  static RequestedContract read_contract(wire::Cursor& cur);
  void route(const std::vector<BookEvent>& events);
  std::vector<ConnId> audience(const SimOrder& order) const;
  void send_order(ConnId id, const Conn& c, const SimOrder& order);
  void send_pnl(ConnId id, const Conn& c, int req_id, const std::string& account);
  PnlValues pnl_for(const std::string& account) const;
  bool managed(const std::string& account) const;

  void on_place_order(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_cancel_order(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_open_orders(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_all_open_orders(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_auto_open_orders(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_executions(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_ids(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_contract_data(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_managed_accts(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_current_time(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_market_data_type(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_positions(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_cancel_positions(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_account_summary(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_cancel_account_summary(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_start_api_again(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_matching_symbols(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_pnl(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_cancel_pnl(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_mkt_data(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_cancel_mkt_data(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_historical_data(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_cancel_historical_data(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_req_tick_by_tick(ConnId, Conn&, const wire::Message&, Clock::time_point);
  void on_cancel_tick_by_tick(ConnId, Conn&, const wire::Message&, Clock::time_point);

  // ---- market data (gateway_market_data.cpp) ----
  Access access_for(const Conn& c, const std::string& symbol) const;
  // Symbols with at least one streaming ticker and a price, in a stable order.
  std::vector<std::string> streamed_symbols() const;
  double tick_rate(std::size_t streamed) const;
  void stream_ticks(Clock::time_point now);
  void walk_unstreamed();
  // One tick on `symbol`, sent to every ticker of it.
  void tick_symbol(const std::string& symbol);
  void send_side(ConnId id, const Conn& c, int ticker_id, bool delayed, QuoteSide side, const Quote& q);
  void send_quote(ConnId id, const Conn& c, int ticker_id, bool delayed, const Quote& q);

  // ---- bars and tick-by-tick (gateway_charts.cpp) ----
  // Whether the connection already uses `req_id` for a ticker, bars or prints.
  static bool id_in_use(const Conn& c, int req_id);
  // Why a historical request breaks the gateway's limits now, if it does.
  std::optional<std::string> history_pacing(Conn& c, const std::string& contract, const std::string& identity,
                                            Clock::time_point now) const;
  // A trade on `symbol` at the quote's last price and size: the forming bar
  // of its bar requests and the prints of its tick-by-tick requests.
  void on_trade(const ContractSpec& contract, const Quote& q, Clock::time_point now);
  // The quote's bid or ask moved: its BidAsk and MidPoint requests.
  void on_quote_side(const ContractSpec& contract, const Quote& q);
  // Sends the bar updates whose time has come.
  void send_bar_updates(Clock::time_point now);
  Clock::duration next_update_gap();

  static const std::map<int, std::pair<const char*, Handler>>& handlers();

  Options options_;
  Book book_;
  std::map<std::string, PnlValues> explicit_pnl_;
  std::map<ConnId, Conn> conns_;
  Received received_;
  std::vector<Delivery> out_;
  Clock::time_point next_walk_{};
  Market market_;
  IntradayBars bars_;
  std::mt19937 update_rng_{20250103};  // the gaps between bar updates
  double tick_credit_ = 0;          // ticks owed since the last pass
  Clock::time_point last_stream_{};  // when the credit was last topped up
  std::size_t tick_turn_ = 0;       // round robin over the streamed symbols
  std::shared_ptr<LineLog> message_log_;
  std::shared_ptr<LineLog> tick_log_;
};

}  // namespace ibsim
