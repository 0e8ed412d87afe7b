// The gateway's market data: reqMarketDataType, reqMktData and
// cancelMktData, the entitlement answers, and the tick stream that walks
// the quotes of streamed symbols and sends each tick to every ticker of
// its symbol.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>

#include "core/base/log.h"
#include "tools/ibgw-sim/gateway.h"
#include "tools/ibgw-sim/messages.h"
#include "tools/ibgw-sim/versions.h"

namespace ibsim {

namespace {

using wire::Cursor;
using wire::Message;

// The tick type number under which each part of a quote is sent. Live and delayed data differ only
// in these numbers, so send_side picks a table and shares the rest of its code.
struct TickTypes {
  int bid, bid_size, ask, ask_size, last, last_size, volume, last_time;
};
// Filled by position: bid 1, bid size 0, ask 2, ask size 3, last 4, last size 5, volume 8, last
// time 45. Reordering the struct's fields would silently mislabel ticks.
constexpr TickTypes kLiveTypes{1, 0, 2, 3, 4, 5, 8, 45};
constexpr TickTypes kDelayedTypes{66, 69, 67, 70, 68, 71, 74, 88};

// tickReqParams as the gateway answers for a US stock.
constexpr const char* kBboExchange = "9c0001";
constexpr int kSnapshotPermissions = 3;
// The gateway aggregates stock quotes every 250 ms.
constexpr double kTicksPerSymbol = 4;
// After a stall the stream catches up by at most this much time's worth of
// ticks at once; the rest is dropped rather than sent as a burst.
constexpr double kMaxCatchUpSeconds = 0.25;
// Generic tick 236 asks for shortability; 3.0 is "at least 1,000 shares available".
constexpr const char* kShortableGenericTick = "236";
constexpr int kShortableTickType = 46;
constexpr double kEasyToBorrow = 3.0;

// Milliseconds are used as they are in the tick log; the market calls divide by 1000 to get whole
// seconds.
std::int64_t epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string upper(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

void log_line(const std::string& text) { orvane::log::line("[ibgw-sim] " + text); }

// Compares whole items between commas, so "100,236" lists 236 but "2360" does not. An empty list
// matches nothing.
bool lists(const std::string& generic_ticks, const std::string& wanted) {
  std::stringstream in(generic_ticks);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item == wanted) return true;
  }
  return false;
}

}  // namespace

// The type affects later requests only. A ticker already streaming keeps the live or delayed
// choice stored when it was opened.
void Gateway::on_req_market_data_type(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  cur.integer();  // version
  std::int64_t type = cur.integer();
  cur.expect_end();
  // The range is checked on the 64-bit value, before the cast to int below could shorten a large
  // number into a valid one.
  if (cur.ok() && (type < 1 || type > 4)) cur.fail("market data type " + std::to_string(type) + " is not 1..4");
  if (!cur.ok()) return malformed(id, c, "reqMarketDataType", cur, -1);
  record(c, 59, "reqMarketDataType", fields);
  c.market_data_type = static_cast<int>(type);
}

// A symbol without data is ruled out first, whatever the login has. Live access then wins even if
// the client chose type 3 or 4; those types matter only where live data is lacking, turning
// NotSubscribed into Delayed.
Gateway::Access Gateway::access_for(const Conn& c, const std::string& symbol) const {
  const MarketDataOptions& md = options_.market_data;
  if (md.access == MarketDataAccess::None || md.no_data_symbols.count(symbol)) return Access::None;
  bool live = md.access == MarketDataAccess::Live && !md.delayed_only_symbols.count(symbol);
  if (live) return Access::Live;
  return c.market_data_type >= 3 ? Access::Delayed : Access::NotSubscribed;
}

// Works in three stages: read the whole message, refuse with the first error that applies, then
// send the opening messages. The ticker is stored last, and only for a streaming request.
void Gateway::on_req_mkt_data(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  Cursor cur(fields);
  cur.integer();  // version
  int ticker_id = static_cast<int>(cur.integer());
  const RequestedContract asked_for = read_contract(cur);
  if (upper(asked_for.sec_type) == "BAG") {
    std::int64_t legs = cur.integer();
    if (legs < 0 || legs > 64) cur.fail("combo leg count " + std::to_string(legs));
    else cur.skip(static_cast<std::size_t>(4 * legs));  // conId, ratio, action, exchange
  }
  // The three fields are in the message only when the flag is set, so skipping them
  // unconditionally would misread everything after them.
  if (cur.boolean()) cur.skip(3);  // delta-neutral conId, delta, price
  std::string generic_ticks = cur.str();
  bool snapshot = cur.boolean();
  bool regulatory_snapshot = c.sv >= ver::kReqSmartComponents && cur.boolean();
  cur.str();  // mktDataOptions
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "reqMktData", cur, ticker_id);
  record(c, 1, "reqMktData", fields);
  std::string who = "client " + std::to_string(c.client_id) + " ";
  const std::string asked = "asked for " + asked_for.symbol + " on ticker " + std::to_string(ticker_id);
  auto answered = [&](int code, const std::string& text) { refuse(id, c, ticker_id, asked, code, text); };

  if (c.tickers.count(ticker_id)) {
    answered(322, "Error processing request.-'bW' : cause - Duplicate ticker id");
    return;
  }
  const ContractSpec* contract = find_for(asked_for.con_id, asked_for.symbol, asked_for.sec_type, asked_for.currency);
  if (!contract) {
    answered(200, "No security definition has been found for the request");
    return;
  }
  Access access = access_for(c, contract->symbol);
  if (access == Access::None) {
    answered(10168, "Requested market data is not subscribed. Delayed market data is not enabled.");
    return;
  }
  if (access == Access::NotSubscribed) {
    answered(354, "Requested market data is not subscribed");
    return;
  }
  // A limit of zero or less means no limit. The size is taken before adding, so with a limit of
  // 100 the 101st ticker is refused. Snapshots are tested too, although they take up no place
  // themselves.
  int limit = options_.market_data.max_tickers;
  if (limit > 0 && c.tickers.size() >= static_cast<std::size_t>(limit)) {
    answered(101, "Max number of tickers has been reached");
    return;
  }
  bool delayed = access == Access::Delayed;
  if (delayed) {
    // This goes out as an error message but is only a notice: the request carries on and gets
    // delayed ticks.
    send(id, msg::error(c.sv, ticker_id, 10167,
                        "Requested market data is not subscribed. Displaying delayed market data."));
  }
  send(id, msg::market_data_type(ticker_id, delayed ? 3 : 1));
  if (c.sv >= ver::kReqSmartComponents) {
    send(id, msg::tick_req_params(ticker_id, contract->min_tick, kBboExchange, kSnapshotPermissions));
  }
  // The client gets bid, ask and last at once, without having to wait for the stream's turn to
  // reach each side.
  send_quote(id, c, ticker_id, delayed, market_.quote(*contract, epoch_ms() / 1000));
  if (lists(generic_ticks, kShortableGenericTick)) {
    send(id, msg::tick_generic(ticker_id, kShortableTickType, kEasyToBorrow));
  }
  // The end marker must follow the quote and any shortable tick. Returning before the ticker is
  // stored keeps the stream from sending more and leaves the id free.
  if (snapshot || regulatory_snapshot) {
    send(id, msg::tick_snapshot_end(ticker_id));
    log_line(who + "took a snapshot of " + contract->symbol + " on ticker " + std::to_string(ticker_id));
    return;
  }
  // `delayed` is fixed here for the ticker's lifetime; tick_symbol reads this copy and does not
  // ask access_for again.
  c.tickers[ticker_id] = {contract->symbol, delayed};
  log_line(who + "streams " + contract->symbol + " on ticker " + std::to_string(ticker_id) +
           (delayed ? " (delayed)" : ""));
}

void Gateway::on_cancel_mkt_data(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  cancel(id, c, fields, {2, "cancelMktData", true, "ticker", {{300, "Can't find EId with tickerId:"}}},
         [&](int ticker_id) { return c.tickers.erase(ticker_id) > 0; });
}

// Sends one side of a quote to one ticker, both for the opening quote and for each stream tick. A
// bid or ask makes two messages; a last makes four, adding the day's volume and the trade time.
void Gateway::send_side(ConnId id, const Conn& c, int ticker_id, bool delayed, QuoteSide side, const Quote& q) {
  const TickTypes& t = delayed ? kDelayedTypes : kLiveTypes;
  auto price_tick = [&](int price_type, int size_type, std::int64_t cents, double size) {
    // -1 is the gateway's "no price now".
    double price = q.priced() ? Market::dollars(cents) : -1.0;
    // The size is sent even when the price is -1.
    send(id, msg::tick_price(ticker_id, price_type, price, size, 0));
    send(id, msg::tick_size(ticker_id, size_type, size));
    // Counts prices and not messages, so a last tick adds one although it sends four messages.
    ++received_.price_ticks_sent;
    if (tick_log_) {
      tick_log_->write(std::to_string(epoch_ms()) + " tick " + std::to_string(c.client_id) + " " +
                       std::to_string(ticker_id) + " " + std::to_string(price_type) + " " +
                       wire::format_double(price));
    }
  };
  switch (side) {
    case QuoteSide::Bid: price_tick(t.bid, t.bid_size, q.bid, q.bid_size); break;
    case QuoteSide::Ask: price_tick(t.ask, t.ask_size, q.ask, q.ask_size); break;
    case QuoteSide::Last:
      price_tick(t.last, t.last_size, q.last, q.last_size);
      send(id, msg::tick_size(ticker_id, t.volume, q.volume));
      send(id, msg::tick_string(ticker_id, t.last_time, std::to_string(q.last_time)));
      break;
  }
}

void Gateway::send_quote(ConnId id, const Conn& c, int ticker_id, bool delayed, const Quote& q) {
  for (QuoteSide side : {QuoteSide::Bid, QuoteSide::Ask, QuoteSide::Last}) send_side(id, c, ticker_id, delayed, side, q);
}

// The set removes duplicates when several clients watch a symbol and yields the names sorted,
// which walk_unstreamed needs for its binary search. Symbols without a price are left out, as
// there is nothing to walk.
std::vector<std::string> Gateway::streamed_symbols() const {
  std::set<std::string> symbols;
  const auto add = [&](const std::string& symbol) {
    const ContractSpec* contract = book_.find_contract(symbol);
    if (contract && contract->last_price > 0) symbols.insert(symbol);
  };
  // Bars kept up to date and tick-by-tick requests need the stream's trades too.
  for (const auto& kv : conns_) {
    for (const auto& [ticker_id, t] : kv.second.tickers) add(t.symbol);
    for (const auto& [req_id, b] : kv.second.bars) add(b.symbol);
    for (const auto& [req_id, p] : kv.second.prints) add(p.symbol);
  }
  return {symbols.begin(), symbols.end()};
}

// A configured rate is the total for all symbols together, while the default grows with their
// number: three symbols give 12 ticks a second.
double Gateway::tick_rate(std::size_t streamed) const {
  double configured = options_.market_data.tick_rate;
  return configured > 0 ? configured : kTicksPerSymbol * static_cast<double>(streamed);
}

// Turns elapsed time into ticks through a credit whose fraction carries over. At 12 ticks a
// second, 0.1 s adds 1.2: one tick goes out and 0.2 stays. After a 5 s stall the credit is cut to
// 12 x 0.25 = 3.
void Gateway::stream_ticks(Clock::time_point now) {
  auto symbols = streamed_symbols();
  double elapsed = std::chrono::duration<double>(now - last_stream_).count();
  // Set before the early return, so time spent with nothing to stream is not credited to the first
  // symbol that appears later.
  last_stream_ = now;
  if (symbols.empty()) {
    tick_credit_ = 0;
    return;
  }
  double rate = tick_rate(symbols.size());
  // The floor of 1.0 keeps slow rates working: at 2 ticks a second the cap would be 0.5 and no
  // tick would ever come due. Negative elapsed time adds nothing.
  tick_credit_ = std::min(tick_credit_ + std::max(0.0, elapsed) * rate, std::max(1.0, rate * kMaxCatchUpSeconds));
  while (tick_credit_ >= 1) {
    tick_credit_ -= 1;
    // tick_turn_ carries on between calls, so symbols take turns even when each call pays for only
    // one tick.
    tick_symbol(symbols[tick_turn_++ % symbols.size()]);
  }
}

// Moves one symbol by one step and tells everyone concerned. The order matters: the market
// advances, the book gets the new price and its events are routed, and only then do the tickers,
// bars and prints see the tick.
void Gateway::tick_symbol(const std::string& symbol) {
  const ContractSpec* contract = book_.find_contract(symbol);
  if (!contract) return;
  auto now_s = epoch_ms() / 1000;
  QuoteSide side = market_.advance(*contract, options_.price_walk, now_s);
  Quote q = market_.quote(*contract, now_s);
  // The book follows last prices only; a moved bid or ask does not touch it.
  if (options_.price_walk && side == QuoteSide::Last) {
    std::vector<BookEvent> events;
    book_.set_price(symbol, Market::dollars(q.last), events);
    route(events);
  }
  for (const auto& [id, c] : conns_) {
    for (const auto& [ticker_id, t] : c.tickers) {
      if (t.symbol == symbol) send_side(id, c, ticker_id, t.delayed, side, q);
    }
  }
  // Every last tick the stream sends is a trade.
  if (side == QuoteSide::Last) on_trade(*contract, q, Clock::now());
  else on_quote_side(*contract, q);
}

// Keeps prices moving for symbols nobody streams, so the book still sees new prices for them. No
// ticks are sent and no bars are changed here.
void Gateway::walk_unstreamed() {
  auto streamed = streamed_symbols();
  std::vector<std::string> symbols;
  for (const auto& c : book_.contracts()) {
    // Names are collected first, so the loop over the book's contracts has ended before set_price
    // is called on the book.
    if (c.last_price > 0 && !std::binary_search(streamed.begin(), streamed.end(), c.symbol)) symbols.push_back(c.symbol);
  }
  auto now_s = epoch_ms() / 1000;
  std::vector<BookEvent> events;
  for (const auto& symbol : symbols) {
    const ContractSpec* contract = book_.find_contract(symbol);
    // A full turn: the mid moves once and a trade sets the last price.
    for (int i = 0; i < 3; ++i) market_.advance(*contract, true, now_s);
    book_.set_price(symbol, Market::dollars(market_.quote(*contract, now_s).last), events);
  }
  // Events of all the walked symbols are gathered and routed together, once every price is set.
  route(events);
}

}  // namespace ibsim
