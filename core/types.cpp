#include "core/types.h"

#include <bitset>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "core/debug_format.h"

namespace orvane {

const char* to_string(ShortLocateStatus status) {
  switch (status) {
    case ShortLocateStatus::Pending: return "PENDING";
    case ShortLocateStatus::Quoted: return "QUOTED";
    case ShortLocateStatus::Accepted: return "ACCEPTED";
    case ShortLocateStatus::Declined: return "DECLINED";
    case ShortLocateStatus::Expired: return "EXPIRED";
    case ShortLocateStatus::Failed: return "FAILED";
  }
  return "PENDING";
}

const char* debug_name(ShortLocateStatus status) {
  switch (status) {
    case ShortLocateStatus::Pending: return "Pending";
    case ShortLocateStatus::Quoted: return "Quoted";
    case ShortLocateStatus::Accepted: return "Accepted";
    case ShortLocateStatus::Declined: return "Declined";
    case ShortLocateStatus::Expired: return "Expired";
    case ShortLocateStatus::Failed: return "Failed";
  }
  return "Pending";
}

// --- shared conversion rules ---------------------------------------------------

std::optional<std::string> string_or_number(const Json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  return dump_json(*value);
}

std::optional<double> nan_as_none(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

Json optional_number_json(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

std::string epoch_ms_to_iso(int64_t ms) {
  // Floor division, so that -1 ms lies in the second before the epoch.
  int64_t secs = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
  int64_t days = secs / 86400 - (secs % 86400 < 0 ? 1 : 0);
  int64_t rem = secs - days * 86400;

  // Days to civil date (proleptic Gregorian), after Howard Hinnant's
  // days_from_civil inverse; exact for the whole int64 second range here.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0 || year > 9999) return {};

  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day), static_cast<int>(rem / 3600),
                static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
  return buf;
}

// --- encoding -------------------------------------------------------------------
//
// Each record lists its members once, in `fields`; the DOM encoder and the
// text writer both walk that list, so their member order cannot drift apart.

namespace {

using ObjectBase = std::vector<std::pair<const std::string, Json>>;

Json dom(const std::string& v) { return v; }
Json dom(double v) { return optional_number_json(v); }
Json dom(int64_t v) { return v; }
Json dom(int32_t v) { return v; }
Json dom(bool v) { return v; }
Json dom(const Json& v) { return v; }
Json dom(ShortLocateStatus v) { return to_string(v); }
Json dom(const PositionKey& v) { return to_json(v); }
Json dom(const OrderLeg& v) { return to_json(v); }
Json dom(const ShortLocateQuote& v) { return to_json(v); }
Json dom(const std::map<std::string, std::string>& v) {
  Json j = Json::object();
  auto& members = static_cast<ObjectBase&>(j.get_ref<Json::object_t&>());
  for (const auto& [k, s] : v) members.emplace_back(k, s);
  return j;
}
template <typename T>
Json dom(const std::vector<T>& v);
template <typename T>
Json dom(const std::optional<T>& v) {
  return v ? dom(*v) : Json(nullptr);
}
template <typename T>
Json dom(const std::vector<T>& v) {
  Json j = Json::array();
  auto& items = j.get_ref<Json::array_t&>();
  items.reserve(v.size());
  for (const auto& x : v) items.push_back(dom(x));
  return j;
}

void text(JsonWriter& w, const std::string& v) { w.string(v); }
void text(JsonWriter& w, double v) { w.number(v); }
void text(JsonWriter& w, int64_t v) { w.integer(v); }
void text(JsonWriter& w, int32_t v) { w.integer(v); }
void text(JsonWriter& w, bool v) { w.boolean(v); }
void text(JsonWriter& w, const Json& v) { w.value(v); }
void text(JsonWriter& w, ShortLocateStatus v) { w.string(to_string(v)); }
void text(JsonWriter& w, const PositionKey& v) { write_json(w, v); }
void text(JsonWriter& w, const OrderLeg& v) { write_json(w, v); }
void text(JsonWriter& w, const ShortLocateQuote& v) { write_json(w, v); }
void text(JsonWriter& w, const std::map<std::string, std::string>& v) {
  w.begin_object();
  for (const auto& [k, s] : v) {
    w.key(k);
    w.string(s);
  }
  w.end_object();
}
template <typename T>
void text(JsonWriter& w, const std::vector<T>& v);
template <typename T>
void text(JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    text(w, *v);
  } else {
    w.null();
  }
}
template <typename T>
void text(JsonWriter& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& x : v) text(w, x);
  w.end_array();
}

class DomObject {
 public:
  DomObject() : json_(Json::object()), members_(static_cast<ObjectBase&>(json_.get_ref<Json::object_t&>())) {
    members_.reserve(32);
  }
  template <typename T>
  void operator()(const char* name, const T& v) {
    members_.emplace_back(name, dom(v));
  }
  Json take() { return std::move(json_); }

 private:
  Json json_;
  ObjectBase& members_;
};

class TextObject {
 public:
  explicit TextObject(JsonWriter& w) : w_(w) {}
  template <typename T>
  void operator()(const char* name, const T& v) {
    w_.plain_key(name);
    text(w_, v);
  }

 private:
  JsonWriter& w_;
};

template <typename F>
void fields(F& f, const Account& v) {
  f("id", v.id);
  f("accountCode", v.account_code);
  f("paperMoney", v.paper_money);
  f("cashType", v.cash_type);
  f("tradeAssetTypes", v.trade_asset_types);
  f("currency", v.currency);
}

template <typename F>
void fields(F& f, const AccountMetrics& v) {
  f("availableFunds", v.available_funds);
  f("openPl", v.open_pl);
  f("equity", v.equity);
  f("initialMargin", v.initial_margin);
  f("maintenanceMargin", v.maintenance_margin);
  f("netLiquidation", v.net_liquidation);
  f("cashWithoutLoan", v.cash_without_loan);
  f("stockBuyingPower", v.stock_buying_power);
  f("settledFunds", v.settled_funds);
  f("dayClosedPl", v.day_closed_pl);
  f("dayNetPl", v.day_net_pl);
  f("dayOpenPl", v.day_open_pl);
}

template <typename F>
void fields(F& f, const PositionKey& v) {
  f("instrumentId", v.instrument_id);
  f("positionCode", v.position_code);
}

template <typename F>
void fields(F& f, const Position& v) {
  f("uid", v.uid);
  f("accountId", v.account_id);
  f("positionKey", v.position_key);
  f("quantity", v.quantity);
  f("cost", v.cost);
  f("costBasis", v.cost_basis);
  f("openCost", v.open_cost);
  f("marginRate", v.margin_rate);
  f("time", v.time);
  f("modifiedTime", v.modified_time);
  f("userLogin", v.user_login);
  f("takeProfit", v.take_profit);
  f("stopLoss", v.stop_loss);
  f("symbol", v.symbol);
}

template <typename F>
void fields(F& f, const OrderLeg& v) {
  f("instrument", v.instrument);
  f("positionEffect", v.position_effect);
  f("price", v.price);
  f("legRatio", v.leg_ratio);
  f("quantity", v.quantity);
  f("filledQuantity", v.filled_quantity);
  f("remainingQuantity", v.remaining_quantity);
  f("averagePrice", v.average_price);
}

// instruments, createdTime, modifiedTime and lastFillTime are input only.
template <typename F>
void fields(F& f, const Order& v) {
  f("account", v.account);
  f("orderId", v.order_id);
  f("orderCode", v.order_code);
  f("version", v.version);
  f("clientOrderId", v.client_order_id);
  f("actionCode", v.action_code);
  f("legCount", v.leg_count);
  f("type", v.order_type);
  f("instrument", v.instrument);
  f("status", v.status);
  f("finalStatus", v.final_status);
  f("side", v.side);
  f("tif", v.tif);
  f("legs", v.legs);
  f("issueTime", v.issue_time);
  f("transactionTime", v.transaction_time);
  f("orderChainId", v.order_chain_id);
  f("quantity", v.quantity);
  f("limitPrice", v.limit_price);
  f("averagePrice", v.average_price);
  f("filledQuantity", v.filled_quantity);
  f("remainingQuantity", v.remaining_quantity);
  f("timeInForce", v.time_in_force);
}

template <typename F>
void fields(F& f, const Instrument& v) {
  f("id", v.id);
  f("symbol", v.symbol);
  f("description", v.description);
  f("type", v.instrument_type);
  f("subtype", v.subtype);
  f("currency", v.currency);
  f("currencyPrecision", v.currency_precision);
  f("precision", v.precision);
  f("pipsSize", v.pips_size);
  f("quantityIncrement", v.quantity_increment);
  f("quantityPrecision", v.quantity_precision);
  f("priceIncrement", v.price_increment);
  f("lotSize", v.lot_size);
  f("multiplier", v.multiplier);
  f("open", v.open);
  f("tradingHours", v.trading_hours);
  f("additionalFields", v.additional_fields);
}

template <typename F>
void fields(F& f, const PriceQuote& v) {
  f("symbol", v.symbol);
  f("bid", v.bid);
  f("ask", v.ask);
  f("last", v.last);
  f("timestamp", v.timestamp);
}

template <typename F>
void fields(F& f, const ShortLocateQuote& v) {
  f("availableQuantity", v.available_quantity);
  f("ratePerShare", v.rate_per_share);
  f("totalCost", v.total_cost);
  f("expiresAt", v.expires_at);
}

template <typename F>
void fields(F& f, const ShortLocateRequest& v) {
  f("id", v.id);
  f("symbol", v.symbol);
  f("requestedQuantity", v.requested_quantity);
  f("destination", v.destination);
  f("status", v.status);
  f("quote", v.quote);
  f("createdAt", v.created_at);
}

template <typename R>
Json build(const R& v) {
  DomObject o;
  fields(o, v);
  return o.take();
}

template <typename R>
void write(JsonWriter& w, const R& v) {
  w.begin_object();
  TextObject o(w);
  fields(o, v);
  w.end_object();
}

}  // namespace

Json to_json(const Account& v) { return build(v); }
Json to_json(const AccountMetrics& v) { return build(v); }
Json to_json(const PositionKey& v) { return build(v); }
Json to_json(const Position& v) { return build(v); }
Json to_json(const OrderLeg& v) { return build(v); }
Json to_json(const Order& v) { return build(v); }
Json to_json(const Instrument& v) { return build(v); }
Json to_json(const PriceQuote& v) { return build(v); }
Json to_json(const ShortLocateQuote& v) { return build(v); }
Json to_json(const ShortLocateRequest& v) { return build(v); }

void write_json(JsonWriter& w, const Account& v) { write(w, v); }
void write_json(JsonWriter& w, const AccountMetrics& v) { write(w, v); }
void write_json(JsonWriter& w, const PositionKey& v) { write(w, v); }
void write_json(JsonWriter& w, const Position& v) { write(w, v); }
void write_json(JsonWriter& w, const OrderLeg& v) { write(w, v); }
void write_json(JsonWriter& w, const Order& v) { write(w, v); }
void write_json(JsonWriter& w, const Instrument& v) { write(w, v); }
void write_json(JsonWriter& w, const PriceQuote& v) { write(w, v); }
void write_json(JsonWriter& w, const ShortLocateQuote& v) { write(w, v); }
void write_json(JsonWriter& w, const ShortLocateRequest& v) { write(w, v); }

// --- decoding -------------------------------------------------------------------
//
// Each reader checks one member's JSON kind and stores it; it answers an
// empty text on success, else what was wrong. Nulls never reach a reader
// (null is absent).

namespace {

std::string as_text(const Json& v, std::optional<std::string>& out) {
  if (!v.is_string()) return "expected text";
  out = v.get<std::string>();
  return {};
}

std::string as_id(const Json& v, std::optional<std::string>& out) {
  out = string_or_number(&v);
  return {};
}

std::string as_number(const Json& v, std::optional<double>& out) {
  if (!v.is_number()) return "expected a number";
  out = v.get<double>();
  return {};
}

std::string as_lenient_number(const Json& v, std::optional<double>& out) {
  out = nan_as_none(&v);
  return {};
}

// Only a number without fraction that fits `Int`: 1.0 and 1e3 are refused.
template <typename Int>
std::string as_integer(const Json& v, std::optional<Int>& out) {
  constexpr const char* kProblem =
      sizeof(Int) == 8 ? "expected an integer (64-bit)" : "expected an integer (32-bit)";
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return kProblem;
    out = static_cast<Int>(u);
    return {};
  }
  if (v.is_number_integer()) {
    auto i = v.get<int64_t>();
    if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) return kProblem;
    out = static_cast<Int>(i);
    return {};
  }
  return kProblem;
}

std::string as_flag(const Json& v, std::optional<bool>& out) {
  if (!v.is_boolean()) return "expected true or false";
  out = v.get<bool>();
  return {};
}

std::string as_value(const Json& v, std::optional<Json>& out) {
  out = v;
  return {};
}

std::string as_text_map(const Json& v, std::optional<std::map<std::string, std::string>>& out) {
  if (!v.is_object()) return "expected an object";
  std::map<std::string, std::string> map;
  for (const auto& [k, s] : v.get_ref<const Json::object_t&>()) {
    if (!s.is_string()) return "member \"" + k + "\": expected text";
    map[k] = s.get<std::string>();  // a repeated key keeps its last value, as a map does
  }
  out = std::move(map);
  return {};
}

template <typename R>
struct Field {
  std::string_view name;
  std::string (*read)(const Json&, R&);
};

template <typename R, size_t N>
Result<R> decode_record(const Json& j, std::string_view type, const Field<R> (&table)[N]) {
  auto fail = [&](std::string_view member, std::string_view problem) {
    std::string text(type);
    if (!member.empty()) text.append(".").append(member);
    return Error::json(text.append(": ").append(problem));
  };
  if (!j.is_object()) return fail({}, "expected an object");
  R record{};
  std::bitset<N> seen;
  for (const auto& [key, value] : j.get_ref<const Json::object_t&>()) {
    size_t i = 0;
    while (i < N && table[i].name != key) ++i;
    if (i == N) continue;  // unknown members are ignored
    if (seen[i]) return fail(key, "member given twice");
    seen[i] = true;
    if (value.is_null()) continue;
    std::string problem = table[i].read(value, record);
    if (!problem.empty()) return fail(key, problem);
  }
  return record;
}

const Field<AccountMetrics> kAccountMetricsFields[] = {
    {"availableFunds", [](const Json& v, AccountMetrics& r) { return as_number(v, r.available_funds); }},
    {"openPl", [](const Json& v, AccountMetrics& r) { return as_number(v, r.open_pl); }},
    {"equity", [](const Json& v, AccountMetrics& r) { return as_number(v, r.equity); }},
    {"initialMargin", [](const Json& v, AccountMetrics& r) { return as_number(v, r.initial_margin); }},
    {"maintenanceMargin", [](const Json& v, AccountMetrics& r) { return as_number(v, r.maintenance_margin); }},
    {"netLiquidation", [](const Json& v, AccountMetrics& r) { return as_number(v, r.net_liquidation); }},
    {"cashWithoutLoan", [](const Json& v, AccountMetrics& r) { return as_number(v, r.cash_without_loan); }},
    {"stockBuyingPower", [](const Json& v, AccountMetrics& r) { return as_number(v, r.stock_buying_power); }},
    {"settledFunds", [](const Json& v, AccountMetrics& r) { return as_number(v, r.settled_funds); }},
    {"dayClosedPl", [](const Json& v, AccountMetrics& r) { return as_number(v, r.day_closed_pl); }},
    {"dayNetPl", [](const Json& v, AccountMetrics& r) { return as_number(v, r.day_net_pl); }},
    {"dayOpenPl", [](const Json& v, AccountMetrics& r) { return as_number(v, r.day_open_pl); }},
};

const Field<PositionKey> kPositionKeyFields[] = {
    {"instrumentId", [](const Json& v, PositionKey& r) { return as_id(v, r.instrument_id); }},
    {"positionCode", [](const Json& v, PositionKey& r) { return as_text(v, r.position_code); }},
};

std::string as_position_key(const Json& v, std::optional<PositionKey>& out) {
  auto key = decode_record(v, "PositionKey", kPositionKeyFields);
  if (!key) return key.error().text();
  out = std::move(key).value();
  return {};
}

const Field<Position> kPositionFields[] = {
    {"uid", [](const Json& v, Position& r) { return as_text(v, r.uid); }},
    {"accountId", [](const Json& v, Position& r) { return as_text(v, r.account_id); }},
    {"positionKey", [](const Json& v, Position& r) { return as_position_key(v, r.position_key); }},
    {"quantity", [](const Json& v, Position& r) { return as_number(v, r.quantity); }},
    {"cost", [](const Json& v, Position& r) { return as_number(v, r.cost); }},
    {"costBasis", [](const Json& v, Position& r) { return as_number(v, r.cost_basis); }},
    {"openCost", [](const Json& v, Position& r) { return as_number(v, r.open_cost); }},
    {"marginRate", [](const Json& v, Position& r) { return as_number(v, r.margin_rate); }},
    {"time", [](const Json& v, Position& r) { return as_integer(v, r.time); }},
    {"modifiedTime", [](const Json& v, Position& r) { return as_integer(v, r.modified_time); }},
    {"userLogin", [](const Json& v, Position& r) { return as_text(v, r.user_login); }},
    {"takeProfit", [](const Json& v, Position& r) { return as_value(v, r.take_profit); }},
    {"stopLoss", [](const Json& v, Position& r) { return as_value(v, r.stop_loss); }},
    {"symbol", [](const Json& v, Position& r) { return as_text(v, r.symbol); }},
};

const Field<OrderLeg> kOrderLegFields[] = {
    {"instrument", [](const Json& v, OrderLeg& r) { return as_text(v, r.instrument); }},
    {"positionEffect", [](const Json& v, OrderLeg& r) { return as_text(v, r.position_effect); }},
    {"price", [](const Json& v, OrderLeg& r) { return as_lenient_number(v, r.price); }},
    {"legRatio", [](const Json& v, OrderLeg& r) { return as_lenient_number(v, r.leg_ratio); }},
    {"quantity", [](const Json& v, OrderLeg& r) { return as_lenient_number(v, r.quantity); }},
    {"filledQuantity", [](const Json& v, OrderLeg& r) { return as_lenient_number(v, r.filled_quantity); }},
    {"remainingQuantity", [](const Json& v, OrderLeg& r) { return as_lenient_number(v, r.remaining_quantity); }},
    {"averagePrice", [](const Json& v, OrderLeg& r) { return as_lenient_number(v, r.average_price); }},
};

std::string as_legs(const Json& v, std::optional<std::vector<OrderLeg>>& out) {
  if (!v.is_array()) return "expected a list";
  std::vector<OrderLeg> legs;
  legs.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    auto leg = decode_record(v[i], "OrderLeg", kOrderLegFields);
    if (!leg) return "element " + std::to_string(i) + ": " + leg.error().text();
    legs.push_back(std::move(leg).value());
  }
  out = std::move(legs);
  return {};
}

const Field<Order> kOrderFields[] = {
    {"account", [](const Json& v, Order& r) { return as_text(v, r.account); }},
    {"orderId", [](const Json& v, Order& r) { return as_id(v, r.order_id); }},
    {"orderCode", [](const Json& v, Order& r) { return as_text(v, r.order_code); }},
    {"version", [](const Json& v, Order& r) { return as_integer(v, r.version); }},
    {"clientOrderId", [](const Json& v, Order& r) { return as_text(v, r.client_order_id); }},
    {"actionCode", [](const Json& v, Order& r) { return as_text(v, r.action_code); }},
    {"legCount", [](const Json& v, Order& r) { return as_integer(v, r.leg_count); }},
    {"type", [](const Json& v, Order& r) { return as_text(v, r.order_type); }},
    {"instrument", [](const Json& v, Order& r) { return as_text(v, r.instrument); }},
    {"status", [](const Json& v, Order& r) { return as_text(v, r.status); }},
    {"finalStatus", [](const Json& v, Order& r) { return as_flag(v, r.final_status); }},
    {"side", [](const Json& v, Order& r) { return as_text(v, r.side); }},
    {"tif", [](const Json& v, Order& r) { return as_text(v, r.tif); }},
    {"legs", [](const Json& v, Order& r) { return as_legs(v, r.legs); }},
    {"issueTime", [](const Json& v, Order& r) { return as_text(v, r.issue_time); }},
    {"transactionTime", [](const Json& v, Order& r) { return as_text(v, r.transaction_time); }},
    {"orderChainId", [](const Json& v, Order& r) { return as_id(v, r.order_chain_id); }},
    {"quantity", [](const Json& v, Order& r) { return as_lenient_number(v, r.quantity); }},
    {"limitPrice", [](const Json& v, Order& r) { return as_lenient_number(v, r.limit_price); }},
    {"averagePrice", [](const Json& v, Order& r) { return as_lenient_number(v, r.average_price); }},
    {"filledQuantity", [](const Json& v, Order& r) { return as_lenient_number(v, r.filled_quantity); }},
    {"remainingQuantity", [](const Json& v, Order& r) { return as_lenient_number(v, r.remaining_quantity); }},
    {"timeInForce", [](const Json& v, Order& r) { return as_text(v, r.time_in_force); }},
    {"instruments", [](const Json& v, Order& r) { return as_value(v, r.instruments); }},
    {"createdTime", [](const Json& v, Order& r) { return as_integer(v, r.created_time); }},
    {"modifiedTime", [](const Json& v, Order& r) { return as_integer(v, r.modified_time); }},
    {"lastFillTime", [](const Json& v, Order& r) { return as_integer(v, r.last_fill_time); }},
};

const Field<Instrument> kInstrumentFields[] = {
    {"id", [](const Json& v, Instrument& r) { return as_id(v, r.id); }},
    {"symbol", [](const Json& v, Instrument& r) { return as_text(v, r.symbol); }},
    {"description", [](const Json& v, Instrument& r) { return as_text(v, r.description); }},
    {"type", [](const Json& v, Instrument& r) { return as_text(v, r.instrument_type); }},
    {"subtype", [](const Json& v, Instrument& r) { return as_text(v, r.subtype); }},
    {"currency", [](const Json& v, Instrument& r) { return as_text(v, r.currency); }},
    {"currencyPrecision", [](const Json& v, Instrument& r) { return as_integer(v, r.currency_precision); }},
    {"precision", [](const Json& v, Instrument& r) { return as_integer(v, r.precision); }},
    {"pipsSize", [](const Json& v, Instrument& r) { return as_number(v, r.pips_size); }},
    {"quantityIncrement", [](const Json& v, Instrument& r) { return as_number(v, r.quantity_increment); }},
    {"quantityPrecision", [](const Json& v, Instrument& r) { return as_integer(v, r.quantity_precision); }},
    {"priceIncrement", [](const Json& v, Instrument& r) { return as_number(v, r.price_increment); }},
    {"lotSize", [](const Json& v, Instrument& r) { return as_number(v, r.lot_size); }},
    {"multiplier", [](const Json& v, Instrument& r) { return as_number(v, r.multiplier); }},
    {"open", [](const Json& v, Instrument& r) { return as_flag(v, r.open); }},
    {"tradingHours", [](const Json& v, Instrument& r) { return as_text(v, r.trading_hours); }},
    {"additionalFields", [](const Json& v, Instrument& r) { return as_text_map(v, r.additional_fields); }},
};

}  // namespace

Result<AccountMetrics> decode_account_metrics(const Json& j) {
  return decode_record(j, "AccountMetrics", kAccountMetricsFields);
}
Result<PositionKey> decode_position_key(const Json& j) { return decode_record(j, "PositionKey", kPositionKeyFields); }
Result<Position> decode_position(const Json& j) { return decode_record(j, "Position", kPositionFields); }
Result<OrderLeg> decode_order_leg(const Json& j) { return decode_record(j, "OrderLeg", kOrderLegFields); }
Result<Order> decode_order(const Json& j) { return decode_record(j, "Order", kOrderFields); }
Result<Instrument> decode_instrument(const Json& j) { return decode_record(j, "Instrument", kInstrumentFields); }

// --- debug rendering --------------------------------------------------------------

std::string debug_string(const Account& v) {
  return DebugStruct("Account")
      .field("id", v.id)
      .field("account_code", v.account_code)
      .field("paper_money", v.paper_money)
      .field("cash_type", v.cash_type)
      .field("trade_asset_types", v.trade_asset_types)
      .field("currency", v.currency)
      .finish();
}

std::string debug_string(const AccountMetrics& v) {
  return DebugStruct("AccountMetrics")
      .field("available_funds", v.available_funds)
      .field("open_pl", v.open_pl)
      .field("equity", v.equity)
      .field("initial_margin", v.initial_margin)
      .field("maintenance_margin", v.maintenance_margin)
      .field("net_liquidation", v.net_liquidation)
      .field("cash_without_loan", v.cash_without_loan)
      .field("stock_buying_power", v.stock_buying_power)
      .field("settled_funds", v.settled_funds)
      .field("day_closed_pl", v.day_closed_pl)
      .field("day_net_pl", v.day_net_pl)
      .field("day_open_pl", v.day_open_pl)
      .finish();
}

std::string debug_string(const PositionKey& v) {
  return DebugStruct("PositionKey")
      .field("instrument_id", v.instrument_id)
      .field("position_code", v.position_code)
      .finish();
}

std::string debug_string(const Position& v) {
  return DebugStruct("Position")
      .field("uid", v.uid)
      .field("account_id", v.account_id)
      .field("position_key", v.position_key)
      .field("quantity", v.quantity)
      .field("cost", v.cost)
      .field("cost_basis", v.cost_basis)
      .field("open_cost", v.open_cost)
      .field("margin_rate", v.margin_rate)
      .field("time", v.time)
      .field("modified_time", v.modified_time)
      .field("user_login", v.user_login)
      .field("take_profit", v.take_profit)
      .field("stop_loss", v.stop_loss)
      .field("symbol", v.symbol)
      .finish();
}

std::string debug_string(const OrderLeg& v) {
  return DebugStruct("OrderLeg")
      .field("instrument", v.instrument)
      .field("position_effect", v.position_effect)
      .field("price", v.price)
      .field("leg_ratio", v.leg_ratio)
      .field("quantity", v.quantity)
      .field("filled_quantity", v.filled_quantity)
      .field("remaining_quantity", v.remaining_quantity)
      .field("average_price", v.average_price)
      .finish();
}

std::string debug_string(const Order& v) {
  return DebugStruct("Order")
      .field("account", v.account)
      .field("order_id", v.order_id)
      .field("order_code", v.order_code)
      .field("version", v.version)
      .field("client_order_id", v.client_order_id)
      .field("action_code", v.action_code)
      .field("leg_count", v.leg_count)
      .field("order_type", v.order_type)
      .field("instrument", v.instrument)
      .field("status", v.status)
      .field("final_status", v.final_status)
      .field("side", v.side)
      .field("tif", v.tif)
      .field("legs", v.legs)
      .field("issue_time", v.issue_time)
      .field("transaction_time", v.transaction_time)
      .field("order_chain_id", v.order_chain_id)
      .field("quantity", v.quantity)
      .field("limit_price", v.limit_price)
      .field("average_price", v.average_price)
      .field("filled_quantity", v.filled_quantity)
      .field("remaining_quantity", v.remaining_quantity)
      .field("time_in_force", v.time_in_force)
      .field("instruments", v.instruments)
      .field("created_time", v.created_time)
      .field("modified_time", v.modified_time)
      .field("last_fill_time", v.last_fill_time)
      .finish();
}

std::string debug_string(const Instrument& v) {
  return DebugStruct("Instrument")
      .field("id", v.id)
      .field("symbol", v.symbol)
      .field("description", v.description)
      .field("instrument_type", v.instrument_type)
      .field("subtype", v.subtype)
      .field("currency", v.currency)
      .field("currency_precision", v.currency_precision)
      .field("precision", v.precision)
      .field("pips_size", v.pips_size)
      .field("quantity_increment", v.quantity_increment)
      .field("quantity_precision", v.quantity_precision)
      .field("price_increment", v.price_increment)
      .field("lot_size", v.lot_size)
      .field("multiplier", v.multiplier)
      .field("open", v.open)
      .field("trading_hours", v.trading_hours)
      .field("additional_fields", v.additional_fields)
      .finish();
}

std::string debug_string(const PriceQuote& v) {
  return DebugStruct("PriceQuote")
      .field("symbol", v.symbol)
      .field("bid", v.bid)
      .field("ask", v.ask)
      .field("last", v.last)
      .field("timestamp", v.timestamp)
      .finish();
}

std::string debug_string(const SymbolSuggest& v) {
  return DebugStruct("SymbolSuggest")
      .field("id", v.id)
      .field("symbol", v.symbol)
      .field("description", v.description)
      .field("instrument_type", v.instrument_type)
      .finish();
}

std::string debug_string(const ShortLocateQuote& v) {
  return DebugStruct("ShortLocateQuote")
      .field("available_quantity", v.available_quantity)
      .field("rate_per_share", v.rate_per_share)
      .field("total_cost", v.total_cost)
      .field("expires_at", v.expires_at)
      .finish();
}

std::string debug_string(const ShortLocateRequest& v) {
  return DebugStruct("ShortLocateRequest")
      .field("id", v.id)
      .field("symbol", v.symbol)
      .field("requested_quantity", v.requested_quantity)
      .field("destination", v.destination)
      .raw_field("status", debug_name(v.status))
      .field("quote", v.quote)
      .field("created_at", v.created_at)
      .finish();
}

}  // namespace orvane
