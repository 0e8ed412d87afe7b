/*
 * Holds the simulated broker's state in memory (prices, account books, orders and locates) and
 * renders it as JSON for replies and pushes. Trading, price and locate methods change that state
 * and append envelopes to the caller's Pushes list, each addressed to an account or a symbol;
 * sending them is left to the caller. An order goes through read_ticket and new_order, and live
 * fills meet in apply_fill, which updates book, order and last price before it pushes. Price moves
 * from step and set_quote then fill the limit orders they reach. Nothing here takes a lock, so
 * calls must be serialised outside.
 */
#include "tools/dxtrade-sim/market.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "tools/dxtrade-sim/scenarios.h"

namespace dxsim {
namespace {

constexpr double kInitialMarginRate = 0.5;      // Reg T
constexpr double kMaintenanceMarginRate = 0.25;
constexpr double kDayTradingLeverage = 4.0;

// Halves round away from zero, so a loss and a gain of the same size round to the same amount.
double round_cents(double v) { return std::round(v * 100.0) / 100.0; }

// Takes the whole text or nothing: "12a", "" and a lone "-" give nullopt. The limit of 18 digits
// keeps the value below the 64-bit maximum of about 9.22e18, so stoll cannot throw for range.
std::optional<std::int64_t> parse_int(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size() || text.size() - i > 18) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  }
  return std::stoll(text);
}

// A missing member and one of another type both give empty text, so the checks in read_ticket
// treat them alike.
std::string text_member(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// A number written as text, such as "100" in quotes, counts as missing here and is not converted.
std::optional<double> number_member(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// JSON has no NaN or infinity, so those become null just like an absent value.
Json number_or_null(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

// Quantities go out as integers when whole, as the platform writes them.
Json quantity_json(double q) {
  // The bound lies just under 2^53 (about 9.007e15), where a double still holds every whole number
  // exactly. So 100.0 goes out as 100 and 0.5 stays 0.5.
  if (std::floor(q) == q && std::fabs(q) < 9e15) return static_cast<std::int64_t>(q);
  return q;
}

bool is_limit_type(const std::string& type) { return type == "LIMIT" || type == "STOP_LIMIT"; }

}  // namespace

Reply error_reply(int status, const std::string& code, const std::string& description) {
  return Reply{status, Json{{"errorCode", code}, {"description", description}}};
}

// Wall-clock time, because the values go to clients as timestamps; locate expiry is compared on
// the same clock.
std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string iso_time(std::int64_t ms) {
  // Division truncates toward zero, so negative times are shifted first to round down: -1 gives
  // (-1 - 999) / 1000 = -1, the last second before the epoch, where plain division would give 0.
  std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  if (!gmtime_r(&secs, &tm)) return {};
  char buf[32];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return {};
  return buf;
}

// The order of the steps matters: instruments and their prices come first because instrument(),
// symbols() and mark() read them, and accounts come before the positions and orders that look up
// their book. Seed entries naming an unknown account or symbol are skipped without an error.
Market::Market(const Options& options, std::int64_t start_ms) : options_(options) {
  instruments_ = options.instruments.empty() ? builtin_instruments() : options.instruments;
  for (std::size_t i = 0; i < instruments_.size(); ++i) {
    const auto& in = instruments_[i];
    instrument_index_[in.symbol] = i;
    double spread = in.spread > 0 ? in.spread : 0.01;
    // Last, open, high and low all start at the instrument's price; volume and the update count
    // start at zero.
    prices_[in.symbol] = Price{in.price, in.price, spread, in.price, in.price, in.price, 0, 0};
  }
  for (const auto& s : options.moving_symbols) {
    if (instrument(s)) moving_.push_back(s);
  }
  // The fallback to all symbols depends on the option being empty, not on the result. A list
  // holding only unknown names leaves moving_ empty, and step then does nothing.
  if (options.moving_symbols.empty()) moving_ = symbols();
  for (const auto& s : options.storm_symbols) {
    if (instrument(s)) storm_symbols_.push_back(s);
  }
  if (options.storm_symbols.empty()) storm_symbols_ = symbols();
  for (const auto& acc : options.accounts) {
    books_.push_back(Book{acc, acc.cash, 0, {}});
  }
  for (const auto& p : options.positions) {
    Book* b = book(p.account_id);
    // A zero quantity is skipped because a book holds no flat positions; apply_fill erases one as
    // soon as it reaches zero.
    if (!b || !instrument(p.symbol) || p.quantity == 0) continue;
    // Seeded positions count as opened one hour (3,600,000 ms) before the start.
    Position pos{"P" + std::to_string(next_position_++), p.quantity, p.cost_basis,
                 start_ms - 3600000, start_ms - 3600000};
    // The position is paid for out of the starting cash: 100 shares at 50 turn 10000 into 5000,
    // and a short of 100 at 50 turns it into 15000. Equity at cost therefore still equals the
    // account's configured cash.
    b->cash -= p.quantity * p.cost_basis;
    b->positions[p.symbol] = pos;
  }
  for (const auto& o : options.orders) {
    if (!book(o.account_id) || !instrument(o.symbol)) continue;
    std::int64_t created = start_ms - o.age.count();
    Order& order = new_order(o.account_id, o.symbol, o.side, o.type, o.quantity, o.limit_price,
                             o.tif, created);
    order.modified_ms = created;
    switch (o.state) {
      case OrderState::Working:
        break;
      case OrderState::Filled: {
        // The price falls back from the explicit fill price to the limit and then to the current
        // mark. A seeded fill is history only: it changes neither cash nor positions, which come
        // from the options.
        double px = o.fill_price ? *o.fill_price : o.limit_price ? *o.limit_price : mark(o.symbol);
        order.info.filled = o.quantity;
        order.average_price = px;
        order.info.status = "COMPLETED";
        order.action_code = "FILL";
        order.info.version = 2;
        order.last_fill_ms = created + 150;
        order.modified_ms = created + 150;
        break;
      }
      case OrderState::Cancelled:
        order.info.status = "CANCELED";
        order.action_code = "CANCEL";
        order.info.version = 2;
        order.modified_ms = created + 30000;
        break;
      case OrderState::Rejected:
        // The version stays at 1 here, while a seeded fill or cancel counts as a second version.
        order.info.status = "REJECTED";
        order.action_code = "REJECT";
        order.modified_ms = created + 20;
        break;
    }
  }
}

// ---- lookups -------------------------------------------------------------

Market::Book* Market::book(const std::string& account_id) {
  for (auto& b : books_) {
    if (b.spec.id == account_id) return &b;
  }
  return nullptr;
}

const Market::Book* Market::book(const std::string& account_id) const {
  // Shares the lookup with the non-const overload, which changes nothing itself; the result is
  // const again for the caller.
  return const_cast<Market*>(this)->book(account_id);
}

const SimAccount* Market::account(const std::string& id) const {
  const Book* b = book(id);
  return b ? &b->spec : nullptr;
}

// Some accounts have their id sent as a JSON number: "12345" becomes 12345 when numeric_id is set.
// An id that parse_int refuses stays text even then. Pushes and orders use this form, while the
// keys of the routes object stay text.
Json Market::account_id_json(const std::string& id) const {
  const SimAccount* acc = account(id);
  if (acc && acc->numeric_id) {
    if (auto n = parse_int(id)) return *n;
  }
  return id;
}

const SimInstrument* Market::instrument(const std::string& symbol) const {
  auto it = instrument_index_.find(symbol);
  return it == instrument_index_.end() ? nullptr : &instruments_[it->second];
}

std::vector<std::string> Market::symbols() const {
  std::vector<std::string> out;
  for (const auto& in : instruments_) out.push_back(in.symbol);
  return out;
}

// Only a held position or an order in status WORKING counts, so interest ends once the position is
// flat and the orders are filled or cancelled.
bool Market::has_interest(const std::string& account_id, const std::string& symbol) const {
  const Book* b = book(account_id);
  if (!b) return false;
  if (b->positions.count(symbol)) return true;
  return std::any_of(orders_.begin(), orders_.end(), [&](const Order& o) {
    return o.info.status == "WORKING" && o.info.symbol == symbol && o.info.account_id == account_id;
  });
}

std::optional<std::pair<double, double>> Market::bid_ask(const std::string& symbol) const {
  auto it = prices_.find(symbol);
  if (it == prices_.end()) return std::nullopt;
  // Only the bid is rounded from the mid; the ask is that bid plus the spread, so both sides move
  // together. A mid of 10.033 with spread 0.02 gives 10.023, rounded to 10.02, and an ask of
  // 10.04.
  double bid = round_cents(it->second.mid - it->second.spread / 2);
  return std::make_pair(bid, round_cents(bid + it->second.spread));
}

// Returns the unrounded mid, and 0 for a symbol without a price, so callers can add it up without
// a check.
double Market::mark(const std::string& symbol) const {
  auto it = prices_.find(symbol);
  return it == prices_.end() ? 0.0 : it->second.mid;
}

Market::Order* Market::order_by_chain(std::int64_t chain_id) {
  for (auto& o : orders_) {
    if (o.info.chain_id == chain_id) return &o;
  }
  return nullptr;
}

// ---- push bodies ---------------------------------------------------------

Json Market::accounts_body(const std::optional<std::string>& current) const {
  auto account_json = [&](const SimAccount& a) {
    Json j;
    j["id"] = account_id_json(a.id);
    j["accountCode"] = a.code.empty() ? a.id : a.code;
    if (a.paper_money) j["paperMoney"] = *a.paper_money;
    j["cashType"] = a.cash_type;
    j["tradeAssetTypes"] = a.trade_asset_types;
    j["currency"] = a.currency;
    return j;
  };
  Json body = Json::object();
  // With no current account, or one that is not in the books, the member is left out altogether
  // and not sent as null.
  if (current) {
    if (const SimAccount* a = account(*current)) body["currentAccount"] = account_json(*a);
  }
  body["availableAccounts"] = Json::array();
  for (const auto& b : books_) body["availableAccounts"].push_back(account_json(b.spec));
  return body;
}

Json Market::routes_body() const {
  Json routes = Json::object();
  for (const auto& b : books_) {
    Json per = Json::object();
    // An account without a stock route gets no STOCK entry. place_order refuses its orders unless
    // they name a route, until set_stock_route supplies one.
    if (b.spec.stock_route) per["STOCK"] = *b.spec.stock_route;
    per["OPTION"] = "SMART";
    routes[b.spec.id] = per;
  }
  return Json{{"defaultRoutes", routes}};
}

Json Market::instrument_json(const SimInstrument& in) const {
  std::string description = in.description;
  // Puts the framing separator inside a JSON string, so a client that splits frames at "|" and
  // ignores the length prefix breaks.
  if (options_.faults.pipe_in_strings) description += " | Common Stock";
  Json j;
  j["id"] = in.id;
  j["symbol"] = in.symbol;
  j["description"] = description;
  j["type"] = in.type;
  j["subtype"] = "COMMON";
  j["currency"] = "USD";
  j["currencyPrecision"] = 2;
  j["precision"] = 2;
  j["pipsSize"] = 0.01;
  j["quantityIncrement"] = 1;
  j["quantityPrecision"] = 0;
  j["priceIncrement"] = 0.01;
  j["lotSize"] = 1;
  j["multiplier"] = 1;
  j["open"] = true;
  j["tradingHours"] = "04:00-20:00 America/New_York";
  j["additionalFields"] = in.additional_fields.empty() ? Json(nullptr) : Json(in.additional_fields);
  return j;
}

Json Market::instruments_body(const std::vector<std::string>& symbols) const {
  Json list = Json::array();
  for (const auto& s : symbols) {
    // Unknown symbols are left out, so the list can be shorter than the request and positions in
    // the two need not match.
    if (const SimInstrument* in = instrument(s)) list.push_back(instrument_json(*in));
  }
  return list;
}

// Values a book at the current marks. With cash 5000 and 100 shares bought at 50, now at 60: gross
// and net are 6000, equity 11000, open P/L 1000, initial margin 3000, available funds 8000,
// maintenance margin 1500 and buying power (11000 - 1500) * 4 = 38000.
Json Market::metrics_body(const std::string& account_id) const {
  const Book* b = book(account_id);
  if (!b) return Json{{"allMetrics", nullptr}};
  double gross = 0, net = 0, open_pl = 0;
  for (const auto& [symbol, p] : b->positions) {
    double m = mark(symbol);
    // Gross adds absolute values because a short needs margin as well, while net and open P/L keep
    // the sign: a short lowers equity when its price rises.
    gross += std::fabs(p.quantity) * m;
    net += p.quantity * m;
    open_pl += p.quantity * (m - p.cost_basis);
  }
  double equity = b->cash + net;
  double initial = gross * kInitialMarginRate;
  double maintenance = gross * kMaintenanceMarginRate;
  Json m;
  m["availableFunds"] = round_cents(equity - initial);
  m["openPl"] = round_cents(open_pl);
  m["equity"] = round_cents(equity);
  m["initialMargin"] = round_cents(initial);
  m["maintenanceMargin"] = round_cents(maintenance);
  m["netLiquidation"] = round_cents(equity);
  m["cashWithoutLoan"] = round_cents(b->cash);
  // Buying power stops at zero, whereas availableFunds above may go negative.
  m["stockBuyingPower"] = round_cents(std::max(0.0, (equity - maintenance) * kDayTradingLeverage));
  // Taken from the account's configured cash, so trading does not move it, unlike cashWithoutLoan.
  m["settledFunds"] = round_cents(b->spec.cash);
  m["dayClosedPl"] = round_cents(b->realized);
  m["dayNetPl"] = round_cents(b->realized + open_pl);
  m["dayOpenPl"] = round_cents(open_pl);
  return Json{{"allMetrics", m}};
}

Json Market::position_json(const Book& b, const std::string& symbol, const Position& p) const {
  const SimInstrument* in = instrument(symbol);
  Json j;
  j["uid"] = "U-" + p.code;
  j["accountId"] = b.spec.id;
  j["positionKey"] = Json{{"instrumentId", in ? in->id : 0}, {"positionCode", p.code}};
  j["quantity"] = quantity_json(p.quantity);
  // The cost carries the sign of the position and openCost below does not: 100 short at 50 gives
  // -5000 and 5000.
  j["cost"] = round_cents(p.quantity * p.cost_basis);
  j["costBasis"] = p.cost_basis;
  j["openCost"] = round_cents(std::fabs(p.quantity) * p.cost_basis);
  j["marginRate"] = kMaintenanceMarginRate;
  j["time"] = p.opened_ms;
  j["modifiedTime"] = p.modified_ms;
  j["userLogin"] = options_.username;
  j["takeProfit"] = nullptr;
  j["stopLoss"] = nullptr;
  return j;
}

Json Market::positions_body(const std::string& account_id) const {
  Json list = Json::array();
  if (const Book* b = book(account_id)) {
    for (const auto& [symbol, p] : b->positions) list.push_back(position_json(*b, symbol, p));
  }
  return list;
}

// The platform leaves "account", "instrument", "side" and "tif" out: the
// client derives them from the envelope, "instruments", the signed quantity
// and "timeInForce".
Json Market::order_json(const Order& o) const {
  const OrderInfo& i = o.info;
  const SimInstrument* in = instrument(i.symbol);
  double remaining = i.quantity - i.filled;
  // Only the order-level quantity is signed, which is how the client learns the side; a sell of
  // 100 goes out as -100 there and as 100 in its leg.
  double sign = i.side == "SELL" ? -1.0 : 1.0;
  bool final_status = i.status != "WORKING";
  // Zero stands for no fill yet, and null keeps a client from reading it as a price.
  Json avg = o.average_price > 0 ? Json(o.average_price) : Json(nullptr);
  Json leg;
  leg["instrument"] = i.symbol;
  leg["positionEffect"] = o.position_effect;
  leg["price"] = number_or_null(i.limit_price);
  leg["legRatio"] = 1;
  leg["quantity"] = quantity_json(i.quantity);
  leg["filledQuantity"] = quantity_json(i.filled);
  leg["remainingQuantity"] = quantity_json(remaining);
  leg["averagePrice"] = avg;
  Json j;
  j["accountId"] = account_id_json(i.account_id);
  j["orderId"] = i.order_id;
  j["orderCode"] = "DX" + std::to_string(i.order_id);
  j["version"] = i.version;
  std::string client_id = i.request_id;
  if (options_.faults.pipe_in_strings) client_id += "|web";
  j["clientOrderId"] = client_id;
  j["actionCode"] = o.action_code;
  j["legCount"] = 1;
  j["type"] = i.type;
  j["status"] = i.status;
  j["finalStatus"] = final_status;
  j["timeInForce"] = o.tif;
  j["legs"] = Json::array({leg});
  j["orderChainId"] = i.chain_id;
  j["quantity"] = quantity_json(sign * i.quantity);
  // An order without a limit has no limitPrice member at all, while its leg above carries a null
  // price.
  if (i.limit_price) j["limitPrice"] = *i.limit_price;
  j["averagePrice"] = avg;
  j["filledQuantity"] = quantity_json(i.filled);
  j["remainingQuantity"] = quantity_json(remaining);
  j["instruments"] = Json{{i.symbol, Json{{"id", in ? in->id : 0}, {"symbol", i.symbol}}}};
  j["createdTime"] = o.created_ms;
  j["modifiedTime"] = o.modified_ms;
  if (o.last_fill_ms > 0) j["lastFillTime"] = o.last_fill_ms;
  if (!o.route.empty()) j["route"] = o.route;
  return j;
}

Json Market::orders_body(const std::string& account_id,
                         std::optional<std::pair<std::int64_t, std::int64_t>> range) const {
  Json list = Json::array();
  for (const auto& o : orders_) {
    if (o.info.account_id != account_id) continue;
    // Both ends of the range are inclusive and apply to the creation time. Orders still WORKING
    // are listed whatever their age, so a client asking for today also gets an older open order;
    // without a range everything is listed.
    bool in_range = !range || (o.created_ms >= range->first && o.created_ms <= range->second);
    if (in_range || o.info.status == "WORKING") list.push_back(order_json(o));
  }
  return list;
}

Json Market::locate_order_wire(const Locate& l) const {
  // Translates the internal locate states into the words of the order list. A state with no entry
  // goes out unchanged.
  static const std::map<std::string, std::string> kState = {
      {"PENDING", "PRICE_INQUIRED"}, {"QUOTED", "LOCATE_OFFER_RECEIVED"},
      {"ACCEPTED", "LOCATE_FILLED"}, {"EXPIRED", "EXPIRED"}, {"FAILED", "REJECTED"}};
  const LocateInfo& i = l.info;
  // offer_locate sets the expiry and nothing resets it, so accepted and expired locates still show
  // the price and quantity they were offered.
  bool offered = i.expires_at_ms > 0;
  bool filled = i.status == "ACCEPTED";
  const SimAccount* acc = account(i.account_id);
  Json j;
  j["orderId"] = i.id;
  j["accountId"] = i.account_id;
  j["accountCode"] = acc ? (acc->code.empty() ? acc->id : acc->code) : "";
  j["createdTime"] = l.created_ms;
  auto st = kState.find(i.status);
  j["state"] = st == kState.end() ? i.status : st->second;
  j["symbol"] = i.symbol;
  j["requestedQuantity"] = i.quantity;
  j["offerQuantity"] = offered ? i.quantity : 0;
  j["filledQuantity"] = filled ? i.quantity : 0;
  j["offerPrice"] = offered ? l.rate : 0.0;
  j["fillPrice"] = filled ? l.rate : 0.0;
  // For example, 200 shares at a rate of 0.035 come to 7.00; before an offer the total is 0.
  j["totalPrice"] = offered ? round_cents(l.rate * static_cast<double>(i.quantity)) : 0.0;
  j["provider"] = l.destination;
  j["expiresIn"] = i.expires_at_ms;
  if (i.status == "FAILED") j["rejectReason"] = "Symbol not available for locate";
  return j;
}

Json Market::locate_orders_body(const std::string& account_id) const {
  Json list = Json::array();
  for (const auto& l : locates_) {
    // The order states have no word for a declined offer; the platform's
    // list leaves those out.
    if (l.info.account_id == account_id && l.info.status != "DECLINED") {
      list.push_back(locate_order_wire(l));
    }
  }
  return list;
}

// The status comes as a parameter because the pushed word can differ from the stored one:
// issue_locate stores FAILED but announces REJECTED. The id is text in this body and a number in
// locate_order_wire.
Json Market::locate_update_body(const Locate& l, const std::string& status) const {
  const LocateInfo& i = l.info;
  Json j;
  j["id"] = std::to_string(i.id);
  j["symbol"] = i.symbol;
  j["requestedQuantity"] = i.quantity;
  j["destination"] = l.destination;
  j["status"] = status;
  j["createdTime"] = l.created_ms;
  // The offer fields are absent until offer_locate has set an expiry.
  if (i.expires_at_ms > 0) {
    j["availableQuantity"] = i.quantity;
    j["ratePerShare"] = l.rate;
    j["totalCost"] = round_cents(l.rate * static_cast<double>(i.quantity));
    j["expirationTime"] = i.expires_at_ms;
  }
  if (status == "REJECTED") j["message"] = "Symbol not available for locate";
  return j;
}

Json Market::quote_body(const std::string& symbol, std::int64_t sent_ms) const {
  auto ba = bid_ask(symbol);
  if (!ba) return Json::array();
  Json q;
  q["symbol"] = symbol;
  q["bid"] = ba->first;
  q["ask"] = ba->second;
  // Scaling by 1000 around the cent rounding keeps five decimals, so the midpoint of 10.02 and
  // 10.05 stays 10.035 and is not pushed to a whole cent.
  q["markPrice"] = round_cents((ba->first + ba->second) / 2 * 1000) / 1000;
  q["date"] = sent_ms;
  return Json::array({q});
}

Json Market::trade_body(const std::string& symbol, std::int64_t sent_ms) const {
  auto it = prices_.find(symbol);
  if (it == prices_.end()) return Json::array();
  Json t;
  t["symbol"] = symbol;
  t["last"] = it->second.last;
  t["volume"] = it->second.volume;
  t["quantity"] = 100;
  t["time"] = sent_ms;
  // The direction compares the last price with the day's opening price, not with the trade before
  // it.
  t["lastDirection"] = it->second.last >= it->second.base ? "UP" : "DOWN";
  return Json::array({t});
}

Json Market::summary_body(const std::vector<std::string>& symbols) const {
  Json list = Json::array();
  for (const auto& s : symbols) {
    auto it = prices_.find(s);
    if (it == prices_.end()) continue;
    const Price& p = it->second;
    // The previous close is made up as 0.5% below the open: an open of 100 gives 99.5.
    list.push_back(Json{{"symbol", s},
                        {"dayHigh", p.day_high},
                        {"dayLow", p.day_low},
                        {"dayOpen", p.base},
                        {"dayClosePrice", nullptr},
                        {"prevDayClose", round_cents(p.base * 0.995)},
                        {"openInterest", 0},
                        {"quantity", p.volume}});
  }
  return list;
}

Json Market::destinations_body() const {
  return Json{{"destinationCodes", options_.locate_destinations}};
}

// Appends up to three envelopes in a fixed order: orders, positions and then the metrics, which
// are sent on every call. The bodies are rendered right here, so callers must finish their changes
// first. With changed_orders_only set, a given `changed` order narrows ORDERS to that one.
void Market::push_account(const std::string& account_id, bool orders, bool positions,
                          Pushes& out, const Order* changed) const {
  Json id = account_id_json(account_id);
  if (orders) {
    Json list = changed && options_.changed_orders_only ? Json::array({order_json(*changed)})
                                                        : orders_body(account_id);
    out.push_back({Audience::Account, account_id, {"ORDERS", id, std::move(list)}});
  }
  if (positions) {
    out.push_back({Audience::Account, account_id, {"POSITIONS", id, positions_body(account_id)}});
  }
  out.push_back({Audience::Account, account_id, {"ACCOUNT_METRICS", id, metrics_body(account_id)}});
}

void Market::account_snapshot(const std::string& account_id, Pushes& out) const {
  // No changed order is passed, so a snapshot carries the full order list even under
  // changed_orders_only.
  push_account(account_id, true, true, out);
}

// ---- trading -------------------------------------------------------------

Market::Order& Market::new_order(const std::string& account_id, const std::string& symbol,
                                 const std::string& side, const std::string& type,
                                 double quantity, std::optional<double> limit, std::string tif,
                                 std::int64_t created) {
  Order o;
  o.info.order_id = next_order_id_;
  // The order starts its own chain, so both ids are equal. Cancels, manual fills and the storm
  // find it by the chain id.
  o.info.chain_id = next_order_id_;
  ++next_order_id_;
  o.info.account_id = account_id;
  o.info.symbol = symbol;
  o.info.side = side;
  o.info.type = type;
  o.info.quantity = quantity;
  // A limit sent with a MARKET or STOP order is dropped here, which also keeps
  // cross_working_orders away from it, since that skips orders without a limit.
  o.info.limit_price = is_limit_type(type) ? limit : std::nullopt;
  o.info.status = "WORKING";
  o.info.version = 1;
  o.tif = std::move(tif);
  o.created_ms = created;
  o.modified_ms = created;
  orders_.push_back(std::move(o));
  return orders_.back();
}

namespace {

// What an order request asks for, once its body has been checked.
struct OrderTicket {
  std::string account_id;
  std::string symbol;
  std::string side;
  std::string type;
  double quantity = 0;
  std::optional<double> limit;
  std::string tif;
  std::string effect;
  std::string request_id;
  std::string route;
};

// Fills the ticket and returns nullopt when the body is acceptable, otherwise the reply for the
// first failed check. Account, symbol and route are not looked up here, because that needs the
// market's state; place_order and precheck_order do it afterwards.
std::optional<Reply> read_ticket(const Json& req, OrderTicket& t) {
  if (!req.is_object()) return error_reply(400, "BAD_REQUEST", "Order body must be a JSON object");
  t.account_id = text_member(req, "accountId");
  t.side = text_member(req, "orderSide");
  t.type = text_member(req, "orderType");
  t.tif = text_member(req, "timeInForce");
  t.request_id = text_member(req, "requestId");
  t.route = text_member(req, "route");
  auto legs = req.find("legs");
  if (legs == req.end() || !legs->is_array() || legs->size() != 1 || !(*legs)[0].is_object()) {
    return error_reply(400, "BAD_REQUEST", "An order needs exactly one leg");
  }
  const Json& leg = (*legs)[0];
  t.symbol = text_member(leg, "symbol");
  t.effect = text_member(leg, "positionEffect");
  if (t.effect.empty()) t.effect = "OPENING";
  auto q = number_member(req, "quantity");
  if (!q || *q == 0 || !std::isfinite(*q)) {
    return error_reply(400, "INVALID_QUANTITY", "Quantity must be a non-zero number");
  }
  // The sign is dropped and orderSide alone decides the direction: -100 with SELL is a sell of
  // 100. Later code relies on a positive quantity.
  t.quantity = std::fabs(*q);
  if (t.side != "BUY" && t.side != "SELL") {
    return error_reply(400, "INVALID_SIDE", "Unknown order side: " + t.side);
  }
  static const std::vector<std::string> kTypes = {"MARKET", "LIMIT", "STOP", "STOP_LIMIT"};
  if (std::find(kTypes.begin(), kTypes.end(), t.type) == kTypes.end()) {
    return error_reply(400, "INVALID_ORDER_TYPE", "Unknown order type: " + t.type);
  }
  t.limit = number_member(req, "limitPrice");
  // A price is required only for the limit types; the others may carry one or none.
  if (is_limit_type(t.type) && (!t.limit || *t.limit <= 0)) {
    return error_reply(400, "INVALID_PRICE", "A limit order needs a positive limitPrice");
  }
  if (t.tif.empty()) t.tif = "DAY";
  return std::nullopt;
}

}  // namespace

// Stores an order and fills it at once if the current quote allows. Nothing changes until the
// checks have passed, so a refused request leaves no order and no push behind.
Reply Market::place_order(const Json& req, Pushes& out) {
  OrderTicket t;
  if (auto bad = read_ticket(req, t)) return *bad;
  Book* b = book(t.account_id);
  if (!b) return error_reply(400, "ACCOUNT_NOT_FOUND", "Unknown account: " + t.account_id);
  if (!instrument(t.symbol)) return error_reply(400, "INSTRUMENT_NOT_FOUND", "Unknown symbol: " + t.symbol);
  if (t.route.empty() && !b->spec.stock_route) {
    return error_reply(400, "NO_ROUTE",
                       "No default STOCK route is set for account " + t.account_id);
  }
  Order& o = new_order(t.account_id, t.symbol, t.side, t.type, t.quantity, t.limit, t.tif, now_ms());
  o.info.request_id = t.request_id;
  o.position_effect = t.effect;
  o.route = t.route.empty() ? *b->spec.stock_route : t.route;
  std::int64_t chain = o.info.chain_id;
  // Announces the order as WORKING before a fill, so the client sees it appear first and complete
  // in a later message.
  push_account(t.account_id, true, false, out, &o);

  // The dereference depends on the instrument check above, as the constructor gives each
  // instrument a price.
  auto [bid, ask] = *bid_ask(t.symbol);
  bool buy = t.side == "BUY";
  std::optional<double> fill_at;
  if (t.type == "MARKET") {
    fill_at = buy ? ask : bid;
  } else if (is_limit_type(t.type)) {
    // A limit order that can trade fills at the quote, not at its limit: a buy limited to 10.10
    // with the ask at 10.04 pays 10.04. If no case matches, fill_at stays empty and the order
    // rests.
    if (buy && ask <= *t.limit) fill_at = ask;
    if (!buy && bid >= *t.limit) fill_at = bid;
  }
  if (fill_at) apply_fill(*order_by_chain(chain), t.quantity, *fill_at, out);
  // Read after the fill, so the reply already says COMPLETED for an order that traded at once.
  const Order& placed = *order_by_chain(chain);
  return Reply{200, Json{{"requestId", t.request_id},
                         {"orderId", placed.info.order_id},
                         {"orderChainId", placed.info.chain_id},
                         {"status", placed.info.status}}};
}

// Runs the body, account and symbol checks of place_order but stores and pushes nothing. For 100
// shares at 50 with 8000 available, the value is 5000, the margin change 2500 and the funds
// afterwards 5500.
Reply Market::precheck_order(const Json& req) const {
  OrderTicket t;
  if (auto bad = read_ticket(req, t)) return *bad;
  const Book* b = book(t.account_id);
  if (!b) return error_reply(400, "ACCOUNT_NOT_FOUND", "Unknown account: " + t.account_id);
  if (!instrument(t.symbol)) return error_reply(400, "INSTRUMENT_NOT_FOUND", "Unknown symbol: " + t.symbol);
  double price = t.limit ? *t.limit : mark(t.symbol);
  double value = round_cents(price * t.quantity);
  // The account check above must come first: for an unknown account allMetrics is null and the
  // lookup below would fail.
  Json metrics = metrics_body(t.account_id)["allMetrics"];
  double available = metrics["availableFunds"].get<double>();
  return Reply{200, Json{{"orderValue", value},
                         {"initialMarginChange", round_cents(value * kInitialMarginRate)},
                         {"availableFundsBefore", available},
                         {"availableFundsAfter", round_cents(available - value * kInitialMarginRate)}}};
}

// Books one execution of `qty` shares, which must be positive, on the account, the order and the
// symbol's last price, then pushes the result. Callers keep qty within the open remainder, because
// it is not clipped here.
void Market::apply_fill(Order& o, double qty, double price, Pushes& out) {
  Book* b = book(o.info.account_id);
  if (!b || qty <= 0) return;
  std::int64_t now = now_ms();
  double signed_qty = o.info.side == "SELL" ? -qty : qty;
  // One entry per symbol holds long and short alike. A new entry starts flat and gets a fresh
  // code, so a position reopened after closing has a different code.
  auto [it, fresh] = b->positions.try_emplace(o.info.symbol);
  Position& p = it->second;
  if (fresh) {
    p.code = "P" + std::to_string(next_position_++);
    p.opened_ms = now;
  }
  double q0 = p.quantity;
  double q1 = q0 + signed_qty;
  if (q0 == 0 || (q0 > 0) == (signed_qty > 0)) {
    // Opening or adding averages the cost by size: 100 at 10 plus 50 at 13 gives (1000 + 650) /
    // 150 = 11. Both amounts have the same sign in this branch, so q1 cannot be zero.
    p.cost_basis = (std::fabs(q0) * p.cost_basis + qty * price) / std::fabs(q1);
  } else {
    // Only the part that offsets the old position earns P/L. Selling 150 at 12 against 100 long at
    // 10 closes 100 for a gain of 200 and leaves 50 short with a cost basis of 12. Closing without
    // a flip keeps the old basis.
    double closed = std::min(std::fabs(signed_qty), std::fabs(q0));
    // The last factor turns the result around for shorts: buying back 40 at 8 against a short at
    // 10 gives 40 * -2 * -1 = 80.
    b->realized += closed * (price - p.cost_basis) * (q0 > 0 ? 1 : -1);
    if (q1 != 0 && (q1 > 0) != (q0 > 0)) p.cost_basis = price;  // flipped through zero
  }
  p.quantity = q1;
  p.modified_ms = now;
  // A buy takes cash and a sell, with its negative quantity, adds it.
  b->cash -= signed_qty * price;
  // Erasing ends the life of `p` and `it`, so nothing below may use them.
  if (q1 == 0) b->positions.erase(it);

  double filled = o.info.filled + qty;
  // Must run before info.filled is updated, since it weights the old average by the old amount: 40
  // at 10 and then 60 at 11 give (400 + 660) / 100 = 10.6.
  o.average_price = (o.average_price * o.info.filled + price * qty) / filled;
  o.info.filled = filled;
  o.info.version += 1;
  o.action_code = "FILL";
  o.last_fill_ms = now;
  o.modified_ms = now;
  // After a partial fill the order stays WORKING, so it can still be filled further or cancelled.
  if (filled >= o.info.quantity) o.info.status = "COMPLETED";
  auto pit = prices_.find(o.info.symbol);
  if (pit != prices_.end()) {
    pit->second.last = price;
    pit->second.volume += qty;
  }
  // Comes last so that orders, positions and metrics in the same batch describe the same state.
  push_account(o.info.account_id, true, true, out, &o);
}

Reply Market::cancel_order(const std::string& account_id, const std::string& chain_text,
                           Pushes& out) {
  auto chain = parse_int(chain_text);
  Order* o = chain ? order_by_chain(*chain) : nullptr;
  // An order of another account is answered like an unknown one, as is chain text that is not a
  // number.
  if (!o || o->info.account_id != account_id) {
    return error_reply(404, "ORDER_NOT_FOUND", "No order " + chain_text + " in account " + account_id);
  }
  // A partly filled order still passes, because its status stays WORKING; the shares already
  // filled are kept and only the rest is cancelled.
  if (o->info.status != "WORKING") {
    return error_reply(400, "ORDER_NOT_WORKING",
                       "Order " + chain_text + " is " + o->info.status + " and cannot be cancelled");
  }
  o->info.status = "CANCELED";
  o->info.version += 1;
  o->action_code = "CANCEL";
  o->modified_ms = now_ms();
  push_account(account_id, true, false, out, o);
  return Reply{200, Json{{"orderChainId", o->info.chain_id}, {"status", "CANCELED"}}};
}

// Closes a whole position through a market order for the opposite side, so the client sees an
// ordinary order and its fill.
Reply Market::close_position(const Json& req, const std::string& default_account, Pushes& out) {
  if (!req.is_object() || !req.contains("positionKey") || !req["positionKey"].is_object()) {
    return error_reply(400, "BAD_REQUEST", "positionKey is required");
  }
  const Json& key = req["positionKey"];
  std::string account_id = key.contains("accountId") ? text_member(key, "accountId") : default_account;
  std::string code = text_member(key, "positionCode");
  Book* b = book(account_id);
  if (!b) return error_reply(400, "ACCOUNT_NOT_FOUND", "Unknown account: " + account_id);
  // Books are keyed by symbol but the request names a position code, hence the search through the
  // values.
  auto it = std::find_if(b->positions.begin(), b->positions.end(),
                         [&](const auto& kv) { return kv.second.code == code; });
  if (it == b->positions.end()) {
    return error_reply(404, "POSITION_NOT_FOUND", "No position " + code + " in account " + account_id);
  }
  // Symbol and quantity are copied because the fill below brings the position to zero and erases
  // the entry behind `it`.
  std::string symbol = it->first;
  double q = it->second.quantity;
  std::string side = q > 0 ? "SELL" : "BUY";
  Order& o = new_order(account_id, symbol, side, "MARKET", std::fabs(q), std::nullopt, "DAY", now_ms());
  o.info.request_id = text_member(req, "requestId");
  o.position_effect = "CLOSING";
  // Without a stock route the order falls back to SMART, so an account that place_order would
  // refuse can still close.
  o.route = b->spec.stock_route.value_or("SMART");
  std::int64_t chain = o.info.chain_id;
  push_account(account_id, true, false, out, &o);
  auto [bid, ask] = *bid_ask(symbol);
  // A long is sold at the bid and a short is bought back at the ask, each on the costly side of
  // the spread.
  apply_fill(*order_by_chain(chain), std::fabs(q), side == "BUY" ? ask : bid, out);
  return Reply{200, Json{{"requestId", o.info.request_id}, {"orderChainId", chain}, {"status", "COMPLETED"}}};
}

bool Market::fill_order(std::int64_t chain_id, std::optional<double> price,
                        std::optional<double> quantity, Pushes& out) {
  Order* o = order_by_chain(chain_id);
  if (!o || o->info.status != "WORKING") return false;
  double remaining = o->info.quantity - o->info.filled;
  // A request for more than is open is cut down: with 40 of 100 filled, asking for 80 fills 60.
  // Zero or less returns false below and changes nothing.
  double qty = quantity ? std::min(*quantity, remaining) : remaining;
  if (qty <= 0) return false;
  // Without a given price the order's limit is used, then the mark; the market does not have to
  // have reached that price.
  double px = price ? *price : o->info.limit_price ? *o->info.limit_price : mark(o->info.symbol);
  apply_fill(*o, qty, px, out);
  return true;
}

// Fills the resting limit orders that the current quote has reached, in the order they were
// placed. The symbol must have a price.
void Market::cross_working_orders(const std::string& symbol, Pushes& out) {
  // One reading serves the whole loop, because a fill moves the last price but neither the mid nor
  // the spread.
  auto [bid, ask] = *bid_ask(symbol);
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    Order& o = orders_[i];
    if (o.info.status != "WORKING" || o.info.symbol != symbol || !o.info.limit_price) continue;
    bool buy = o.info.side == "BUY";
    if (buy && ask <= *o.info.limit_price) {
      // Takes all that is left, at the ask and not at the limit, as place_order does.
      apply_fill(o, o.info.quantity - o.info.filled, ask, out);
    } else if (!buy && bid >= *o.info.limit_price) {
      apply_fill(o, o.info.quantity - o.info.filled, bid, out);
    }
  }
}

void Market::step(std::mt19937& rng, Pushes& out) {
  if (moving_.empty()) return;
  // Symbols take turns, one per call, so a rate of calls per second is shared by all moving
  // symbols.
  const std::string& symbol = moving_[next_symbol_++ % moving_.size()];
  Price& p = prices_[symbol];
  std::normal_distribution<double> noise(0.0, p.base * 0.0006);
  // Noise of 0.06% of the opening price is added to a pull of 2% of the gap back to it. With base
  // 100 and mid 110 the pull is -0.20, so prices wander but do not drift away. The floor of 0.05
  // keeps them positive.
  p.mid = std::max(0.05, p.mid + (p.base - p.mid) * 0.02 + noise(rng));
  p.day_high = std::max(p.day_high, p.mid);
  p.day_low = std::min(p.day_low, p.mid);
  p.updates += 1;
  std::int64_t now = now_ms();
  out.push_back({Audience::Symbol, symbol, {"QUOTE", nullptr, quote_body(symbol, now)}});
  // Every fourth update of a symbol also prints a trade of 100 shares at the bid or the ask,
  // chosen at random.
  if (p.updates % 4 == 0) {
    auto [bid, ask] = *bid_ask(symbol);
    p.last = std::uniform_int_distribution<int>(0, 1)(rng) ? ask : bid;
    p.volume += 100;
    out.push_back({Audience::Symbol, symbol, {"TRADE", nullptr, trade_body(symbol, now)}});
  }
  // Runs after the quote is queued, so a client gets the price before the fill it causes.
  cross_working_orders(symbol, out);
}

void Market::storm_step(std::mt19937& rng, Pushes& out) {
  // Enough orders in flight that every transition kind keeps coming, few
  // enough that each one finishes within a second or so.
  constexpr std::size_t kInFlight = 16;
  if (books_.empty() || storm_symbols_.empty()) return;
  const std::string account_id = books_.front().spec.id;
  // While fewer than 16 orders are in flight, a call opens one and returns; once full, a call
  // moves one random order a single step. An order goes from NEW to WORKING, then to a 40-share
  // fill, then to a cancel or the last 60.
  if (storm_.size() < kInFlight) {
    const std::string& symbol = storm_symbols_[rng() % storm_symbols_.size()];
    bool buy = rng() % 2 == 0;
    // Far from the market, so that only the storm fills it.
    double limit = round_cents(mark(symbol) * (buy ? 0.5 : 1.5));
    Order& o = new_order(account_id, symbol, buy ? "BUY" : "SELL", "LIMIT", 100, limit, "DAY", now_ms());
    // Replaces the WORKING set by new_order, so acceptance becomes a visible step of its own.
    o.info.status = "NEW";
    o.route = books_.front().spec.stock_route.value_or("SMART");
    storm_.push_back(o.info.chain_id);
    push_account(account_id, true, false, out, &o);
    return;
  }
  std::size_t pick = rng() % storm_.size();
  Order* o = order_by_chain(storm_[pick]);
  if (o == nullptr) {
    storm_.erase(storm_.begin() + static_cast<std::ptrdiff_t>(pick));
    return;
  }
  double price = round_cents(mark(o->info.symbol));
  if (o->info.status == "NEW") {
    o->info.status = "WORKING";
    o->info.version += 1;
    o->modified_ms = now_ms();
    push_account(account_id, true, false, out, o);
  } else if (o->info.filled == 0) {
    apply_fill(*o, 40, price, out);
  } else {
    // About one order in three is cancelled after its partial fill; the others are filled
    // completely.
    bool cancel = rng() % 3 == 0;
    if (cancel) {
      o->info.status = "CANCELED";
      o->info.version += 1;
      o->action_code = "CANCEL";
      o->modified_ms = now_ms();
      push_account(account_id, true, false, out, o);
    } else {
      apply_fill(*o, o->info.quantity - o->info.filled, price, out);
    }
    // Both endings free a slot, which the next call fills with a new order.
    storm_.erase(storm_.begin() + static_cast<std::ptrdiff_t>(pick));
  }
}

// Sets the price by hand and returns false for an unknown symbol or an ask below the bid; equal
// sides are allowed.
bool Market::set_quote(const std::string& symbol, double bid, double ask, Pushes& out) {
  auto it = prices_.find(symbol);
  if (it == prices_.end() || ask < bid) return false;
  Price& p = it->second;
  // Quotes are stored as mid and spread: 10.00 and 10.06 become 10.03 and 0.06, from which bid_ask
  // rebuilds both sides. The base is left alone, so step pulls a moving symbol back toward its old
  // level.
  p.mid = (bid + ask) / 2;
  p.spread = ask - bid;
  p.last = p.mid;
  p.day_high = std::max(p.day_high, p.mid);
  p.day_low = std::min(p.day_low, p.mid);
  std::int64_t now = now_ms();
  out.push_back({Audience::Symbol, symbol, {"QUOTE", nullptr, quote_body(symbol, now)}});
  out.push_back({Audience::Symbol, symbol, {"TRADE", nullptr, trade_body(symbol, now)}});
  cross_working_orders(symbol, out);
  return true;
}

void Market::set_stock_route(const std::string& account_id, const std::string& route) {
  // Nothing is pushed, and an unknown account is ignored; the route counts from the next order on.
  if (Book* b = book(account_id)) b->spec.stock_route = route;
}

// ---- short locates ---------------------------------------------------------

Reply Market::issue_locate(const std::string& account_id, const std::string& symbol,
                           const std::string& quantity_text, Pushes& out, std::int64_t& id) {
  // The id stays 0 unless a locate is waiting for an offer, which tells the caller whether to
  // follow up with offer_locate.
  id = 0;
  if (!book(account_id)) return error_reply(400, "ACCOUNT_NOT_FOUND", "Unknown account: " + account_id);
  auto qty = parse_int(quantity_text);
  if (!qty || *qty <= 0) {
    return error_reply(400, "INVALID_QUANTITY", "Quantity must be a positive whole number");
  }
  Locate l;
  l.info.id = next_locate_id_++;
  l.info.account_id = account_id;
  l.info.symbol = symbol;
  l.info.quantity = *qty;
  l.info.status = "PENDING";
  l.destination = options_.locate_destinations.empty() ? "" : options_.locate_destinations.front();
  const SimInstrument* in = instrument(symbol);
  l.rate = in ? in->locate_rate : 0;
  l.created_ms = now_ms();
  // The list gets a copy, so the later status change goes through locates_.back() while the local
  // `l` stays PENDING.
  locates_.push_back(l);
  Json acc = account_id_json(account_id);
  out.push_back({Audience::Account, account_id,
                 {"SHORT_LOCATE_REQUEST", acc, locate_update_body(l, "PENDING")}});
  // An unknown symbol is not an HTTP error: the request is answered 200 like any other, and the
  // refusal follows as a push.
  if (!in) {
    locates_.back().info.status = "FAILED";
    out.push_back({Audience::Account, account_id,
                   {"SHORT_LOCATE_UPDATE", acc, locate_update_body(l, "REJECTED")}});
  } else {
    id = l.info.id;
  }
  return Reply{200, Json{{"shortLocateOrderId", l.info.id}, {"state", "PRICE_INQUIRED"}}};
}

bool Market::offer_locate(std::int64_t id, std::int64_t ttl_ms, Pushes& out) {
  for (auto& l : locates_) {
    // Only a PENDING locate can be offered, so a second call for the same id returns false and
    // does not extend the expiry.
    if (l.info.id != id || l.info.status != "PENDING") continue;
    l.info.status = "QUOTED";
    l.info.expires_at_ms = now_ms() + ttl_ms;
    out.push_back({Audience::Account, l.info.account_id,
                   {"SHORT_LOCATE_QUOTE", account_id_json(l.info.account_id),
                    locate_update_body(l, "QUOTED")}});
    return true;
  }
  return false;
}

bool Market::expire_locate(std::int64_t id, Pushes& out) {
  for (auto& l : locates_) {
    // Only an open offer can expire. A late call for a locate already accepted or declined returns
    // false and pushes nothing.
    if (l.info.id != id || l.info.status != "QUOTED") continue;
    l.info.status = "EXPIRED";
    out.push_back({Audience::Account, l.info.account_id,
                   {"SHORT_LOCATE_UPDATE", account_id_json(l.info.account_id),
                    locate_update_body(l, "EXPIRED")}});
    return true;
  }
  return false;
}

Market::Locate* Market::locate_for(const std::string& account_id, const std::string& id_text) {
  auto id = parse_int(id_text);
  if (!id) return nullptr;
  for (auto& l : locates_) {
    // The account must match too, so one account cannot act on another's locate.
    if (l.info.id == *id && l.info.account_id == account_id) return &l;
  }
  return nullptr;
}

Reply Market::accept_locate(const std::string& account_id, const std::string& id_text, Pushes& out) {
  Locate* l = locate_for(account_id, id_text);
  if (!l) return error_reply(404, "LOCATE_NOT_FOUND", "No locate " + id_text + " in account " + account_id);
  // Checks the clock itself, since the offer may have run out before anyone called expire_locate;
  // that call then stores the state and informs the client before the refusal.
  if (l->info.status == "QUOTED" && now_ms() >= l->info.expires_at_ms) {
    expire_locate(l->info.id, out);
    return error_reply(400, "LOCATE_EXPIRED", "The offer for locate " + id_text + " has expired");
  }
  if (l->info.status != "QUOTED") {
    return error_reply(400, "LOCATE_NOT_ACTIVE", "Locate " + id_text + " is " + l->info.status);
  }
  l->info.status = "ACCEPTED";
  // The book exists because issue_locate stores locates only for known accounts and no method here
  // removes a book.
  Book* b = book(account_id);
  // The fee is charged on acceptance and counts as a realized loss: 1000 shares at 0.05 take 50
  // from both cash and the day's P/L.
  double cost = round_cents(l->rate * static_cast<double>(l->info.quantity));
  b->cash -= cost;
  b->realized -= cost;
  Json acc = account_id_json(account_id);
  out.push_back({Audience::Account, account_id, {"SHORT_LOCATE_STATUS", acc, locate_update_body(*l, "ACCEPTED")}});
  out.push_back({Audience::Account, account_id, {"SHORT_LOCATE_ORDER", acc, Json::array({locate_order_wire(*l)})}});
  // The metrics follow the charge, so they already show the lower cash.
  out.push_back({Audience::Account, account_id, {"ACCOUNT_METRICS", acc, metrics_body(account_id)}});
  return Reply{200, Json{{"shortLocateOrderId", l->info.id}, {"state", "LOCATE_FILLED"}}};
}

Reply Market::decline_locate(const std::string& account_id, const std::string& id_text, Pushes& out) {
  Locate* l = locate_for(account_id, id_text);
  if (!l) return error_reply(404, "LOCATE_NOT_FOUND", "No locate " + id_text + " in account " + account_id);
  if (l->info.status != "QUOTED") {
    return error_reply(400, "LOCATE_NOT_ACTIVE", "Locate " + id_text + " is " + l->info.status);
  }
  // Declining costs nothing, and locate_orders_body leaves the locate out from now on.
  l->info.status = "DECLINED";
  out.push_back({Audience::Account, account_id,
                 {"SHORT_LOCATE_STATUS", account_id_json(account_id), locate_update_body(*l, "DECLINED")}});
  return Reply{200, Json{{"shortLocateOrderId", l->info.id}, {"state", "DECLINED"}}};
}

// ---- observation -----------------------------------------------------------

std::vector<OrderInfo> Market::orders() const {
  // These last three methods return copies, so a caller can keep the list while the market moves
  // on; orders include finished ones.
  std::vector<OrderInfo> out;
  for (const auto& o : orders_) out.push_back(o.info);
  return out;
}

std::vector<PositionInfo> Market::positions() const {
  std::vector<PositionInfo> out;
  for (const auto& b : books_) {
    for (const auto& [symbol, p] : b.positions) {
      // Positions are flattened over all accounts, so each entry carries its account id; closed
      // ones are already gone from the books.
      out.push_back({b.spec.id, symbol, p.code, p.quantity, p.cost_basis});
    }
  }
  return out;
}

std::vector<LocateInfo> Market::locates() const {
  std::vector<LocateInfo> out;
  for (const auto& l : locates_) out.push_back(l.info);
  return out;
}

}  // namespace dxsim
