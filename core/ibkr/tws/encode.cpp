/*
 * Turns each request other than placing an order into its list of text fields, message id first.
 * Short fixed layouts go through message(); those that carry a contract or depend on the server
 * version are appended to a FieldWriter, whose take() moves the finished list out. No state
 * outlives a call. Meaning lies in position alone, so an unset value still needs its empty field,
 * and one field too many or too few shifts all that follow.
 */
#include "core/ibkr/tws/encode.h"

#include "core/ibkr/tws/fields.h"

namespace orvane::ibkr::tws {

namespace {
// Puts the id in front of `rest`, hence the one extra slot reserved. The strings are copied, since
// an initializer_list gives only const access. Cancelling P&L request 7 yields two fields, the id
// and "7".
Fields message(int id, std::initializer_list<std::string> rest) {
  Fields f;
  f.reserve(rest.size() + 1);
  f.push_back(std::to_string(id));
  for (const auto& s : rest) f.push_back(s);
  return f;
}
std::string num(std::int64_t v) { return std::to_string(v); }
}  // namespace

// The empty capabilities text still counts as a field, so the list has four entries.
Fields encode_start_api(std::int32_t client_id) {
  // version 2, client id, optional capabilities (none)
  return message(out_msg::kStartApi, {"2", num(client_id), ""});
}

Fields encode_req_managed_accounts() { return message(out_msg::kReqManagedAccts, {"1"}); }

Fields encode_req_account_summary(std::int32_t req_id, const std::string& group, const std::string& tags) {
  return message(out_msg::kReqAccountSummary, {"1", num(req_id), group, tags});
}

Fields encode_cancel_account_summary(std::int32_t req_id) {
  return message(out_msg::kCancelAccountSummary, {"1", num(req_id)});
}

Fields encode_req_positions() { return message(out_msg::kReqPositions, {"1"}); }
Fields encode_cancel_positions() { return message(out_msg::kCancelPositions, {"1"}); }
Fields encode_req_all_open_orders() { return message(out_msg::kReqAllOpenOrders, {"1"}); }

Fields encode_req_pnl(std::int32_t req_id, const std::string& account, const std::string& model_code) {
  return message(out_msg::kReqPnl, {num(req_id), account, model_code});  // no version field
}

Fields encode_cancel_pnl(std::int32_t req_id) { return message(out_msg::kCancelPnl, {num(req_id)}); }

Fields encode_req_matching_symbols(std::int32_t req_id, const std::string& pattern) {
  return message(out_msg::kReqMatchingSymbols, {num(req_id), pattern});  // no version field
}

Fields encode_req_contract_details(std::int32_t req_id, const Contract& c, int server_version) {
  FieldWriter w;
  // The literal "8" needs FieldWriter's const char* overload: without it, a pointer converts to
  // bool before string_view, and "1" would go out.
  w.add(out_msg::kReqContractData).add("8").add(req_id);
  w.add(c.con_id).add(c.symbol).add(c.sec_type).add(c.last_trade_date_or_contract_month);
  // An absent strike goes out as an empty field and keeps its place. The order encoder differs
  // here: it writes 0 instead.
  w.add_optional(c.strike).add(c.right).add(c.multiplier).add(c.exchange).add(c.primary_exchange);
  w.add(c.currency).add(c.local_symbol).add(c.trading_class).add(c.include_expired);
  w.add(c.sec_id_type).add(c.sec_id);
  // The gated field comes last, so older servers get the same list merely one field shorter.
  if (server_version >= server_version::kBondIssuerId) w.add(c.issuer_id);
  return w.take();
}

Fields encode_req_mkt_data(std::int32_t ticker_id, const Contract& c, const std::string& generic_ticks) {
  FieldWriter w;
  w.add(out_msg::kReqMktData).add("11").add(ticker_id);
  w.add(c.con_id).add(c.symbol).add(c.sec_type).add(c.last_trade_date_or_contract_month);
  w.add_optional(c.strike).add(c.right).add(c.multiplier).add(c.exchange).add(c.primary_exchange);
  w.add(c.currency).add(c.local_symbol).add(c.trading_class);
  // One flag stands for the whole absent block; no further delta-neutral fields follow it.
  w.add(false);  // no delta-neutral contract
  w.add(generic_ticks);
  w.add(false).add(false);  // snapshot, regulatorySnapshot
  w.add_empty();            // mktDataOptions
  return w.take();
}

Fields encode_cancel_mkt_data(std::int32_t ticker_id) { return message(out_msg::kCancelMktData, {"1", num(ticker_id)}); }

Fields encode_req_market_data_type(int type) { return message(out_msg::kReqMarketDataType, {"1", num(type)}); }

namespace {
// Contract id through trading class, as the bar and tick-by-tick requests
// carry them.
void add_contract(FieldWriter& w, const Contract& c) {
  // Writes twelve fields, so after the id and request id the contract fills fields 2 to 13 and the
  // caller continues at 14. The function of the same name in encode_place_order.cpp has another
  // layout, with two more fields; the unnamed namespaces keep them apart.
  w.add(c.con_id).add(c.symbol).add(c.sec_type).add(c.last_trade_date_or_contract_month);
  w.add_optional(c.strike).add(c.right).add(c.multiplier).add(c.exchange).add(c.primary_exchange);
  w.add(c.currency).add(c.local_symbol).add(c.trading_class);
}
}  // namespace

Fields encode_req_historical_data(std::int32_t req_id, const Contract& c, const HistoricalRequest& h) {
  FieldWriter w;
  w.add(out_msg::kReqHistoricalData).add(req_id);  // no version field
  add_contract(w, c);
  // Kept out of add_contract because the tick-by-tick request has no such field at this place.
  w.add(c.include_expired);
  // The wire order: bar size before duration.
  w.add(h.end_date_time).add(h.bar_size).add(h.duration).add(h.use_rth).add(h.what_to_show).add(h.format_date);
  w.add(h.keep_up_to_date);
  w.add_empty();  // chartOptions
  return w.take();
}

Fields encode_cancel_historical_data(std::int32_t req_id) {
  return message(out_msg::kCancelHistoricalData, {"1", num(req_id)});
}

Fields encode_req_tick_by_tick_data(std::int32_t req_id, const Contract& c, const std::string& tick_type,
                                    int server_version) {
  FieldWriter w;
  w.add(out_msg::kReqTickByTickData).add(req_id);  // no version field
  add_contract(w, c);
  w.add(tick_type);
  // With the gate at 140, version 139 gets 15 fields, ending at the tick type, and version 140
  // gets 17.
  if (server_version >= server_version::kTickByTickIgnoreSize) w.add(0).add(false);  // numberOfTicks, ignoreSize
  return w.take();
}

Fields encode_cancel_tick_by_tick_data(std::int32_t req_id) {
  return message(out_msg::kCancelTickByTickData, {num(req_id)});
}

Fields encode_cancel_order(std::int32_t order_id, const std::string& manual_cancel_time, int server_version) {
  FieldWriter w;
  w.add(out_msg::kCancelOrder).add("1").add(order_id);
  // From the gate on, an empty time is still sent as an empty field; below it the argument is
  // ignored.
  if (server_version >= server_version::kManualOrderTime) w.add(manual_cancel_time);
  return w.take();
}

}  // namespace orvane::ibkr::tws
