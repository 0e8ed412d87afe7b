// WsEnvelope::into_message: one decoder per message type.
#include <functional>
#include <string_view>
#include <utility>

#include "core/base/json_reader.h"
#include "core/base/log.h"
#include "core/dxtrade/wire/locate_conversion.h"
#include "core/dxtrade/wire/messages.h"
#include "core/dxtrade/wire/order_completion.h"

namespace orvane::dxtrade::wire {

namespace {

// Decodes every element of a JSON array; one failing element fails all.
template <typename T, typename Decode>
Result<std::vector<T>> decode_list(const Json& body, std::string_view what, Decode decode) {
  // Callers turn this error, or that of a failing element, into an UnhandledMessage, so a list is
  // delivered whole or not at all. An empty array is a valid, empty list.
  if (!body.is_array()) {
    return Error::json(std::string(what) + ": expected an array, found " + json_kind_name(body));
  }
  std::vector<T> out;
  out.reserve(body.size());
  for (const auto& item : body) {
    Result<T> decoded = decode(item);
    if (!decoded.ok()) return decoded.error();
    out.push_back(std::move(decoded).value());
  }
  return out;
}

UnhandledMessage unhandled(const std::string& type, Json body) { return {type, std::move(body)}; }

// The common way out for a body that does not decode: logs the reason and keeps the body,
// unchanged, in an UnhandledMessage. The label only names the subject in the log line.
DxTradeMessage failed(const std::string& type, Json body, const Error& error, std::string_view label) {
  log::debug_line("[ws] Failed to parse " + std::string(label) + ": " + error.text());
  return {unhandled(type, std::move(body))};
}

std::string body_label(const std::string& type) { return type + " body"; }

// Both members are optional: without "currentAccount" the message has no current account, without
// "availableAccounts" its list is empty. A failure in either one drops both.
DxTradeMessage decode_accounts(const std::string& type, Json body) {
  JsonReader r(body, "AccountsBody");
  // These pointers lead into body, so body may be moved away only on a path that no longer reads
  // them.
  const Json* current = r.raw("currentAccount");
  const Json* available = r.raw("availableAccounts");
  if (r.failed()) return failed(type, std::move(body), r.error(), body_label(type));
  AccountsMessage msg;
  if (current != nullptr) {
    auto acc = DxTradeAccount::decode(*current);
    if (!acc.ok()) return failed(type, std::move(body), acc.error(), body_label(type));
    msg.current = std::move(acc).value();
  }
  if (available != nullptr) {
    auto list = decode_list<DxTradeAccount>(*available, "availableAccounts", DxTradeAccount::decode);
    if (!list.ok()) return failed(type, std::move(body), list.error(), body_label(type));
    msg.available = std::move(list).value();
  }
  return {std::move(msg)};
}

// The one body decoder that cannot end in an UnhandledMessage: a body that is not an object, or
// whose "accountId" is missing or not a string, still gives a switch message, with an empty id.
DxTradeMessage decode_account_switched(Json body) {
  std::string id;
  if (body.is_object()) {
    auto it = body.find("accountId");
    if (it != body.end() && it->is_string()) id = it->get<std::string>();
  }
  log::debug_line("[ws] ACCOUNT_SWITCHED to " + id);
  return {AccountSwitchedMessage{std::move(id)}};
}

DxTradeMessage decode_metrics_message(const std::string& type, Json body, const Json& account_id) {
  JsonReader r(body, "AccountMetricsBody");
  const Json* all = r.raw("allMetrics");
  if (r.failed()) return failed(type, std::move(body), r.error(), body_label(type));
  // A body without "allMetrics" is passed on as unhandled with no parse failure logged, since
  // nothing in it was malformed.
  if (all == nullptr) return {unhandled(type, std::move(body))};
  auto metrics = orvane::decode_account_metrics(*all);
  if (!metrics.ok()) return failed(type, std::move(body), metrics.error(), body_label(type));
  // The account comes from the envelope, not from the metrics themselves.
  return {AccountMetricsMessage{std::move(metrics).value(), value_to_string(account_id)}};
}

DxTradeMessage decode_orders(const std::string& type, Json body, const Json& account_id) {
  // The level is tested first so that a large body is not turned into text when debug output is
  // off.
  if (log::debug_enabled()) log::line("[ws] ORDERS raw body: " + dump_json(body));
  auto orders = decode_list<Order>(body, "ORDERS", [](const Json& j) { return decode_order(j); });
  if (!orders.ok()) return failed(type, std::move(body), orders.error(), body_label(type));
  OrdersMessage msg{value_to_string(account_id), std::move(orders).value()};
  // Runs only after the whole list has decoded. An order that names its own account keeps it; the
  // others take the envelope's.
  for (auto& order : msg.orders) complete_order(order, msg.account_id);
  return {std::move(msg)};
}

// Unlike orders, positions are not completed from the envelope; the account id is only kept beside
// the list in the message.
DxTradeMessage decode_positions(const std::string& type, Json body, const Json& account_id) {
  if (log::debug_enabled()) log::line("[ws] POSITIONS raw body: " + dump_json(body));
  auto positions = decode_list<Position>(body, "POSITIONS", [](const Json& j) { return decode_position(j); });
  if (!positions.ok()) return failed(type, std::move(body), positions.error(), body_label(type));
  return {PositionsMessage{value_to_string(account_id), std::move(positions).value()}};
}

// Turns each element into a quote whose prices and time stay absent when they were not sent, so a
// partial update can be told from a price of 0.
DxTradeMessage decode_quotes(const std::string& type, Json body) {
  std::vector<PriceQuote> quotes;
  if (!body.is_array()) {
    return failed(type, std::move(body), Error::json("QUOTE: expected an array"), body_label(type));
  }
  for (const auto& item : body) {
    JsonReader r(item, "QuoteWire");
    PriceQuote q;
    auto symbol = r.text("symbol");
    q.bid = r.number("bid");
    q.ask = r.number("ask");
    q.last = r.number("markPrice");
    q.timestamp = r.integer("date");
    // Checked before the symbol test, so a malformed element fails the whole message even when it
    // has no symbol. A well-formed element without one is merely skipped.
    if (r.failed()) return failed(type, std::move(body), r.error(), body_label(type));
    if (!symbol) continue;
    q.symbol = std::move(*symbol);
    quotes.push_back(std::move(q));
  }
  return {QuotesMessage{std::move(quotes)}};
}

// Fills two lists in one pass. An element with symbol, last 10.5, quantity 200 and time gives a
// quote and a print of size 200; one with only symbol and last gives just the quote, so the lists
// can differ in length and must not be paired by index.
DxTradeMessage decode_trades(const std::string& type, Json body) {
  std::vector<PriceQuote> quotes;
  std::vector<TradePrint> prints;
  if (!body.is_array()) {
    return failed(type, std::move(body), Error::json("TRADE: expected an array"), body_label(type));
  }
  for (const auto& item : body) {
    JsonReader r(item, "TradeWire");
    PriceQuote q;
    auto symbol = r.text("symbol");
    q.last = r.number("last");
    // The value is dropped; the read is there so that a bad "volume" shows up in r.failed() below.
    r.number("volume");
    std::optional<double> quantity = r.number("quantity");
    q.timestamp = r.integer("time");
    r.raw("lastDirection");  // any kind; only its uniqueness is checked
    if (r.failed()) return failed(type, std::move(body), r.error(), body_label(type));
    if (!symbol) continue;
    q.symbol = std::move(*symbol);
    // Must come before the push of q below, which moves the symbol away; the print takes its own
    // copy.
    if (q.last && q.timestamp) prints.push_back(TradePrint{q.symbol, *q.last, quantity.value_or(0), *q.timestamp});
    quotes.push_back(std::move(q));
  }
  return {TradesMessage{std::move(quotes), std::move(prints)}};
}

// Walks the elements only to check them. A good body gives an empty SummariesMessage, a bad one an
// UnhandledMessage with a debug line, and the figures are stored in neither case.
DxTradeMessage decode_summaries(const std::string& type, Json body) {
  if (!body.is_array()) {
    return failed(type, std::move(body), Error::json("SUMMARY: expected an array"), body_label(type));
  }
  for (const auto& item : body) {
    JsonReader r(item, "SummaryWire");
    r.text("symbol");
    for (auto name : {"dayHigh", "dayLow", "dayOpen", "dayClosePrice", "prevDayClose", "openInterest", "quantity"}) {
      r.number(name);
    }
    if (r.failed()) return failed(type, std::move(body), r.error(), body_label(type));
  }
  return {SummariesMessage{}};
}

DxTradeMessage decode_destinations(const std::string& type, Json body) {
  JsonReader r(body, "ShortLocateDestinationsBody");
  auto codes = r.text_list("destinationCodes");
  if (r.failed()) return failed(type, std::move(body), r.error(), body_label(type));
  // An absent "destinationCodes" gives an empty list, not a failure.
  return {DestinationsMessage{codes.value_or(std::vector<std::string>{})}};
}

DxTradeMessage decode_locate_orders(const std::string& type, Json body) {
  if (log::debug_enabled()) log::line("[ws] SHORT_LOCATE_ORDER raw body: " + dump_json(body));
  auto wires = decode_list<ShortLocateOrderWire>(body, "SHORT_LOCATE_ORDER", ShortLocateOrderWire::decode);
  if (!wires.ok()) return failed(type, std::move(body), wires.error(), body_label(type));
  LocateOrdersMessage msg;
  // Cannot fail once the list is decoded: each order gives exactly one request, in body order,
  // whatever its state word.
  for (const auto& wire : wires.value()) msg.requests.push_back(to_locate_request(wire));
  return {std::move(msg)};
}

// Serves all the types is_locate_update_type accepts; the type only labels log lines and the
// unhandled message, and the status comes from the body alone.
DxTradeMessage decode_locate_update(const std::string& type, Json body) {
  if (log::debug_enabled()) log::line("[ws] " + type + " raw body: " + dump_json(body));
  auto decoded = ShortLocateUpdateBody::decode(body);
  if (!decoded.ok()) return failed(type, std::move(body), decoded.error(), body_label(type));
  auto request = to_locate_request(decoded.value());
  // The body decoded but carries no id to know the request by, so it is kept as unhandled.
  if (!request) {
    log::debug_line("[ws] Failed to convert " + type + " body to ShortLocateRequest");
    return {unhandled(type, std::move(body))};
  }
  return {LocateUpdateMessage{std::move(*request)}};
}

DxTradeMessage decode_instruments(const std::string& type, Json body) {
  auto list = decode_list<Instrument>(body, "INSTRUMENTS", [](const Json& j) { return decode_instrument(j); });
  if (!list.ok()) return failed(type, std::move(body), list.error(), body_label(type));
  return {InstrumentsMessage{std::move(list).value()}};
}

// Builds the account to asset to route map from two nested objects and stops at the first value of
// the wrong kind. The error names the path to it, such as "defaultRoutes.A1.STOCK: expected a
// string".
Result<event::RouteMap> decode_route_map(const Json& routes) {
  if (!routes.is_object()) return Error::json("defaultRoutes: expected an object");
  event::RouteMap map;
  for (const auto& [account, assets] : routes.get_ref<const Json::object_t&>()) {
    if (!assets.is_object()) return Error::json("defaultRoutes." + account + ": expected an object");
    // Creates the entry before looking at the assets, so {"A1": {}} keeps A1 with an empty map
    // instead of losing the account.
    auto& per_asset = map[account];
    for (const auto& [asset, route] : assets.get_ref<const Json::object_t&>()) {
      if (!route.is_string()) return Error::json("defaultRoutes." + account + "." + asset + ": expected a string");
      per_asset[asset] = route.get<std::string>();
    }
  }
  return map;
}

// Text for the debug line only. The two flags put a comma before every entry but the first of its
// level, as in {"A1": {"STOCK": "X"}, "A2": {}}.
std::string route_map_debug(const event::RouteMap& map) {
  std::string out = "{";
  bool first_account = true;
  for (const auto& [account, assets] : map) {
    if (!first_account) out += ", ";
    first_account = false;
    out += "\"" + account + "\": {";
    bool first_asset = true;
    for (const auto& [asset, route] : assets) {
      if (!first_asset) out += ", ";
      first_asset = false;
      out += "\"" + asset + "\": \"" + route + "\"";
    }
    out += "}";
  }
  return out + "}";
}

DxTradeMessage decode_default_routes(const std::string& type, Json body) {
  JsonReader r(body, "DefaultRoutesBody");
  // Here the member is required: a body without it fails, where decode_destinations accepts an
  // absent list. The pointer leads into body, which has to stay in place until the map is built.
  const Json* routes = r.required("defaultRoutes");
  if (r.failed()) return failed(type, std::move(body), r.error(), type);
  auto map = decode_route_map(*routes);
  if (!map.ok()) return failed(type, std::move(body), map.error(), type);
  if (log::debug_enabled()) log::line("[ws] DEFAULT_ROUTES: " + route_map_debug(map.value()));
  return {DefaultRoutesMessage{std::move(map).value()}};
}

bool is_locate_update_type(std::string_view type) {
  return type == "SHORT_LOCATE_UPDATE" || type == "SHORT_LOCATE_QUOTE" || type == "SHORT_LOCATE_STATUS" ||
         type == "SHORT_LOCATE_REQUEST";
}

}  // namespace

// The number 42 and the string "42" give the same text, so ids compare equal however they were
// sent. Strings are taken without quotes; going through dump_json would add them.
std::string value_to_string(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return dump_json(value);
}

Result<DxTradeAccount> DxTradeAccount::decode(const Json& j) {
  JsonReader r(j, "DxTradeAccount");
  DxTradeAccount a;
  const Json* id = r.required("id");
  a.account_code = r.text("accountCode");
  a.paper_money = r.flag("paperMoney");
  a.cash_type = r.text("cashType");
  a.trade_asset_types = r.text_list("tradeAssetTypes");
  a.currency = r.text("currency");
  // Has to precede the use of id, which is only good to read once the required member is known to
  // be there.
  if (r.failed()) return r.error();
  a.id = *id;
  return a;
}

Account DxTradeAccount::into_normalized() const {
  Account a;
  a.id = value_to_string(id);
  a.account_code = account_code;
  a.paper_money = paper_money;
  a.cash_type = cash_type;
  a.trade_asset_types = trade_asset_types;
  a.currency = currency;
  return a;
}

// Takes the value by copy or move and then moves the account id and body out of it, so a large
// body is not copied again. An absent member leaves its field a null Json, the same as one sent as
// null.
Result<WsEnvelope> WsEnvelope::from_json(Json value) {
  if (!value.is_object()) return Error::json(std::string("envelope: expected an object, found ") + json_kind_name(value));
  // Duplicates are refused before any lookup, because find would return one of them without a sign
  // that there was another.
  for (auto name : {"type", "accountId", "body"}) {
    if (has_duplicate_member(value, name)) return Error::json(std::string("envelope: duplicate member \"") + name + "\"");
  }
  auto type = value.find("type");
  if (type == value.end()) return Error::json("envelope: missing member \"type\"");
  if (!type->is_string()) return Error::json(std::string("envelope: \"type\" expected a string, found ") + json_kind_name(*type));
  WsEnvelope env;
  env.type = type->get<std::string>();
  if (auto it = value.find("accountId"); it != value.end()) env.account_id = std::move(*it);
  if (auto it = value.find("body"); it != value.end()) env.body = std::move(*it);
  return env;
}

// Uses up the envelope: the body is moved into the one decoder that matches, so call it once. The
// type and account id are passed by reference and stay intact. The names compared are all
// different, so the order of the tests does not affect the result.
DxTradeMessage WsEnvelope::into_message() && {
  const std::string& t = type;
  if (t == "ACCOUNTS") return decode_accounts(t, std::move(body));
  if (t == "ACCOUNT_SWITCHED") return decode_account_switched(std::move(body));
  if (t == "ACCOUNT_METRICS") return decode_metrics_message(t, std::move(body), account_id);
  if (t == "ORDERS") return decode_orders(t, std::move(body), account_id);
  if (t == "POSITIONS") return decode_positions(t, std::move(body), account_id);
  if (t == "QUOTE") return decode_quotes(t, std::move(body));
  if (t == "TRADE") return decode_trades(t, std::move(body));
  if (t == "SUMMARY") return decode_summaries(t, std::move(body));
  if (t == "SHORT_LOCATE_DESTINATIONS") return decode_destinations(t, std::move(body));
  if (t == "SHORT_LOCATE_ORDER") return decode_locate_orders(t, std::move(body));
  if (is_locate_update_type(t)) return decode_locate_update(t, std::move(body));
  if (t == "INSTRUMENTS") return decode_instruments(t, std::move(body));
  if (t == "CMEG_DEFAULT_BROKERAGE_ROUTING") return decode_default_routes(t, std::move(body));
  // A type with no decoder is not an error here; its body is kept as it came and nothing is logged
  // at this point.
  return {unhandled(t, std::move(body))};
}

}  // namespace orvane::dxtrade::wire
