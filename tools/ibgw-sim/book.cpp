/*
 * Keeps the simulated orders, positions, realised results and prices, and reports changes as lists
 * of events. A new order goes through place, which checks it before touching any state and then
 * tests it with crosses; set_price reaches the same test through match. Fills, whether caused by a
 * price or forced by fill, meet in execute, which updates the order, books the position and then
 * settles bracket siblings and children. Pointers and references into orders_ and contracts_ pass
 * between these methods, so neither vector may grow while one is held. Events carry copies of the
 * state at the moment they are appended.
 */
#include "tools/ibgw-sim/book.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace ibsim {

namespace {

std::string upper(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

bool known_action(const std::string& a) { return a == "BUY" || a == "SELL" || a == "SSHORT"; }

bool known_type(const std::string& t) { return t == "MKT" || t == "LMT" || t == "STP" || t == "STP LMT"; }

std::string exec_time_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  // The time is UTC, and the format puts two spaces between date and time.
  std::strftime(buf, sizeof buf, "%Y%m%d  %H:%M:%S", &tm);
  return buf;
}

// Half a cent a share with a floor of 1.0: 100 shares give 0.50 and are charged 1.0, 1000 shares
// are charged 5.0. execute calls this per fill, so the floor applies to each fill and not to the
// order.
double commission_for(double shares) { return std::max(1.0, 0.005 * shares); }

double sign(double v) { return v < 0 ? -1.0 : 1.0; }

BookEvent order_changed(const SimOrder& o) {
  BookEvent e;
  e.kind = BookEvent::Kind::OrderChanged;
  e.order = o;
  return e;
}

std::optional<Rejection> validate(const PlacedOrder& p, const std::vector<std::string>& accounts) {
  if (!known_action(p.action)) return Rejection{201, "Order rejected - reason:Invalid action: " + p.action};
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(p.quantity > 0)) return Rejection{201, "Order rejected - reason:The order size must be positive."};
  if (!known_type(p.order_type)) {
    return Rejection{201, "Order rejected - reason:Unsupported order type: " + p.order_type};
  }
  bool needs_limit = p.order_type == "LMT" || p.order_type == "STP LMT";
  if (needs_limit && !p.limit_price) return Rejection{201, "Order rejected - reason:The limit price is missing."};
  bool needs_stop = p.order_type == "STP" || p.order_type == "STP LMT";
  if (needs_stop && !(p.aux_price && *p.aux_price > 0)) {
    return Rejection{201, "Order rejected - reason:The stop price is missing."};
  }
  // With several accounts an omitted one is ambiguous and refused; with a single account it
  // passes, and place fills that account in.
  if (p.account.empty() && accounts.size() > 1) {
    return Rejection{436, "You must specify an allocation (either a single account, group, or profile)."};
  }
  if (!p.account.empty() && std::find(accounts.begin(), accounts.end(), p.account) == accounts.end()) {
    return Rejection{201, "Order rejected - reason:Account " + p.account + " is not managed by this login."};
  }
  return std::nullopt;
}

}  // namespace

Book::Book(const Options& options) : contracts_(options.contracts), first_order_id_(options.next_order_id) {
  for (const auto& p : options.positions) {
    positions_.push_back({p.account, contract_for(p.symbol), p.quantity, p.avg_cost});
  }
  for (const auto& spec : options.open_orders) {
    SimOrder o;
    o.order_id = spec.order_id;
    o.client_id = spec.client_id;
    o.perm_id = spec.perm_id != 0 ? spec.perm_id : next_perm_id_++;
    o.account = spec.account.empty() && !options.accounts.empty() ? options.accounts.front() : spec.account;
    o.contract = contract_for(spec.symbol);
    o.action = spec.action;
    o.quantity = spec.quantity;
    o.order_type = spec.order_type;
    o.limit_price = spec.limit_price;
    o.tif = spec.tif;
    o.status = spec.status;
    o.filled = spec.filled;
    o.avg_fill_price = spec.avg_fill_price;
    o.last_fill_price = spec.filled > 0 ? spec.avg_fill_price : 0;
    o.report_status = spec.report_status;
    // Keeps the order in reportable_orders even if its configured status is terminal, until a
    // later change clears the flag.
    o.untouched_config = true;
    orders_.push_back(o);
    // Moves the client's counter past the configured id: with a first id of 1, order 5 makes the
    // next id 6. The right side is evaluated before the subscript inserts a zero entry, so
    // next_order_id still falls back to first_order_id_ for a client seen for the first time.
    if (o.order_id > 0) next_ids_[o.client_id] = std::max(next_order_id(o.client_id), o.order_id + 1);
  }
}

// Finds a contract by exact spelling or appends one with a generated id. Appending may reallocate
// contracts_, so the returned reference and earlier pointers from find_contract must not be kept
// across another call.
ContractSpec& Book::contract_for(const std::string& symbol) {
  for (auto& c : contracts_) {
    if (c.symbol == symbol) return c;
  }
  ContractSpec c;
  c.con_id = next_con_id_++;
  c.symbol = symbol;
  c.description = symbol;
  c.long_name = symbol;
  contracts_.push_back(c);
  return contracts_.back();
}

const ContractSpec* Book::find_contract(const std::string& symbol) const {
  // The exact spelling first: the tick stream looks symbols up many times a second.
  for (const auto& c : contracts_) {
    if (c.symbol == symbol) return &c;
  }
  std::string wanted = upper(symbol);
  for (const auto& c : contracts_) {
    if (upper(c.symbol) == wanted) return &c;
  }
  return nullptr;
}

const ContractSpec* Book::find_contract(std::int64_t con_id) const {
  for (const auto& c : contracts_) {
    if (c.con_id == con_id) return &c;
  }
  return nullptr;
}

std::vector<ContractSpec> Book::matching(const std::string& pattern) const {
  std::vector<ContractSpec> out;
  std::string p = upper(pattern);
  // An empty pattern is a prefix of every symbol and would otherwise return the first 16
  // contracts.
  if (p.empty()) return out;
  for (const auto& c : contracts_) {
    bool by_symbol = upper(c.symbol).rfind(p, 0) == 0;
    bool by_name = upper(c.description).find(p) != std::string::npos;
    if ((by_symbol || by_name) && out.size() < 16) out.push_back(c);
  }
  return out;
}

std::vector<SimOrder> Book::reportable_orders() const {
  std::vector<SimOrder> out;
  for (const auto& o : orders_) {
    if (o.untouched_config || !o.terminal()) out.push_back(o);
  }
  return out;
}

bool Book::working(int client_id, int order_id) const {
  return std::any_of(orders_.begin(), orders_.end(), [&](const SimOrder& o) {
    return o.client_id == client_id && o.order_id == order_id && !o.terminal();
  });
}

int Book::next_order_id(int client_id) const {
  auto it = next_ids_.find(client_id);
  return it == next_ids_.end() ? first_order_id_ : it->second;
}

SimOrder* Book::find_order(int client_id, int order_id) {
  for (auto it = orders_.rbegin(); it != orders_.rend(); ++it) {
    if (it->client_id == client_id && it->order_id == order_id) return &*it;
  }
  return nullptr;
}

// Ids are counted per client, so orders of two clients can share one; the order appended last is
// returned. Modifying an older order does not move it to the back.
SimOrder* Book::newest(int order_id) {
  for (auto it = orders_.rbegin(); it != orders_.rend(); ++it) {
    if (it->order_id == order_id) return &*it;
  }
  return nullptr;
}

std::variant<std::vector<BookEvent>, Rejection> Book::place(const PlacedOrder& p,
                                                            const std::vector<std::string>& accounts) {
  SimOrder* existing = find_order(p.client_id, p.order_id);
  // The id of a working order means a modification. Otherwise the id must be at or above the
  // client's next one, which keeps the id of a finished placed order from being used again.
  bool modifies = existing && !existing->terminal();
  if (!modifies && p.order_id < next_order_id(p.client_id)) return Rejection{103, "Duplicate order id"};
  if (p.order_id < 0) return Rejection{103, "Duplicate order id"};
  const ContractSpec* contract = find_contract(p.symbol);
  if (!contract || (!p.sec_type.empty() && p.sec_type != contract->sec_type)) {
    return Rejection{200, "No security definition has been found for the request"};
  }
  if (auto r = validate(p, accounts)) return *r;
  // A parent must be entered before its children, by the same client. This is the last refusal:
  // state changes only after it, so a rejected order does not use up its id.
  if (p.parent_id != 0 && !find_order(p.client_id, p.parent_id)) {
    return Rejection{135, "Can't find order with id =" + std::to_string(p.parent_id)};
  }

  if (!modifies) {
    next_ids_[p.client_id] = std::max(next_order_id(p.client_id), p.order_id + 1);
    SimOrder fresh;
    fresh.order_id = p.order_id;
    fresh.client_id = p.client_id;
    fresh.perm_id = next_perm_id_++;
    orders_.push_back(fresh);
    // Taken after push_back, which may have moved the vector and left earlier pointers dangling.
    existing = &orders_.back();
  }
  SimOrder& o = *existing;
  o.account = p.account.empty() ? accounts.front() : p.account;
  o.contract = *contract;
  o.action = p.action;
  o.quantity = p.quantity;
  o.order_type = p.order_type;
  o.limit_price = p.limit_price;
  o.aux_price = p.aux_price;
  o.tif = p.tif.empty() ? "DAY" : p.tif;
  o.order_ref = p.order_ref;
  o.open_close = p.open_close;
  o.origin = p.origin;
  o.outside_rth = p.outside_rth;
  o.transmit = p.transmit;
  o.parent_id = p.parent_id;
  o.untouched_config = false;
  // An untransmitted order is held where it was entered and never works;
  // so is a bracket child until its parent has filled.
  o.status = p.transmit && !held_by_parent(o) ? "Submitted" : "PreSubmitted";
  // A modification keeps what has been filled, so cutting the size to that amount or below
  // finishes the order: with 60 of 100 filled, a new quantity of 60 becomes Filled without another
  // execution.
  if (o.filled >= o.quantity && o.filled > 0) o.status = "Filled";

  std::vector<BookEvent> events{order_changed(o)};
  // A transmitted child does not execute directly; transmit_group sends the parent on first, and
  // the child is reached through release_children once the parent is Filled.
  if (o.transmit && o.parent_id != 0) {
    transmit_group(o.client_id, o.parent_id, events);
  } else if (o.transmit && !o.terminal() && crosses(o, contract->last_price)) {
    execute(o, o.remaining(), contract->last_price, events);
  }
  return events;
}

const SimOrder* Book::parent_of(const SimOrder& o) const {
  if (o.parent_id == 0) return nullptr;
  for (auto it = orders_.rbegin(); it != orders_.rend(); ++it) {
    if (it->client_id == o.client_id && it->order_id == o.parent_id) return &*it;
  }
  return nullptr;
}

bool Book::held_by_parent(const SimOrder& o) const {
  const SimOrder* parent = parent_of(o);
  // A partly filled or cancelled parent still holds its children; only Filled lets them work.
  return parent && parent->status != "Filled";
}

bool Book::child_of(const SimOrder& o, int client_id, int parent_id) {
  // Zero means no parent. Without that test, a parent id of 0 would match the client's working
  // orders that have none.
  return o.parent_id != 0 && o.client_id == client_id && o.parent_id == parent_id && !o.terminal();
}

void Book::transmit_group(int client_id, int parent_id, std::vector<BookEvent>& events) {
  for (auto& o : orders_) {
    if (child_of(o, client_id, parent_id)) o.transmit = true;
  }
  SimOrder* parent = find_order(client_id, parent_id);
  if (!parent) return;
  // Transmitting the parent may fill it at once, in which case execute releases the children
  // itself. The second branch covers children added after the parent has filled; a parent already
  // working needs nothing here, as its later fill releases them.
  if (!parent->transmit && !parent->terminal()) {
    parent->transmit = true;
    parent->status = "Submitted";
    events.push_back(order_changed(*parent));
    double last = parent->contract.last_price;
    if (crosses(*parent, last)) execute(*parent, parent->remaining(), last, events);
  } else if (parent->status == "Filled") {
    release_children(*parent, events);
  }
}

void Book::release_children(const SimOrder& parent, std::vector<BookEvent>& events) {
  const int client_id = parent.client_id;
  const int parent_id = parent.order_id;
  // Transmitted children are all reported as Submitted before one of them executes. A fill in the
  // second loop can cancel or shrink siblings, so that loop asks child_of again for each order.
  for (auto& o : orders_) {
    if (!child_of(o, client_id, parent_id) || !o.transmit) continue;
    o.status = "Submitted";
    events.push_back(order_changed(o));
  }
  for (auto& o : orders_) {
    if (!child_of(o, client_id, parent_id)) continue;
    // The order holds its own earlier copy of the contract, so the current price has to be looked
    // up.
    const ContractSpec* c = find_contract(o.contract.symbol);
    double last = c ? c->last_price : 0;
    if (crosses(o, last)) execute(o, o.remaining(), last, events);
  }
}

void Book::settle_siblings(const SimOrder& child, double qty, std::vector<BookEvent>& events) {
  for (auto& o : orders_) {
    // The filled child is recognised by address, so the caller must pass the element of orders_
    // itself and not a copy.
    if (&o == &child || !child_of(o, child.client_id, child.parent_id)) continue;
    if (child.remaining() <= 0) {
      o.status = "Cancelled";
    } else {
      // A partial fill takes the same amount off each sibling: after a fill of 40, a sibling of
      // 100 drops to 60. The size never goes below what the sibling has already filled, and one
      // with nothing left is cancelled.
      o.quantity = std::max(o.filled, o.quantity - qty);
      if (o.remaining() <= 0) o.status = "Cancelled";
    }
    events.push_back(order_changed(o));
  }
}

std::variant<std::vector<BookEvent>, Rejection> Book::cancel(int client_id, int order_id) {
  SimOrder* o = find_order(client_id, order_id);
  if (!o) return Rejection{10147, "OrderId " + std::to_string(order_id) + " that needs to be cancelled is not found."};
  if (o->terminal()) {
    return Rejection{161, "Cancel attempted when order is not in a cancellable state.  Order permId =" +
                              std::to_string(o->perm_id)};
  }
  if (o->status == "PendingCancel") {
    return Rejection{10148, "OrderId " + std::to_string(order_id) +
                                " that needs to be cancelled cannot be cancelled, state: PendingCancel."};
  }
  o->status = "Cancelled";
  o->untouched_config = false;
  std::vector<BookEvent> events{order_changed(*o)};
  // A bracket's children go with their parent.
  for (auto& child : orders_) {
    if (!child_of(child, client_id, order_id)) continue;
    child.status = "Cancelled";
    events.push_back(order_changed(child));
  }
  return events;
}

// Stores the status text as given, without checking it and without moving positions or bracket
// orders.
bool Book::set_status(int order_id, const std::string& status, std::vector<BookEvent>& events) {
  SimOrder* o = newest(order_id);
  if (!o) return false;
  o->status = status;
  o->untouched_config = false;
  events.push_back(order_changed(*o));
  return true;
}

bool Book::fill(int order_id, std::optional<double> quantity, std::optional<double> price,
                std::vector<BookEvent>& events) {
  SimOrder* o = newest(order_id);
  if (!o || o->terminal() || o->remaining() <= 0) return false;
  // The price falls back from the argument to the order's limit, then to the last price in the
  // order's own contract copy. The quantity is capped at what remains. crosses is not consulted,
  // so a fill can be forced at any positive price.
  double px = price.value_or(o->limit_price.value_or(o->contract.last_price));
  double qty = std::min(quantity.value_or(o->remaining()), o->remaining());
  if (!(px > 0) || !(qty > 0)) return false;
  execute(*o, qty, px, events);
  return true;
}

void Book::set_price(const std::string& symbol, double price, std::vector<BookEvent>& events) {
  contract_for(symbol).last_price = price;
  match(symbol, events);
}

bool Book::crosses(const SimOrder& o, double last) const {
  if (!(last > 0) || !o.transmit || o.terminal() || held_by_parent(o)) return false;
  auto limit_crossed = [&] { return o.limit_price && (o.buys() ? last <= *o.limit_price : last >= *o.limit_price); };
  // A stop triggers when the last trade reaches it: a buy stop at or
  // above, a sell stop at or below; STP then fills at market.
  auto stop_triggered = [&] { return o.aux_price && (o.buys() ? last >= *o.aux_price : last <= *o.aux_price); };
  if (o.order_type == "MKT") return true;
  if (o.order_type == "LMT") return limit_crossed();
  if (o.order_type == "STP") return stop_triggered();
  // Both conditions are tested against the same price: a buy with stop 50 and limit 51 fills at
  // 50.5 but not at 52.
  if (o.order_type == "STP LMT") return stop_triggered() && limit_crossed();
  return false;
}

void Book::match(const std::string& symbol, std::vector<BookEvent>& events) {
  for (auto& o : orders_) {
    if (o.contract.symbol != symbol || o.terminal()) continue;
    const ContractSpec* c = find_contract(symbol);
    double last = c ? c->last_price : 0;
    // Fills take the last price, not the order's limit: a buy limit of 10 executes at 9.8 when
    // that is the last trade. execute may also finish orders further on in this loop, which the
    // terminal test then skips.
    if (crosses(o, last)) execute(o, o.remaining(), last, events);
  }
}

// Books one fill of a positive quantity and appends its events in a fixed sequence: execution,
// order state, commission, position, then the effects on siblings and children.
void Book::execute(SimOrder& o, double qty, double price, std::vector<BookEvent>& events) {
  double before = o.filled;
  o.filled += qty;
  // Weighted by size: 100 at 10 followed by 50 at 13 averages 1650 / 150 = 11. A zero quantity on
  // an unfilled order would divide by zero.
  o.avg_fill_price = (o.avg_fill_price * before + price * qty) / o.filled;
  o.last_fill_price = price;
  o.status = o.remaining() <= 0 ? "Filled" : "Submitted";
  o.untouched_config = false;

  SimExecution e;
  char id[40];
  std::snprintf(id, sizeof id, "0000e0d5.%08x.01.01", next_exec_++);
  e.exec_id = id;
  e.time = exec_time_now();
  e.shares = qty;
  e.price = price;
  e.cum_qty = o.filled;
  e.avg_price = o.avg_fill_price;
  e.commission = commission_for(qty);

  BookEvent executed;
  executed.kind = BookEvent::Kind::Executed;
  executed.order = o;
  executed.exec = e;
  events.push_back(executed);
  events.push_back(order_changed(o));

  double realized = move_position(o.account, o.contract, o.buys() ? qty : -qty, price, events);
  // move_position has already added the gross result, so this leaves realized_ net of commission.
  // Opening fills lower it too.
  realized_[o.account] -= e.commission;
  BookEvent commission;
  commission.kind = BookEvent::Kind::Commission;
  commission.order = o;
  commission.exec = e;
  if (realized != 0) commission.exec.realized_pnl = realized - e.commission;
  // The position event was appended by move_position; the report belongs before it.
  events.insert(events.end() - 1, commission);

  // A bracket: the parent's fill lets its children work; a child's fill
  // cancels (or, partly filled, reduces) the other children (one cancels
  // the other).
  if (o.parent_id != 0) settle_siblings(o, qty, events);
  if (o.status == "Filled") release_children(o, events);
}

// Applies a signed quantity, positive for buys, and returns the gross result of the part that
// closes. An entry that reaches zero stays in positions_, and its event reports the zero quantity.
double Book::move_position(const std::string& account, const ContractSpec& contract, double q, double price,
                           std::vector<BookEvent>& events) {
  auto it = std::find_if(positions_.begin(), positions_.end(), [&](const SimPosition& p) {
    return p.account == account && p.contract.con_id == contract.con_id;
  });
  if (it == positions_.end()) {
    positions_.push_back({account, contract, 0, 0});
    it = positions_.end() - 1;
  }
  SimPosition& p = *it;
  double realized = 0;
  if (p.quantity == 0 || sign(p.quantity) == sign(q)) {
    double size = std::fabs(p.quantity) + std::fabs(q);
    p.avg_cost = (p.avg_cost * std::fabs(p.quantity) + price * std::fabs(q)) / size;
    p.quantity += q;
  } else {
    // Only the overlap is realised. Long 100 at 10, selling 150 at 12: closing is 100, the result
    // is 100 * 2 = 200, and the remaining short 50 starts at a cost of 12. For a short position,
    // sign turns a lower price into a gain.
    double closing = std::min(std::fabs(q), std::fabs(p.quantity));
    realized = closing * (price - p.avg_cost) * sign(p.quantity);
    double before = p.quantity;
    p.quantity += q;
    if (p.quantity == 0) p.avg_cost = 0;
    else if (sign(p.quantity) != sign(before)) p.avg_cost = price;
  }
  realized_[account] += realized;
  BookEvent changed;
  changed.kind = BookEvent::Kind::PositionChanged;
  changed.position = p;
  events.push_back(changed);
  return realized;
}

PnlValues Book::derived_pnl(const std::string& account) const {
  double unrealized = 0;
  for (const auto& p : positions_) {
    if (p.account != account || p.quantity == 0 || p.contract.con_id == 0) continue;
    const ContractSpec* c = find_contract(p.contract.con_id);
    if (c && c->last_price > 0) unrealized += p.quantity * (c->last_price - p.avg_cost);
  }
  auto it = realized_.find(account);
  double realized = it == realized_.end() ? 0 : it->second;
  // Each figure is rounded to cents separately. Long 100 bought at 10 with a last price of 10.5
  // gives 50 unrealized, -1 realized from the commission, and 49 as the sum in the first field.
  auto cents = [](double v) { return std::round(v * 100) / 100; };
  return {cents(unrealized + realized), cents(unrealized), cents(realized)};
}

}  // namespace ibsim
