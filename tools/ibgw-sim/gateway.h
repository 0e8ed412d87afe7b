// The simulated gateway behind the sockets: what each connection (one
// client id after its start-API) asked for, the answers to every request,
// the routing of order, execution and position changes to the connections
// that should see them, and the P&L timers. Sockets, framing and the
// handshake live in the Simulator; the gateway only sees decoded messages
// and answers messages to deliver.
//
// Not thread-safe: the Simulator calls it under one lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/ibgw-sim/book.h"
#include "tools/ibgw-sim/simulator.h"
#include "tools/ibgw-sim/wire.h"

namespace ibsim {

using ConnId = std::uint64_t;
using Clock = std::chrono::steady_clock;

struct Delivery {
  ConnId conn = 0;
  wire::Message message;
};

class Gateway {
 public:
  explicit Gateway(Options options);

  // A start-API arrived. Answers false when the client id is already
  // connected: error 326 is queued and the caller closes after sending it.
  bool start_api(ConnId conn, int client_id, int server_version, Clock::time_point now);
  void handle(ConnId conn, const wire::Message& fields, Clock::time_point now);
  void disconnected(ConnId conn);
  // Runs the P&L timers and the demo's price walk.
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
  struct Conn {
    int client_id = 0;
    int sv = 0;
    std::map<int, SummarySub> summaries;
    bool positions = false;
    std::map<int, PnlSub> pnl;
  };
  using Handler = void (Gateway::*)(ConnId, Conn&, const wire::Message&, Clock::time_point);

  void send(ConnId conn, wire::Message message) { out_.push_back({conn, std::move(message)}); }
  void record(const Conn& c, int message_id, const char* name, const wire::Message& fields);
  void malformed(ConnId id, Conn& c, const char* name, const wire::Cursor& cursor, int reply_id);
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

  static const std::map<int, std::pair<const char*, Handler>>& handlers();

  Options options_;
  Book book_;
  std::map<std::string, PnlValues> explicit_pnl_;
  std::map<ConnId, Conn> conns_;
  Received received_;
  std::vector<Delivery> out_;
  Clock::time_point next_walk_{};
};

}  // namespace ibsim
