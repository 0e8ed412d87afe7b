// The simulated platform's books: accounts with cash and realised P&L,
// positions, the day's orders with their versions, instruments with moving
// prices, and short locates. It decides what a request does and which push
// messages follow; it does no I/O and knows nothing of sessions or sockets.
//
// Not thread-safe: the simulator's I/O thread is its only user.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/dxtrade-sim/simulator.h"

namespace dxsim {

using Json = nlohmann::ordered_json;

// One push message before framing.
struct Envelope {
  std::string type;
  Json account_id;  // null, a string, or a number
  Json body;
};

// Who a push message is for: the push sessions whose login has `key` as its
// current account, the sessions watching symbol `key`, or every session.
enum class Audience { Account, Symbol, Everyone };

struct Push {
  Audience audience;
  std::string key;
  Envelope envelope;
};
using Pushes = std::vector<Push>;

// An HTTP answer of the API: status and JSON body (null = empty body).
struct Reply {
  int status = 200;
  Json body;
};
Reply error_reply(int status, const std::string& code, const std::string& description);

std::int64_t now_ms();
// "%Y-%m-%dT%H:%M:%SZ" in UTC.
std::string iso_time(std::int64_t ms);

class Market {
 public:
  Market(const Options& options, std::int64_t start_ms);

  // ---- lookups ----
  const SimAccount* account(const std::string& id) const;
  Json account_id_json(const std::string& id) const;
  const SimInstrument* instrument(const std::string& symbol) const;
  std::vector<std::string> symbols() const;
  // True when the account holds a position or a working order in the symbol.
  bool has_interest(const std::string& account_id, const std::string& symbol) const;
  std::optional<std::pair<double, double>> bid_ask(const std::string& symbol) const;

  // ---- push bodies ----
  Json accounts_body(const std::optional<std::string>& current) const;
  Json routes_body() const;
  Json instruments_body(const std::vector<std::string>& symbols) const;
  Json instrument_json(const SimInstrument& instrument) const;
  Json metrics_body(const std::string& account_id) const;
  Json positions_body(const std::string& account_id) const;
  // The account's orders; with a range, those created in it plus every
  // working one.
  Json orders_body(const std::string& account_id,
                   std::optional<std::pair<std::int64_t, std::int64_t>> range = std::nullopt) const;
  Json locate_orders_body(const std::string& account_id) const;
  Json quote_body(const std::string& symbol, std::int64_t sent_ms) const;
  Json trade_body(const std::string& symbol, std::int64_t sent_ms) const;
  Json summary_body(const std::vector<std::string>& symbols) const;
  // The account's data as pushed after a login or a switch.
  void account_snapshot(const std::string& account_id, Pushes& out) const;

  // ---- trading ----
  Reply place_order(const Json& request, Pushes& out);
  Reply precheck_order(const Json& request) const;
  Reply cancel_order(const std::string& account_id, const std::string& chain_id, Pushes& out);
  Reply close_position(const Json& request, const std::string& default_account, Pushes& out);
  bool fill_order(std::int64_t chain_id, std::optional<double> price,
                  std::optional<double> quantity, Pushes& out);
  // Moves the next of the moving symbols (Options::moving_symbols, round
  // robin) one random step and queues its QUOTE (and every fourth time a
  // TRADE) plus any fills the move causes.
  void step(std::mt19937& rng, Pushes& out);
  bool set_quote(const std::string& symbol, double bid, double ask, Pushes& out);
  // One transition of the order storm in the first account (see
  // Options::storm_rate).
  void storm_step(std::mt19937& rng, Pushes& out);

  // ---- settings ----
  void set_stock_route(const std::string& account_id, const std::string& route);
  Json& settings() { return settings_; }

  // ---- short locates ----
  // Answers the reply and, on success, the new locate id.
  Reply issue_locate(const std::string& account_id, const std::string& symbol,
                     const std::string& quantity_text, Pushes& out, std::int64_t& id);
  bool offer_locate(std::int64_t id, std::int64_t ttl_ms, Pushes& out);
  bool expire_locate(std::int64_t id, Pushes& out);
  Reply accept_locate(const std::string& account_id, const std::string& id_text, Pushes& out);
  Reply decline_locate(const std::string& account_id, const std::string& id_text, Pushes& out);
  Json destinations_body() const;

  // ---- observation ----
  std::vector<OrderInfo> orders() const;
  std::vector<PositionInfo> positions() const;
  std::vector<LocateInfo> locates() const;

 private:
  struct Position {
    std::string code;
    double quantity = 0;
    double cost_basis = 0;
    std::int64_t opened_ms = 0;
    std::int64_t modified_ms = 0;
  };
  struct Book {
    SimAccount spec;
    double cash = 0;
    double realized = 0;
    std::map<std::string, Position> positions;  // by symbol
  };
  struct Order {
    OrderInfo info;
    std::string tif = "DAY";
    std::string position_effect = "OPENING";
    std::string route;
    std::string action_code = "NEW";
    double average_price = 0;
    std::int64_t created_ms = 0;
    std::int64_t modified_ms = 0;
    std::int64_t last_fill_ms = 0;  // 0 = never filled
  };
  struct Price {
    double base = 0;    // the walk reverts towards it
    double mid = 0;
    double spread = 0;
    double last = 0;
    double day_high = 0;
    double day_low = 0;
    double volume = 0;
    std::uint64_t updates = 0;
  };
  struct Locate {
    LocateInfo info;
    std::string destination;
    double rate = 0;
    std::int64_t created_ms = 0;
  };

  Book* book(const std::string& account_id);
  const Book* book(const std::string& account_id) const;
  Order* order_by_chain(std::int64_t chain_id);
  double mark(const std::string& symbol) const;
  Json order_json(const Order& order) const;
  Json position_json(const Book& book, const std::string& symbol, const Position& position) const;
  Json locate_update_body(const Locate& locate, const std::string& status) const;
  Json locate_order_wire(const Locate& locate) const;
  Locate* locate_for(const std::string& account_id, const std::string& id_text);
  void apply_fill(Order& order, double quantity, double price, Pushes& out);
  void cross_working_orders(const std::string& symbol, Pushes& out);
  // ORDERS (the whole list, or only `changed` when the options say so),
  // POSITIONS when asked, and ACCOUNT_METRICS.
  void push_account(const std::string& account_id, bool orders, bool positions, Pushes& out,
                    const Order* changed = nullptr) const;
  Order& new_order(const std::string& account_id, const std::string& symbol,
                   const std::string& side, const std::string& type, double quantity,
                   std::optional<double> limit, std::string tif, std::int64_t created);

  const Options& options_;
  std::vector<SimInstrument> instruments_;
  std::map<std::string, std::size_t> instrument_index_;
  std::map<std::string, Price> prices_;
  std::vector<std::string> moving_;      // what step() walks, round robin
  std::vector<std::string> storm_symbols_;
  std::vector<Book> books_;
  std::vector<Order> orders_;            // every account, in creation order
  std::vector<Locate> locates_;
  Json settings_ = Json::object();
  std::size_t next_symbol_ = 0;
  std::int64_t next_order_id_ = 700001;
  std::int64_t next_position_ = 1;
  std::int64_t next_locate_id_ = 910001;
  std::vector<std::int64_t> storm_;       // chain ids of the storm's unfinished orders
};

}  // namespace dxsim
