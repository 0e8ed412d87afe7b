// The simulated gateway's trading state: the contracts it knows, the
// orders of every client, the positions and realised P&L of every account,
// and the matching that turns a crossed limit or a market order into an
// execution. It knows nothing of connections: every change is answered as
// a list of events that the gateway routes to the clients concerned.
//
// Not thread-safe; the gateway calls it under its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/ibgw-sim/records.h"
#include "tools/ibgw-sim/simulator.h"

namespace ibsim {

struct BookEvent {
  enum class Kind { OrderChanged, Executed, Commission, PositionChanged };
  Kind kind = Kind::OrderChanged;
  SimOrder order;          // OrderChanged, Executed, Commission
  SimExecution exec;       // Executed, Commission
  SimPosition position;    // PositionChanged
};

// A refusal the gateway sends as error(order id, code, text).
struct Rejection {
  int code = 0;
  std::string text;
};

class Book {
 public:
  explicit Book(const Options& options);

  const ContractSpec* find_contract(const std::string& symbol) const;
  const ContractSpec* find_contract(std::int64_t con_id) const;
  const std::vector<ContractSpec>& contracts() const { return contracts_; }
  // Symbols starting with `pattern`, or whose description contains it
  // (case-insensitive); at most 16, as the gateway caps its answer.
  std::vector<ContractSpec> matching(const std::string& pattern) const;

  const std::vector<SimPosition>& positions() const { return positions_; }
  // Open (not terminal) orders plus configured orders nobody touched.
  std::vector<SimOrder> reportable_orders() const;

  // Whether this client id has a working (not terminal) order with this id.
  bool working(int client_id, int order_id) const;

  // The next order id a client id may use.
  int next_order_id(int client_id) const;

  // Places or modifies an order. On success the events say what changed
  // (acknowledgement, and fills when it crosses at once).
  std::variant<std::vector<BookEvent>, Rejection> place(const PlacedOrder& placed,
                                                        const std::vector<std::string>& accounts);
  std::variant<std::vector<BookEvent>, Rejection> cancel(int client_id, int order_id);

  // Control: the newest order with this id (any client); false when unknown.
  bool set_status(int order_id, const std::string& status, std::vector<BookEvent>& events);
  bool fill(int order_id, std::optional<double> quantity, std::optional<double> price,
            std::vector<BookEvent>& events);
  void set_price(const std::string& symbol, double price, std::vector<BookEvent>& events);

  // Daily, unrealized and realized P&L from positions and fills.
  PnlValues derived_pnl(const std::string& account) const;

 private:
  SimOrder* newest(int order_id);
  SimOrder* find_order(int client_id, int order_id);
  void execute(SimOrder& order, double quantity, double price, std::vector<BookEvent>& events);
  double move_position(const std::string& account, const ContractSpec& contract, double signed_qty, double price,
                       std::vector<BookEvent>& events);
  void match(const std::string& symbol, std::vector<BookEvent>& events);
  bool crosses(const SimOrder& order, double last) const;
  // Brackets: a child names its parent by order id, within its client.
  const SimOrder* parent_of(const SimOrder& order) const;
  bool held_by_parent(const SimOrder& order) const;
  // Whether `order` is a working (not terminal) child of that parent.
  static bool child_of(const SimOrder& order, int client_id, int parent_id);
  // The last child arrived transmitted: the parent and every child go.
  void transmit_group(int client_id, int parent_id, std::vector<BookEvent>& events);
  void release_children(const SimOrder& parent, std::vector<BookEvent>& events);
  void settle_siblings(const SimOrder& child, double qty, std::vector<BookEvent>& events);
  ContractSpec& contract_for(const std::string& symbol);

  std::vector<ContractSpec> contracts_;
  std::vector<SimPosition> positions_;
  std::vector<SimOrder> orders_;
  std::map<std::string, double> realized_;
  std::map<int, int> next_ids_;  // per client id
  int first_order_id_;
  std::int64_t next_perm_id_ = 1'000'000'001;
  int next_exec_ = 1;
  std::int64_t next_con_id_ = 900'000'001;
};

}  // namespace ibsim
