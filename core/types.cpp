/*
 * Converts the trading records to and from JSON and renders them as debug text. Each record has
 * one fields() list, and a small visitor object is passed over it: one visitor builds a JSON
 * value, one writes text, one reads a single incoming member and one collects debug output.
 * Decoding walks an object's members and runs the list once for each, while encoding runs it once
 * per record. Nested records come back through the same public functions or decode_record(), so
 * the rules are the same at each depth.
 */
#include "core/types.h"

#include <bitset>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "core/base/ascii_case.h"
#include "core/base/debug_format.h"

namespace orvane {

// These upper-case names are the JSON form. The return after the switch answers for a value
// outside the enumerators.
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

// The spelling used in logs and debug text; JSON uses to_string().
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

// A true flag settles it. A false or missing flag does not mean the order is open: the status text
// then decides, in any letter case, so "filled" with a false flag is final. A missing status is
// not.
bool is_final(const Order& order) {
  if (order.final_status.value_or(false)) return true;
  std::string status = ascii_upper(order.status.value_or(""));
  return status == "FILLED" || status == "COMPLETED" || status == "CANCELLED" || status == "CANCELED" ||
         status == "REJECTED" || status == "EXPIRED";
}

// --- shared conversion rules ---------------------------------------------------

std::optional<std::string> string_or_number(const Json* value) {
  // Text passes unchanged and any other kind becomes its JSON text, so the number 42 and the text
  // "42" give the same id. A null pointer and a JSON null both mean absent.
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  return dump_json(*value);
}

// JSON has no NaN literal, so a sender may put text such as "NaN" in a number's place. Anything
// that is not a number reads as absent, not as an error.
std::optional<double> nan_as_none(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// JSON cannot express infinity or NaN either, so they go out as null, like a missing value.
Json optional_number_json(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

// Works in whole seconds, so milliseconds are dropped: 1500 gives 1970-01-01T00:00:01Z. A date
// outside the years 0 to 9999 gives an empty string, which callers must expect.
std::string epoch_ms_to_iso(int64_t ms) {
  // Floor division, so that -1 ms lies in the second before the epoch.
  int64_t secs = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
  // Floored like the seconds, which keeps rem within 0 to 86399. For -1 ms, secs is -1, days is -1
  // and rem is 86399: 1969-12-31T23:59:59Z.
  int64_t days = secs / 86400 - (secs % 86400 < 0 ? 1 : 0);
  int64_t rem = secs - days * 86400;

  // Days to civil date (proleptic Gregorian), after Howard Hinnant's
  // days_from_civil inverse; exact for the whole int64 second range here.
  int64_t z = days + 719468;
  // An era is 400 years, or 146097 days. The 146096 taken off a negative z makes the truncating
  // division round down. Day 0 has z 719468, hence era 4 and doe 135080.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // The year within the era, 0 to 399, with the leap days taken out before dividing by 365. For
  // doe 135080 this is (135080 - 92 + 3 - 0) / 365 = 369.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // The day within a year that starts on 1 March, which puts the leap day last. In the example,
  // 135080 - 134774 = 306.
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so 306 gives 10, which is January, and the next line gives day
  // 1.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February end the March-based year but belong to the next calendar year: 369 + 4 *
  // 400 + 1 = 1970.
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // The format has exactly four year digits. This check also keeps the year in range for the cast
  // to int below.
  if (year < 0 || year > 9999) return {};

  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day), static_cast<int>(rem / 3600),
                static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
  return buf;
}

// --- the records' fields ----------------------------------------------------------
//
// Each record lists its members once: JSON name, debug name, the member and
// its reader. The DOM encoder, the text writer, the decoder and the debug
// rendering all walk that list, so adding a member is one line and the
// four forms cannot drift apart. `f.input(...)` marks a member that is read
// from the platform but never written to the page. A reader checks one
// member's JSON kind and stores it; it answers a Status whose error text
// says what was wrong. Nulls never reach a reader (null is absent).

namespace {

// Strict: another kind is an error that makes decode_record() refuse the whole record. `out` is
// set only on success.
Status as_text(const Json& v, std::optional<std::string>& out) {
  if (!v.is_string()) return Error::json("expected text");
  out = v.get<std::string>();
  return {};
}

// Cannot fail, since each JSON kind has a text form. Ids may come as numbers or as text and are
// kept as text.
Status as_id(const Json& v, std::optional<std::string>& out) {
  out = string_or_number(&v);
  return {};
}

Status as_number(const Json& v, std::optional<double>& out) {
  if (!v.is_number()) return Error::json("expected a number");
  out = v.get<double>();
  return {};
}

// The reader for order and leg figures: a value that is not a number leaves the member empty, so
// the rest of the order is kept. as_number would refuse the record.
Status as_lenient_number(const Json& v, std::optional<double>& out) {
  out = nan_as_none(&v);
  return {};
}

// Only a number without fraction that fits `Int`: 1.0 and 1e3 are refused.
template <typename Int>
Status as_integer(const Json& v, std::optional<Int>& out) {
  auto i = json_integer<Int>(v);
  // The size of Int tells the two instances apart; the text names the width that was expected.
  if (!i) return Error::json(sizeof(Int) == 8 ? "expected an integer (64-bit)" : "expected an integer (32-bit)");
  out = *i;
  return {};
}
// The bare template name stands for no single function and could not be passed to a visitor as a
// reader, so each width gets a constant.
constexpr auto as_int64 = as_integer<int64_t>;
constexpr auto as_int32 = as_integer<int32_t>;

Status as_flag(const Json& v, std::optional<bool>& out) {
  if (!v.is_boolean()) return Error::json("expected true or false");
  out = v.get<bool>();
  return {};
}

// Takes any kind as it is, for members whose shape is not checked here.
Status as_value(const Json& v, std::optional<Json>& out) {
  out = v;
  return {};
}

Status as_text_map(const Json& v, std::optional<std::map<std::string, std::string>>& out) {
  if (!v.is_object()) return Error::json("expected an object");
  std::map<std::string, std::string> map;
  for (const auto& [k, s] : v.get_ref<const Json::object_t&>()) {
    // A null is refused here too. Nulls are filtered for a record's own members, not for the
    // entries inside this map.
    if (!s.is_string()) return Error::json("member \"" + k + "\": expected text");
    map[k] = s.get<std::string>();  // a repeated key keeps its last value, as a map does
  }
  // Set after the loop, so a bad entry leaves `out` untouched.
  out = std::move(map);
  return {};
}

// Declared ahead because the field lists name these two readers, while their bodies need
// decode_record() and so the lists themselves.
Status as_position_key(const Json& v, std::optional<PositionKey>& out);
Status as_legs(const Json& v, std::optional<std::vector<OrderLeg>>& out);

// The reader of a record that has no input form.
struct NotRead {};
// Has no call operator, so running the decoder over a list that uses it does not compile.
constexpr NotRead not_read;

// R is the record type, const when encoding or rendering and plain when decoding; the requires
// clause picks the list for either. F is the visitor. The order of the calls is the order of the
// members in the output.
template <typename F, typename R>
void fields(F& f, R& v) requires std::is_same_v<std::remove_const_t<R>, Account> {
  f("id", "id", v.id, not_read);
  f("accountCode", "account_code", v.account_code, not_read);
  f("paperMoney", "paper_money", v.paper_money, not_read);
  f("cashType", "cash_type", v.cash_type, not_read);
  f("tradeAssetTypes", "trade_asset_types", v.trade_asset_types, not_read);
  f("currency", "currency", v.currency, not_read);
}

// All readers here are strict, so one figure of the wrong kind fails the whole record. A null or
// missing figure just stays empty.
template <typename F, typename R>
void fields(F& f, R& v) requires std::is_same_v<std::remove_const_t<R>, AccountMetrics> {
  f("availableFunds", "available_funds", v.available_funds, as_number);
  f("openPl", "open_pl", v.open_pl, as_number);
  f("equity", "equity", v.equity, as_number);
  f("initialMargin", "initial_margin", v.initial_margin, as_number);
  f("maintenanceMargin", "maintenance_margin", v.maintenance_margin, as_number);
  f("netLiquidation", "net_liquidation", v.net_liquidation, as_number);
  f("cashWithoutLoan", "cash_without_loan", v.cash_without_loan, as_number);
  f("stockBuyingPower", "stock_buying_power", v.stock_buying_power, as_number);
  f("settledFunds", "settled_funds", v.settled_funds, as_number);
  f("dayClosedPl", "day_closed_pl", v.day_closed_pl, as_number);
  f("dayNetPl", "day_net_pl", v.day_net_pl, as_number);
  f("dayOpenPl", "day_open_pl", v.day_open_pl, as_number);
}

// The instrument id uses the same reader as Instrument's id, so that a number on one side and text
// on the other still match when positions look up their symbol.
template <typename F, typename R>
void fields(F& f, R& v) requires std::is_same_v<std::remove_const_t<R>, PositionKey> {
  f("instrumentId", "instrument_id", v.instrument_id, as_id);
  f("positionCode", "position_code", v.position_code, as_text);
}

// takeProfit and stopLoss are held as raw JSON and go back out unchanged. The two times must be
// integers; the amounts may have a fraction.
template <typename F, typename R>
void fields(F& f, R& v) requires std::is_same_v<std::remove_const_t<R>, Position> {
  f("uid", "uid", v.uid, as_text);
  f("accountId", "account_id", v.account_id, as_text);
  f("positionKey", "position_key", v.position_key, as_position_key);
  f("quantity", "quantity", v.quantity, as_number);
  f("cost", "cost", v.cost, as_number);
  f("costBasis", "cost_basis", v.cost_basis, as_number);
  f("openCost", "open_cost", v.open_cost, as_number);
  f("marginRate", "margin_rate", v.margin_rate, as_number);
  f("time", "time", v.time, as_int64);
  f("modifiedTime", "modified_time", v.modified_time, as_int64);
  f("userLogin", "user_login", v.user_login, as_text);
  f("takeProfit", "take_profit", v.take_profit, as_value);
  f("stopLoss", "stop_loss", v.stop_loss, as_value);
  f("symbol", "symbol", v.symbol, as_text);
}

// Figures are lenient, but the two texts are strict: a leg whose instrument is a number makes the
// whole order fail.
template <typename F, typename R>
void fields(F& f, R& v) requires std::is_same_v<std::remove_const_t<R>, OrderLeg> {
  f("instrument", "instrument", v.instrument, as_text);
  f("positionEffect", "position_effect", v.position_effect, as_text);
  f("price", "price", v.price, as_lenient_number);
  f("legRatio", "leg_ratio", v.leg_ratio, as_lenient_number);
  f("quantity", "quantity", v.quantity, as_lenient_number);
  f("filledQuantity", "filled_quantity", v.filled_quantity, as_lenient_number);
  f("remainingQuantity", "remaining_quantity", v.remaining_quantity, as_lenient_number);
  f("averagePrice", "average_price", v.average_price, as_lenient_number);
}

// The four `input` members at the end are decoded and show up in debug text but are never written,
// so they also play no part in comparing order versions. The JSON name "type" maps to order_type.
// A longer list has to stay within the 32 bits decode_record() uses to spot repeated members.
template <typename F, typename R>
void fields(F& f, R& v) requires std::is_same_v<std::remove_const_t<R>, Order> {
  f("account", "account", v.account, as_text);
  f("orderId", "order_id", v.order_id, as_id);
  f("orderCode", "order_code", v.order_code, as_text);
  f("version", "version", v.version, as_int64);
  f("clientOrderId", "client_order_id", v.client_order_id, as_text);
  f("actionCode", "action_code", v.action_code, as_text);
  f("legCount", "leg_count", v.leg_count, as_int64);
  f("type", "order_type", v.order_type, as_text);
  f("instrument", "instrument", v.instrument, as_text);
  f("status", "status", v.status, as_text);
  f("finalStatus", "final_status", v.final_status, as_flag);
  f("side", "side", v.side, as_text);
  f("tif", "tif", v.tif, as_text);
  f("legs", "legs", v.legs, as_legs);
  f("issueTime", "issue_time", v.issue_time, as_text);
  f("transactionTime", "transaction_time", v.transaction_time, as_text);
  f("orderChainId", "order_chain_id", v.order_chain_id, as_id);
  f("quantity", "quantity", v.quantity, as_lenient_number);
  f("limitPrice", "limit_price", v.limit_price, as_lenient_number);
  f("averagePrice", "average_price", v.average_price, as_lenient_number);
  f("filledQuantity", "filled_quantity", v.filled_quantity, as_lenient_number);
  f("remainingQuantity", "remaining_quantity", v.remaining_quantity, as_lenient_number);
  f("timeInForce", "time_in_force", v.time_in_force, as_text);
  f("rejectReason", "reject_reason", v.reject_reason, as_text);
  f("parentId", "parent_id", v.parent_id, as_id);
  f("stopPrice", "stop_price", v.stop_price, as_lenient_number);
  f.input("instruments", "instruments", v.instruments, as_value);
  f.input("createdTime", "created_time", v.created_time, as_int64);
  f.input("modifiedTime", "modified_time", v.modified_time, as_int64);
  f.input("lastFillTime", "last_fill_time", v.last_fill_time, as_int64);
}

// The precisions must be whole numbers that fit 32 bits, while sizes and increments may be
// fractions. additionalFields accepts text values only.
template <typename F, typename R>
void fields(F& f, R& v) requires std::is_same_v<std::remove_const_t<R>, Instrument> {
  f("id", "id", v.id, as_id);
  f("symbol", "symbol", v.symbol, as_text);
  f("description", "description", v.description, as_text);
  f("type", "instrument_type", v.instrument_type, as_text);
  f("subtype", "subtype", v.subtype, as_text);
  f("currency", "currency", v.currency, as_text);
  f("currencyPrecision", "currency_precision", v.currency_precision, as_int32);
  f("precision", "precision", v.precision, as_int32);
  f("pipsSize", "pips_size", v.pips_size, as_number);
  f("quantityIncrement", "quantity_increment", v.quantity_increment, as_number);
  f("quantityPrecision", "quantity_precision", v.quantity_precision, as_int32);
  f("priceIncrement", "price_increment", v.price_increment, as_number);
  f("lotSize", "lot_size", v.lot_size, as_number);
  f("multiplier", "multiplier", v.multiplier, as_number);
  f("open", "open", v.open, as_flag);
  f("tradingHours", "trading_hours", v.trading_hours, as_text);
  f("additionalFields", "additional_fields", v.additional_fields, as_text_map);
}

// Encoded and rendered, never decoded here: quotes reach the state already as structs.
template <typename F, typename R>
void fields(F& f, R& v) requires std::is_same_v<std::remove_const_t<R>, PriceQuote> {
  f("symbol", "symbol", v.symbol, not_read);
  f("bid", "bid", v.bid, not_read);
  f("ask", "ask", v.ask, not_read);
  f("last", "last", v.last, not_read);
  f("timestamp", "timestamp", v.timestamp, not_read);
  f("delayed", "delayed", v.delayed, not_read);
}

template <typename F, typename R>
void fields(F& f, R& v) requires std::is_same_v<std::remove_const_t<R>, ShortLocateQuote> {
  f("availableQuantity", "available_quantity", v.available_quantity, not_read);
  f("ratePerShare", "rate_per_share", v.rate_per_share, not_read);
  f("totalCost", "total_cost", v.total_cost, not_read);
  f("expiresAt", "expires_at", v.expires_at, not_read);
}

// The status is an enum, so JSON gets its to_string() name and debug text its debug_name().
template <typename F, typename R>
void fields(F& f, R& v) requires std::is_same_v<std::remove_const_t<R>, ShortLocateRequest> {
  f("id", "id", v.id, not_read);
  f("symbol", "symbol", v.symbol, not_read);
  f("requestedQuantity", "requested_quantity", v.requested_quantity, not_read);
  f("destination", "destination", v.destination, not_read);
  f("status", "status", v.status, not_read);
  f("quote", "quote", v.quote, not_read);
  f("createdAt", "created_at", v.created_at, not_read);
}

// --- encoding -------------------------------------------------------------------

using ObjectBase = std::vector<std::pair<const std::string, Json>>;

// One overload per member type, chosen by the type in the field list. A new member type needs an
// overload here and a matching one among the text() functions.
Json dom(const std::string& v) { return v; }
// Turns NaN and infinity into null through optional_number_json().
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
  // Appends straight to the underlying vector, which does not look for an equal key. That is
  // enough here because a std::map holds each key once.
  auto& members = static_cast<ObjectBase&>(j.get_ref<Json::object_t&>());
  for (const auto& [k, s] : v) members.emplace_back(k, s);
  return j;
}
// Declared ahead so that the optional overload below finds it for members such as an order's legs.
template <typename T>
Json dom(const std::vector<T>& v);
// An absent member is written as null, not left out, so the page finds the same member names in
// each record of a type.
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

// The streaming counterpart of dom(), with the same set of types; both forms of a record should
// say the same.
void text(JsonWriter& w, const std::string& v) { w.string(v); }
void text(JsonWriter& w, double v) { w.number(v); }
void text(JsonWriter& w, int64_t v) { w.integer(v); }
void text(JsonWriter& w, int32_t v) { w.integer(v); }
void text(JsonWriter& w, bool v) { w.boolean(v); }
void text(JsonWriter& w, const Json& v) { w.value(v); }
void text(JsonWriter& w, ShortLocateStatus v) { w.string(to_string(v)); }
// Nested records go back through write_json(), which runs their own field list on the same writer.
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
// Declared ahead for the optional overload, as with dom().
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

// Output members only; input-only ones are skipped.
class DomObject {
 public:
  // members_ refers to the object inside json_, so appending to it fills json_ directly. A copied
  // or moved DomObject would still refer to the old one.
  DomObject() : json_(Json::object()), members_(static_cast<ObjectBase&>(json_.get_ref<Json::object_t&>())) {
    // More than the longest list writes (Order, 26 members), so the vector does not grow while a
    // record is built.
    members_.reserve(32);
  }
  template <typename T, typename Read>
  void operator()(const char* name, const char*, const T& v, Read) {
    // Appends without a check for repeats, so the names within one field list must differ.
    members_.emplace_back(name, dom(v));
  }
  template <typename T, typename Read>
  void input(const char*, const char*, const T&, Read) {}
  // Moves the value out; the object must not be used afterwards.
  Json take() { return std::move(json_); }

 private:
  // Has to stay declared before members_, because members are initialised in this order and the
  // reference needs the object to exist.
  Json json_;
  ObjectBase& members_;
};

// Writes names and values only; the braces around them come from write(). Skips the same
// input-only members as DomObject, which keeps the two forms alike.
class TextObject {
 public:
  explicit TextObject(JsonWriter& w) : w_(w) {}
  template <typename T, typename Read>
  void operator()(const char* name, const char*, const T& v, Read) {
    w_.plain_key(name);
    text(w_, v);
  }
  template <typename T, typename Read>
  void input(const char*, const char*, const T&, Read) {}

 private:
  JsonWriter& w_;
};

// The record is const here, so the visitor sees const members, and the readers in the list go
// unused.
template <typename R>
Json build(const R& v) {
  DomObject o;
  fields(o, v);
  return o.take();
}

// The writer must be at a place where a value may stand, such as after a key or inside an array.
// This adds exactly one object.
template <typename R>
void write(JsonWriter& w, const R& v) {
  w.begin_object();
  TextObject o(w);
  fields(o, v);
  w.end_object();
}

// --- decoding -------------------------------------------------------------------

// Reads the one member named `key` (its position in the list is `index`).
class MemberReader {
 public:
  // Keeps a view of the key and a reference to the value, so both must outlive the reader.
  // decode_record() makes a new one for each incoming member.
  MemberReader(std::string_view key, const Json& value) : key_(key), value_(value) {}

  template <typename T, typename Read>
  void operator()(const char* name, const char*, T& member, Read read) {
    // The list cannot be stopped midway, so calls after the match do nothing. index_ counts the
    // misses before it: for "positionCode" in PositionKey, instrumentId misses once and the index
    // is 1.
    if (found_ || key_ != name) {
      if (!found_) ++index_;
      return;
    }
    found_ = true;
    // A null leaves the member at its default but still counts as found, so a null and a value
    // under the same name are a repeat.
    if (!value_.is_null()) problem_ = read(value_, member);
  }
  // Input-only members are decoded exactly like the others.
  template <typename T, typename Read>
  void input(const char* name, const char* debug, T& member, Read read) {
    (*this)(name, debug, member, read);
  }

  bool found() const { return found_; }
  // Means something only when found() is true; otherwise it is the length of the list.
  size_t index() const { return index_; }
  const Status& problem() const { return problem_; }

 private:
  std::string_view key_;
  const Json& value_;
  bool found_ = false;
  size_t index_ = 0;
  // Starts as success, and stays so for a null or for a key that matches nothing.
  Status problem_;
};

// Builds a record from an object in any member order. No member is required: one that is missing
// keeps its default. The first problem ends the work, and no partly filled record is returned.
template <typename R>
Result<R> decode_record(const Json& j, std::string_view type) {
  // Names the place before the problem, as in "Position.quantity: expected a number". An empty
  // member name gives just the type, as in "Position: expected an object".
  auto fail = [&](std::string_view member, std::string_view problem) {
    std::string text(type);
    if (!member.empty()) text.append(".").append(member);
    return Error::json(text.append(": ").append(problem));
  };
  if (!j.is_object()) return fail({}, "expected an object");
  R record{};
  std::bitset<32> seen;  // by position in the list; the longest (Order) has 30
  for (const auto& [key, value] : j.get_ref<const Json::object_t&>()) {
    MemberReader reader(key, value);
    fields(reader, record);
    if (!reader.found()) continue;  // unknown members are ignored
    // The object can hold the same name more than once, and that is refused instead of letting one
    // value win. The second value has been read into the record by now, but the record is
    // discarded with the error.
    if (seen[reader.index()]) return fail(key, "member given twice");
    seen[reader.index()] = true;
    // A status that tests false carries an error. Its text names only the problem; type and member
    // are added here.
    if (!reader.problem()) return fail(key, reader.problem().error().text());
  }
  return record;
}

// Passes the inner error on as it is; the decoder of the enclosing record then puts its own type
// and member in front.
Status as_position_key(const Json& v, std::optional<PositionKey>& out) {
  auto key = decode_record<PositionKey>(v, "PositionKey");
  if (!key) return key.error();
  out = std::move(key).value();
  return {};
}

Status as_legs(const Json& v, std::optional<std::vector<OrderLeg>>& out) {
  if (!v.is_array()) return Error::json("expected a list");
  std::vector<OrderLeg> legs;
  legs.reserve(v.size());
  // One bad leg refuses the whole list. The message gives its index, counted from 0, and a null
  // element is refused as well because it is not an object.
  for (size_t i = 0; i < v.size(); ++i) {
    auto leg = decode_record<OrderLeg>(v[i], "OrderLeg");
    if (!leg) return Error::json("element " + std::to_string(i) + ": " + leg.error().text());
    legs.push_back(std::move(leg).value());
  }
  out = std::move(legs);
  return {};
}

// --- debug rendering --------------------------------------------------------------

void debug_field(DebugStruct& d, const char* name, ShortLocateStatus v) { d.raw_field(name, debug_name(v)); }
// Covers the remaining types. For a ShortLocateStatus the plain function above is preferred over
// this template.
template <typename T>
void debug_field(DebugStruct& d, const char* name, const T& v) {
  d.field(name, v);
}

// Every member, input-only ones included, under its debug name.
class DebugFields {
 public:
  explicit DebugFields(const char* type) : d_(type) {}
  template <typename T, typename Read>
  void operator()(const char*, const char* debug, const T& v, Read) {
    debug_field(d_, debug, v);
  }
  // Shown like any other member, so logs include what the page does not get.
  template <typename T, typename Read>
  void input(const char* name, const char* debug, const T& v, Read read) {
    (*this)(name, debug, v, read);
  }
  std::string finish() { return d_.finish(); }

 private:
  DebugStruct d_;
};

// `type` only heads the output; the members come from the field list.
template <typename R>
std::string render(const R& v, const char* type) {
  DebugFields d(type);
  fields(d, v);
  return d.finish();
}

}  // namespace

// The entry points for other files and for nested members: dom() calls them for a position key, a
// leg or a quote, and each finds its list by the record's type.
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

// These write into the caller's buffer without building a JSON value first, which suits whole
// snapshots and order texts.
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

// Only records whose lists have readers get a decoder. The name passed along is what error
// messages start with, so it should match the type.
Result<AccountMetrics> decode_account_metrics(const Json& j) {
  return decode_record<AccountMetrics>(j, "AccountMetrics");
}
Result<PositionKey> decode_position_key(const Json& j) { return decode_record<PositionKey>(j, "PositionKey"); }
Result<Position> decode_position(const Json& j) { return decode_record<Position>(j, "Position"); }
Result<OrderLeg> decode_order_leg(const Json& j) { return decode_record<OrderLeg>(j, "OrderLeg"); }
Result<Order> decode_order(const Json& j) { return decode_record<Order>(j, "Order"); }
Result<Instrument> decode_instrument(const Json& j) { return decode_record<Instrument>(j, "Instrument"); }

// For logs only: the names are the debug names, and input-only members are included.
std::string debug_string(const Account& v) { return render(v, "Account"); }
std::string debug_string(const AccountMetrics& v) { return render(v, "AccountMetrics"); }
std::string debug_string(const PositionKey& v) { return render(v, "PositionKey"); }
std::string debug_string(const Position& v) { return render(v, "Position"); }
std::string debug_string(const OrderLeg& v) { return render(v, "OrderLeg"); }
std::string debug_string(const Order& v) { return render(v, "Order"); }
std::string debug_string(const Instrument& v) { return render(v, "Instrument"); }
std::string debug_string(const PriceQuote& v) { return render(v, "PriceQuote"); }
std::string debug_string(const ShortLocateQuote& v) { return render(v, "ShortLocateQuote"); }
std::string debug_string(const ShortLocateRequest& v) { return render(v, "ShortLocateRequest"); }

// A symbol-search result has no JSON form, so no field list of its own.
std::string debug_string(const SymbolSuggest& v) {
  // The names are spelled out here, so a new member must be added by hand to appear.
  return DebugStruct("SymbolSuggest")
      .field("id", v.id)
      .field("symbol", v.symbol)
      .field("description", v.description)
      .field("instrument_type", v.instrument_type)
      .finish();
}

}  // namespace orvane
