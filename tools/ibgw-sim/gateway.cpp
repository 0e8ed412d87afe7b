/*
 * Connects client sessions to the Book: it decodes their messages, answers them and turns the
 * Book's events into replies. start_api must admit a connection before handle accepts its
 * messages; handle then applies pacing through arrived and dispatches through the handlers table.
 * A typical handler decodes, records the request and only then acts, so a malformed one changes no
 * order or subscription. Subscriptions live in the connection's entry in conns_, where tick and
 * the control methods find them. Output waiting in out_ is handed over by take_deliveries.
 */
#include "tools/ibgw-sim/gateway.h"

#include <algorithm>
#include <sstream>

#include "core/base/log.h"
#include "tools/ibgw-sim/messages.h"
#include "tools/ibgw-sim/order_codec.h"
#include "tools/ibgw-sim/versions.h"

namespace ibsim {

namespace {

using wire::Cursor;
using wire::Message;

// Tags that a $LEDGER request stands for; on_req_account_summary adds rows with these names to the
// ones asked for directly. The set is built on first use and shared afterwards.
const std::set<std::string>& ledger_tags() {
  static const std::set<std::string> tags = {
      "AccountOrGroup",   "AccruedCash",       "CashBalance",          "CorporateBondValue", "ExchangeRate",
      "FundValue",        "FutureOptionValue", "FuturesPNL",           "FxCashBalance",      "IssuerOptionValue",
      "MoneyMarketFundValue", "MutualFundValue", "NetDividend",        "NetLiquidationByCurrency",
      "OptionMarketValue", "RealCurrency",     "RealizedPnL",          "StockMarketValue",   "TBillValue",
      "TBondValue",       "TotalCashBalance",  "UnrealizedPnL",        "WarrantValue"};
  return tags;
}

// Splits on commas and drops empty and repeated pieces, so "A,,B,A" gives A and B. Spaces are kept
// as part of a tag.
std::set<std::string> split_tags(const std::string& text) {
  std::set<std::string> out;
  std::stringstream in(text);
  std::string tag;
  while (std::getline(in, tag, ',')) {
    if (!tag.empty()) out.insert(tag);
  }
  return out;
}

std::string upper(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

void log_line(const std::string& text) { orvane::log::line("[ibgw-sim] " + text); }

std::int64_t epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Where a client message carries its ticker, order or request id; -1 for
// messages without one or a field that is not a number.
std::int64_t id_of(const Message& f, int sv) {
  auto field = [&](std::size_t i) -> std::int64_t {
    if (i >= f.size()) return -1;
    return wire::parse_int(f[i]).value_or(-1);
  };
  auto id = wire::parse_int(f[0]);
  if (!id) return -1;
  switch (*id) {
    // Below the named version one more field precedes the id, which moves it from index 1 to index
    // 2; cancelOrder follows the same pattern with its own version.
    case 3: return field(sv < ver::kOrderContainer ? 2 : 1);      // placeOrder
    case 4: return field(sv < ver::kCmeTaggingFields ? 2 : 1);    // cancelOrder
    case 1: case 2:                                               // reqMktData, cancelMktData
    case 7: case 9: case 25: case 62: case 63: return field(2);   // executions, contract details, bars, summary
    case 20: case 81: case 92: case 93: case 97: case 98: return field(1);
    default: return -1;
  }
}

}  // namespace

// book_ is built from options_, since the parameter has been moved from by then; this needs
// options_ to be declared before book_.
Gateway::Gateway(Options options) : options_(std::move(options)), book_(options_) {
  // Fixed P&L values pair with accounts by position, and the shorter list ends the loop. Accounts
  // without one get figures derived by the Book.
  for (std::size_t i = 0; i < options_.pnl.size() && i < options_.accounts.size(); ++i) {
    explicit_pnl_[options_.accounts[i]] = options_.pnl[i];
  }
}

// Maps message ids to a name for the debug log and a member function. handle records an id missing
// here as unsupported. The startApi entry serves repeats, since the first start goes through
// start_api.
const std::map<int, std::pair<const char*, Gateway::Handler>>& Gateway::handlers() {
  static const std::map<int, std::pair<const char*, Handler>> table = {
      {1, {"reqMktData", &Gateway::on_req_mkt_data}},
      {2, {"cancelMktData", &Gateway::on_cancel_mkt_data}},
      {3, {"placeOrder", &Gateway::on_place_order}},
      {4, {"cancelOrder", &Gateway::on_cancel_order}},
      {5, {"reqOpenOrders", &Gateway::on_req_open_orders}},
      {7, {"reqExecutions", &Gateway::on_req_executions}},
      {8, {"reqIds", &Gateway::on_req_ids}},
      {9, {"reqContractDetails", &Gateway::on_req_contract_data}},
      {15, {"reqAutoOpenOrders", &Gateway::on_req_auto_open_orders}},
      {16, {"reqAllOpenOrders", &Gateway::on_req_all_open_orders}},
      {17, {"reqManagedAccts", &Gateway::on_req_managed_accts}},
      {20, {"reqHistoricalData", &Gateway::on_req_historical_data}},
      {25, {"cancelHistoricalData", &Gateway::on_cancel_historical_data}},
      {49, {"reqCurrentTime", &Gateway::on_req_current_time}},
      {59, {"reqMarketDataType", &Gateway::on_req_market_data_type}},
      {61, {"reqPositions", &Gateway::on_req_positions}},
      {62, {"reqAccountSummary", &Gateway::on_req_account_summary}},
      {63, {"cancelAccountSummary", &Gateway::on_cancel_account_summary}},
      {64, {"cancelPositions", &Gateway::on_cancel_positions}},
      {71, {"startApi", &Gateway::on_start_api_again}},
      {81, {"reqMatchingSymbols", &Gateway::on_req_matching_symbols}},
      {92, {"reqPnL", &Gateway::on_req_pnl}},
      {93, {"cancelPnL", &Gateway::on_cancel_pnl}},
      {97, {"reqTickByTickData", &Gateway::on_req_tick_by_tick}},
      {98, {"cancelTickByTickData", &Gateway::on_cancel_tick_by_tick}},
  };
  return table;
}

// An empty path leaves that log as a null pointer, which arrived and tick test for before use. The
// first failure is returned at once.
orvane::Status Gateway::open_logs() {
  auto open = [](const std::string& path) -> orvane::Result<std::shared_ptr<LineLog>> {
    if (path.empty()) return std::shared_ptr<LineLog>();
    return LineLog::open(path);
  };
  auto messages = open(options_.message_log);
  if (!messages.ok()) return messages.error();
  message_log_ = messages.value();
  // One path for both logs shares a single LineLog, so the file is not opened twice.
  if (!options_.tick_log.empty() && options_.tick_log == options_.message_log) {
    tick_log_ = message_log_;
    return {};
  }
  auto ticks = open(options_.tick_log);
  if (!ticks.ok()) return ticks.error();
  tick_log_ = ticks.value();
  return {};
}

// Notes a message and counts it for pacing before its handler decodes it, so malformed and
// unsupported ones are included. Returns false when the connection is over its limit.
bool Gateway::arrived(Conn& c, const Message& fields, Clock::time_point now) {
  ClientMessage m;
  m.client_id = c.client_id;
  m.message_id = static_cast<int>(wire::parse_int(fields[0]).value_or(-1));
  m.id = id_of(fields, c.sv);
  m.epoch_ms = epoch_ms();
  received_.messages.push_back(m);
  if (message_log_) {
    message_log_->write(std::to_string(m.epoch_ms) + " msg " + std::to_string(m.client_id) + " " +
                        std::to_string(m.message_id) + " " + std::to_string(m.id));
    message_log_->flush();
  }
  if (!options_.pacing_limit) return true;
  // The window holds the arrivals of the last second, this one included.
  c.recent.push_back(now);
  while (!c.recent.empty() && c.recent.front() <= now - std::chrono::seconds(1)) c.recent.pop_front();
  return c.recent.size() <= kPacingLimit;
}

// Admits a connection if its client id is free. The id is noted in received_ even when refused,
// but a refused connection gets no entry in conns_, so handle would ignore its messages.
bool Gateway::start_api(ConnId id, int client_id, int sv, Clock::time_point now) {
  received_.client_ids.push_back(client_id);
  bool in_use = std::any_of(conns_.begin(), conns_.end(), [&](const auto& kv) { return kv.second.client_id == client_id; });
  if (in_use) {
    log_line("client id " + std::to_string(client_id) + " is already connected; refusing");
    send(id, msg::error(sv, -1, 326,
                        "Unable to connect as the client id is already in use. Retry with a unique client id."));
    return false;
  }
  Conn& c = conns_[id];
  c.client_id = client_id;
  c.sv = sv;
  // The start message does not pass through handle, so its fields are rebuilt here to appear in
  // the log and in the pacing window.
  arrived(c, {"71", "2", std::to_string(client_id)}, now);
  log_line("client " + std::to_string(client_id) + " started the API at server version " + std::to_string(sv));
  send(id, msg::managed_accounts(options_.accounts));
  send(id, msg::next_valid_id(book_.next_order_id(client_id)));
  if (options_.farm_notices) {
    send(id, msg::error(sv, -1, 2104, "Market data farm connection is OK:usfarm"));
    send(id, msg::error(sv, -1, 2106, "HMDS data farm connection is OK:ushmds"));
    send(id, msg::error(sv, -1, 2158, "Sec-def data farm connection is OK:secdefnj"));
  }
  return true;
}

// Erasing the entry drops the connection's subscriptions and frees its client id. Orders stay in
// the Book, so a client that returns under the same id can still list and cancel them.
void Gateway::disconnected(ConnId id) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  log_line("client " + std::to_string(it->second.client_id) + " disconnected");
  conns_.erase(it);
}

// Returns false only when the pacing limit is broken; a malformed or unsupported message is
// skipped and the connection carries on. Messages from a connection that has not started the API
// are ignored.
bool Gateway::handle(ConnId id, const Message& fields, Clock::time_point now) {
  auto it = conns_.find(id);
  if (it == conns_.end() || fields.empty()) return true;
  Conn& c = it->second;
  if (!arrived(c, fields, now)) {
    log_line("client " + std::to_string(c.client_id) + " sent more than " + std::to_string(kPacingLimit) +
             " messages within a second; closing");
    send(id, msg::error(c.sv, -1, 100,
                        "Max rate of messages per second has been exceeded:max=" + std::to_string(kPacingLimit) +
                            " rec=" + std::to_string(c.recent.size())));
    return false;
  }
  auto message_id = wire::parse_int(fields[0]);
  if (!message_id) {
    note_malformed(id, "message id \"" + fields[0] + "\" is not a number");
    return true;
  }
  auto h = handlers().find(static_cast<int>(*message_id));
  if (h == handlers().end()) {
    log_line("client " + std::to_string(c.client_id) + ": skipping unsupported message id " + fields[0]);
    record(c, static_cast<int>(*message_id), "unsupported", fields);
    return true;
  }
  if (orvane::log::debug_enabled()) log_line("client " + std::to_string(c.client_id) + " sent " + h->second.first);
  (this->*(h->second.second))(id, c, fields, now);
  return true;
}

// Stores the fields without the leading message id, so the message must have at least that one
// field. Malformed requests return before this call: they are counted but not listed.
void Gateway::record(const Conn& c, int message_id, const char* name, const Message& fields) {
  received_.requests.push_back({c.client_id, message_id, name, Message(fields.begin() + 1, fields.end())});
}

// Counts and logs without replying. Unlike malformed, it also works for a connection with no entry
// in conns_.
void Gateway::note_malformed(ConnId id, const std::string& why) {
  ++received_.malformed_messages;
  auto it = conns_.find(id);
  std::string who = it == conns_.end() ? "a connection" : "client " + std::to_string(it->second.client_id);
  log_line(who + ": skipping malformed message: " + why);
}

// Reports a decoding failure to the client as well as to the log. reply_id ties the error to a
// request; handlers pass -1 when they have no request id to give.
void Gateway::malformed(ConnId id, Conn& c, const char* name, const Cursor& cursor, int reply_id) {
  ++received_.malformed_messages;
  log_line("client " + std::to_string(c.client_id) + ": skipping malformed " + name + ": " + cursor.error());
  send(id, msg::error(c.sv, reply_id, 320, std::string("Error reading request. ") + name + ": " + cursor.error()));
}

void Gateway::refuse(ConnId id, const Conn& c, int req_id, const std::string& asked, int code,
                     const std::string& text) {
  log_line("client " + std::to_string(c.client_id) + " " + asked + ": error " + std::to_string(code));
  send(id, msg::error(c.sv, req_id, code, text));
}

// Shared by cancel messages for subscriptions: forget removes the entry and says whether there was
// one. An unknown id is answered only if the message type supplies an error, whose text is
// completed with the id.
void Gateway::cancel(ConnId id, Conn& c, const Message& fields, const CancelMessage& message,
                    const std::function<bool(int)>& forget) {
  Cursor cur(fields);
  // Some cancel messages carry a version before the id; without this read the version would be
  // taken for the id.
  if (message.versioned) cur.integer();  // version
  int req_id = static_cast<int>(cur.integer());
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, message.name, cur, -1);
  record(c, message.message_id, message.name, fields);
  if (forget(req_id)) {
    log_line("client " + std::to_string(c.client_id) + " cancelled " + message.what + " " + std::to_string(req_id));
  } else if (message.unknown) {
    send(id, msg::error(c.sv, req_id, message.unknown->first, message.unknown->second + std::to_string(req_id)));
  }
}

// Reads the contract fields in wire order, including those not used, because each read moves the
// cursor on to the next field. It does not test for errors, so the caller has to check the cursor
// before using the result.
Gateway::RequestedContract Gateway::read_contract(Cursor& cur) {
  RequestedContract contract;
  contract.con_id = cur.integer();
  contract.symbol = cur.str();
  contract.sec_type = cur.str();
  cur.str();     // lastTradeDateOrContractMonth
  cur.number();  // strike
  cur.skip(2);   // right, multiplier
  cur.str();     // exchange
  cur.str();     // primaryExch
  contract.currency = cur.str();
  cur.skip(2);  // localSymbol, tradingClass
  return contract;
}

// ---- orders ----

std::vector<ConnId> Gateway::audience(const SimOrder& order) const {
  std::vector<ConnId> out;
  for (const auto& [id, c] : conns_) {
    if (c.client_id == order.client_id) out.push_back(id);
  }
  // If the order's own client is not connected, as can happen with a configured order, everyone
  // who is connected is told instead.
  if (out.empty()) {
    for (const auto& kv : conns_) out.push_back(kv.first);
  }
  return out;
}

void Gateway::send_order(ConnId id, const Conn& c, const SimOrder& order) {
  send(id, msg::open_order(c.sv, order));
  // An order configured without status reports is announced by the open order message alone.
  if (order.report_status) send(id, msg::order_status(c.sv, order));
}

void Gateway::route(const std::vector<BookEvent>& events) {
  // Events go out in the order the Book produced them, so an execution reaches a client before its
  // commission report.
  for (const auto& e : events) {
    // A position belongs to an account, not to an order's client, so it goes to each connection
    // that asked for positions and bypasses audience.
    if (e.kind == BookEvent::Kind::PositionChanged) {
      for (const auto& [id, c] : conns_) {
        if (c.positions) {
          send(id, msg::position(e.position.account, e.position.contract, e.position.quantity, e.position.avg_cost));
        }
      }
      continue;
    }
    for (ConnId id : audience(e.order)) {
      const Conn& c = conns_.at(id);
      switch (e.kind) {
        case BookEvent::Kind::OrderChanged: send_order(id, c, e.order); break;
        case BookEvent::Kind::Executed: send(id, msg::exec_details(c.sv, -1, e.order, e.exec)); break;
        case BookEvent::Kind::Commission: send(id, msg::commission_report(e.exec)); break;
        case BookEvent::Kind::PositionChanged: break;
      }
    }
  }
}

void Gateway::on_place_order(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  auto decoded = decode_place_order(fields, c.sv);
  if (!decoded.ok()) {
    ++received_.malformed_messages;
    log_line("client " + std::to_string(c.client_id) + ": refusing " + decoded.error().text());
    // Decoding failed, so the order id for the reply is read separately by place_order_id.
    send(id, msg::error(c.sv, place_order_id(fields, c.sv), 320,
                        "Error reading request. " + decoded.error().text()));
    return;
  }
  PlacedOrder placed = std::move(decoded.value());
  placed.client_id = c.client_id;
  // Must be asked before book_.place: afterwards a new order could count as working too and look
  // like a modification.
  placed.modification = book_.working(c.client_id, placed.order_id);
  received_.placed_orders.push_back(placed);
  record(c, 3, "placeOrder", fields);
  log_line("client " + std::to_string(c.client_id) + " placed order " + std::to_string(placed.order_id) + ": " +
           placed.action + " " + wire::format_decimal(placed.quantity) + " " + placed.symbol + " " +
           placed.order_type + (placed.limit_price ? " @ " + wire::format_double(*placed.limit_price) : "") +
           (placed.aux_price ? " aux " + wire::format_double(*placed.aux_price) : "") +
           (placed.parent_id != 0 ? " parent " + std::to_string(placed.parent_id) : "") +
           (placed.transmit ? "" : " untransmitted"));
  auto result = book_.place(placed, options_.accounts);
  if (auto* rejection = std::get_if<Rejection>(&result)) {
    send(id, msg::error(c.sv, placed.order_id, rejection->code, rejection->text));
    return;
  }
  route(std::get<std::vector<BookEvent>>(result));
}

void Gateway::on_cancel_order(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  auto decoded = decode_cancel_order(fields, c.sv);
  if (!decoded.ok()) {
    ++received_.malformed_messages;
    log_line("client " + std::to_string(c.client_id) + ": refusing " + decoded.error().text());
    send(id, msg::error(c.sv, -1, 320, "Error reading request. " + decoded.error().text()));
    return;
  }
  CancelRequest cancel = decoded.value();
  // The message supplies the order id and the connection supplies the client id, so a client can
  // cancel only its own orders.
  cancel.client_id = c.client_id;
  received_.cancels.push_back(cancel);
  record(c, 4, "cancelOrder", fields);
  auto result = book_.cancel(c.client_id, cancel.order_id);
  if (auto* rejection = std::get_if<Rejection>(&result)) {
    send(id, msg::error(c.sv, cancel.order_id, rejection->code, rejection->text));
    return;
  }
  route(std::get<std::vector<BookEvent>>(result));
  // Sent after the status changes, which include those of cancelled bracket children. This notice
  // goes only to the connection that asked and names only the order it asked for.
  send(id, msg::error(c.sv, cancel.order_id, 202, "Order Canceled - reason:"));
}

void Gateway::on_req_open_orders(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  cur.integer();
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "reqOpenOrders", cur, -1);
  record(c, 5, "reqOpenOrders", fields);
  for (const auto& o : book_.reportable_orders()) {
    // Limited to the client's own orders; on_req_all_open_orders sends those of other clients too.
    if (o.client_id == c.client_id) send_order(id, c, o);
  }
  send(id, msg::open_order_end());
}

void Gateway::on_req_all_open_orders(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  cur.integer();
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "reqAllOpenOrders", cur, -1);
  record(c, 16, "reqAllOpenOrders", fields);
  for (const auto& o : book_.reportable_orders()) send_order(id, c, o);
  send(id, msg::open_order_end());
}

void Gateway::on_req_auto_open_orders(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  cur.integer();
  cur.boolean();
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "reqAutoOpenOrders", cur, -1);
  record(c, 15, "reqAutoOpenOrders", fields);
}

void Gateway::on_req_executions(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  // Only the request id matters: the simulator keeps no execution history
  // to filter, so the answer is the end marker.
  Cursor cur(fields);
  cur.integer();
  int req_id = static_cast<int>(cur.integer());
  // There is no expect_end here, because the filter fields after the request id are left unread.
  if (!cur.ok()) return malformed(id, c, "reqExecutions", cur, -1);
  record(c, 7, "reqExecutions", fields);
  send(id, msg::exec_details_end(req_id));
}

void Gateway::on_req_ids(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  cur.integer();
  // This count is read past; the answer is the single next id. Asking does not reserve it, so a
  // repeated request gives the same number until the client places an order.
  cur.integer();
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "reqIds", cur, -1);
  record(c, 8, "reqIds", fields);
  send(id, msg::next_valid_id(book_.next_order_id(c.client_id)));
}

void Gateway::on_req_contract_data(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  cur.integer();  // version
  int req_id = static_cast<int>(cur.integer());
  std::int64_t con_id = cur.integer();
  std::string symbol = cur.str();
  std::string sec_type = cur.str();
  cur.skip(4);  // lastTradeDateOrContractMonth, strike, right, multiplier
  cur.skip(1);  // exchange
  // Present only from this version on; skipping it for an older client would shift the fields
  // after it by one, starting with the currency.
  if (c.sv >= ver::kPrimaryExch) cur.skip(1);
  std::string currency = cur.str();
  cur.skip(2);  // localSymbol, tradingClass
  cur.boolean();  // includeExpired
  cur.skip(2);    // secIdType, secId
  if (c.sv >= ver::kBondIssuerId) cur.skip(1);
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "reqContractDetails", cur, req_id);
  record(c, 9, "reqContractDetails", fields);
  // At most one contract is sent, followed by the end marker; when none fits, the error replaces
  // both.
  const ContractSpec* found = find_for(con_id, symbol, sec_type, currency);
  if (!found) {
    send(id, msg::error(c.sv, req_id, 200, "No security definition has been found for the request"));
    return;
  }
  send(id, msg::contract_data(c.sv, req_id, *found));
  send(id, msg::contract_data_end(req_id));
}

void Gateway::on_req_managed_accts(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  cur.integer();
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "reqManagedAccts", cur, -1);
  record(c, 17, "reqManagedAccts", fields);
  send(id, msg::managed_accounts(options_.accounts));
}

void Gateway::on_req_current_time(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  cur.integer();
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "reqCurrentTime", cur, -1);
  record(c, 49, "reqCurrentTime", fields);
  auto epoch = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  send(id, msg::current_time(epoch.count()));
}

// ---- account data ----

void Gateway::on_req_positions(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  cur.integer();
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "reqPositions", cur, -1);
  record(c, 61, "reqPositions", fields);
  // Turns on later updates: route sends PositionChanged events to connections with this flag. The
  // list below is the starting snapshot, closed by an end marker.
  c.positions = true;
  for (const auto& p : book_.positions()) {
    if (managed(p.account)) send(id, msg::position(p.account, p.contract, p.quantity, p.avg_cost));
  }
  send(id, msg::position_end());
}

void Gateway::on_cancel_positions(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  cur.integer();
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "cancelPositions", cur, -1);
  record(c, 64, "cancelPositions", fields);
  c.positions = false;
}

void Gateway::on_req_account_summary(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  cur.integer();
  int req_id = static_cast<int>(cur.integer());
  std::string group = cur.str();
  std::string tag_text = cur.str();
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "reqAccountSummary", cur, req_id);
  record(c, 62, "reqAccountSummary", fields);
  // Two summaries may be active per connection, but reusing an active id replaces that one: with 1
  // and 2 open, 3 is refused and 2 is accepted.
  if (c.summaries.size() >= 2 && !c.summaries.count(req_id)) {
    send(id, msg::error(c.sv, req_id, 322,
                        "Error processing request.-'bd' : cause - Maximum number of account summary requests "
                        "exceeded"));
    return;
  }
  SummarySub sub;
  sub.group = group;
  sub.tags = split_tags(tag_text);
  // A prefix test, so a tag with a suffix after $LEDGER counts too.
  sub.ledger = std::any_of(sub.tags.begin(), sub.tags.end(), [](const std::string& t) { return t.rfind("$LEDGER", 0) == 0; });
  c.summaries[req_id] = sub;
  for (const auto& row : options_.summary) {
    // "All" covers the managed accounts; any other group text is compared with the account name
    // itself.
    bool in_group = group == "All" ? managed(row.account) : row.account == group;
    bool wanted = sub.tags.count(row.tag) || (sub.ledger && ledger_tags().count(row.tag));
    if (in_group && wanted) send(id, msg::account_summary(req_id, row));
  }
  send(id, msg::account_summary_end(req_id));
}

void Gateway::on_cancel_account_summary(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  cur.integer();
  int req_id = static_cast<int>(cur.integer());
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "cancelAccountSummary", cur, req_id);
  record(c, 63, "cancelAccountSummary", fields);
  c.summaries.erase(req_id);
}

void Gateway::on_start_api_again(ConnId, Conn& c, const Message& fields, Clock::time_point) {
  log_line("client " + std::to_string(c.client_id) + ": ignoring a second start-API");
  record(c, 71, "startApi", fields);
}

void Gateway::on_req_matching_symbols(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  // For a client below this version the message is recorded as unsupported and gets no reply;
  // on_req_pnl has a similar gate.
  if (c.sv < ver::kReqMatchingSymbols) {
    record(c, 81, "unsupported", fields);
    return;
  }
  Cursor cur(fields);
  int req_id = static_cast<int>(cur.integer());
  std::string pattern = cur.str();
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "reqMatchingSymbols", cur, req_id);
  record(c, 81, "reqMatchingSymbols", fields);
  send(id, msg::symbol_samples(c.sv, req_id, book_.matching(pattern)));
}

void Gateway::on_req_pnl(ConnId id, Conn& c, const Message& fields, Clock::time_point now) {
  if (c.sv < ver::kPnl) {
    record(c, 92, "unsupported", fields);
    return;
  }
  Cursor cur(fields);
  int req_id = static_cast<int>(cur.integer());
  std::string account = cur.str();
  cur.str();  // model code
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "reqPnL", cur, req_id);
  record(c, 92, "reqPnL", fields);
  if (!managed(account)) {
    send(id, msg::error(c.sv, req_id, 321, "Error validating request.-'cY' : cause - Invalid account code " + account));
    return;
  }
  // The first value goes out at once, and tick sends the next after one interval. Reusing a
  // request id replaces the earlier subscription.
  c.pnl[req_id] = {account, now + options_.pnl_interval};
  send_pnl(id, c, req_id, account);
}

void Gateway::on_cancel_pnl(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  int req_id = static_cast<int>(cur.integer());
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "cancelPnL", cur, req_id);
  record(c, 93, "cancelPnL", fields);
  c.pnl.erase(req_id);
}

const ContractSpec* Gateway::find_for(std::int64_t con_id, const std::string& symbol, const std::string& sec_type,
                                      const std::string& currency) const {
  // A contract id takes precedence, and the symbol is then not compared. Security type and
  // currency must agree if given; only the request's side is raised to upper case, so the
  // contract's own values need to be upper case to match.
  const ContractSpec* found = con_id != 0 ? book_.find_contract(con_id) : book_.find_contract(symbol);
  bool fits = found && (sec_type.empty() || upper(sec_type) == found->sec_type) &&
              (currency.empty() || upper(currency) == found->currency);
  return fits ? found : nullptr;
}

bool Gateway::managed(const std::string& account) const {
  return std::find(options_.accounts.begin(), options_.accounts.end(), account) != options_.accounts.end();
}

PnlValues Gateway::pnl_for(const std::string& account) const {
  auto it = explicit_pnl_.find(account);
  return it != explicit_pnl_.end() ? it->second : book_.derived_pnl(account);
}

void Gateway::send_pnl(ConnId id, const Conn& c, int req_id, const std::string& account) {
  send(id, msg::pnl(c.sv, req_id, pnl_for(account)));
}

// ---- timers ----

void Gateway::tick(Clock::time_point now) {
  if (options_.price_walk && now >= next_walk_) {
    walk_unstreamed();
    // Counted from now and not from the previous due time, so a delayed pass does not cause
    // several walks in a row.
    next_walk_ = now + std::chrono::seconds(1);
  }
  stream_ticks(now);
  send_bar_updates(now);
  if (tick_log_) tick_log_->flush();
  for (auto& [id, c] : conns_) {
    for (auto& [req_id, sub] : c.pnl) {
      if (sub.next > now) continue;
      send_pnl(id, c, req_id, sub.account);
      // A late pass sends one update instead of catching up on each missed one: due at 10 s with a
      // 1 s interval, a pass at 10.2 s sets 11 s, while one at 15 s sets 15 s.
      sub.next = std::max(sub.next + options_.pnl_interval, now);
    }
  }
}

// Tells when tick should next run: the earliest pending deadline, at most one second ahead and
// never in the past.
Clock::time_point Gateway::next_due(Clock::time_point now) const {
  Clock::time_point due = now + std::chrono::seconds(1);
  if (options_.price_walk) due = std::min(due, next_walk_);
  if (auto streamed = streamed_symbols().size(); streamed > 0) {
    // The moment the credit reaches the next whole tick.
    double rate = tick_rate(streamed);
    // With a credit of 0.25 and a rate of 10 ticks a second, the wait is 0.75 / 10 = 0.075 s,
    // counted from last_stream_. A credit of 1 or more gives no wait.
    auto wait = std::chrono::duration<double>(std::max(0.0, 1.0 - tick_credit_) / rate);
    due = std::min(due, last_stream_ + std::chrono::duration_cast<Clock::duration>(wait));
  }
  for (const auto& kv : conns_) {
    for (const auto& p : kv.second.pnl) due = std::min(due, p.second.next);
    for (const auto& b : kv.second.bars) {
      if (b.second.pending) due = std::min(due, b.second.next_update);
    }
  }
  return std::max(due, now);
}

std::vector<Delivery> Gateway::take_deliveries() {
  std::vector<Delivery> out;
  // The swap empties out_ as it hands the contents over, so a delivery is returned once.
  out.swap(out_);
  return out;
}

// ---- control ----

bool Gateway::push_order_status(int order_id, const std::string& status) {
  std::vector<BookEvent> events;
  // The order is found by id across clients; an unknown id returns false with nothing routed.
  if (!book_.set_status(order_id, status, events)) return false;
  route(events);
  return true;
}

bool Gateway::fill_order(int order_id, std::optional<double> quantity, std::optional<double> price) {
  std::vector<BookEvent> events;
  if (!book_.fill(order_id, quantity, price, events)) return false;
  route(events);
  return true;
}

void Gateway::set_market_price(const std::string& symbol, double price) {
  std::vector<BookEvent> events;
  book_.set_price(symbol, price, events);
  // Fills caused by the new price go out before the quotes that show it.
  route(events);
  auto now_s = epoch_ms() / 1000;
  // Looked up after set_price, which may add the contract and so move the vector this pointer
  // refers to.
  const ContractSpec* c = book_.find_contract(symbol);
  if (!c) return;
  market_.set_last(*c, price, now_s);
  const Quote q = market_.quote(*c, now_s);
  for (const auto& [id, conn] : conns_) {
    for (const auto& [ticker_id, t] : conn.tickers) {
      if (t.symbol == c->symbol) send_quote(id, conn, ticker_id, t.delayed, q);
    }
  }
  on_quote_side(*c, q);
  on_trade(*c, q, Clock::now());
}

void Gateway::push_pnl(const std::string& account, PnlValues values) {
  // From here on pnl_for prefers this value to the derived one, timed updates included.
  // Subscribers also get it at once, and their schedule is left alone.
  explicit_pnl_[account] = values;
  for (const auto& [id, c] : conns_) {
    for (const auto& [req_id, sub] : c.pnl) {
      if (sub.account == account) send_pnl(id, c, req_id, account);
    }
  }
}

// A row is identified by account, tag and currency together: a match is overwritten in place, and
// a new combination is appended. Nothing is sent to clients from here.
void Gateway::set_summary_value(SummaryValue value) {
  for (auto& row : options_.summary) {
    if (row.account == value.account && row.tag == value.tag && row.currency == value.currency) {
      row = std::move(value);
      return;
    }
  }
  options_.summary.push_back(std::move(value));
}

// Goes to all started connections; the id is passed on without checking that it belongs to a
// request of theirs.
void Gateway::push_error(int id, int code, const std::string& text) {
  for (const auto& [conn, c] : conns_) send(conn, msg::error(c.sv, id, code, text));
}

std::vector<ActiveSubscription> Gateway::active_subscriptions() const {
  std::vector<ActiveSubscription> out;
  for (const auto& kv : conns_) {
    const Conn& c = kv.second;
    for (const auto& [req_id, s] : c.summaries) out.push_back({c.client_id, "accountSummary", req_id, s.group});
    if (c.positions) out.push_back({c.client_id, "positions", 0, ""});
    for (const auto& [req_id, p] : c.pnl) out.push_back({c.client_id, "pnl", req_id, p.account});
    for (const auto& [ticker_id, t] : c.tickers) {
      out.push_back({c.client_id, "mktData", ticker_id, t.symbol + (t.delayed ? " delayed" : "")});
    }
    for (const auto& [req_id, b] : c.bars) out.push_back({c.client_id, "bars", req_id, b.symbol});
    for (const auto& [req_id, p] : c.prints) {
      out.push_back({c.client_id, "tickByTick", req_id, p.symbol + " " + p.type_name});
    }
  }
  return out;
}

}  // namespace ibsim
