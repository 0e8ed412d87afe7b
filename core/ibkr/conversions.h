// Conversions from the TWS API's records to the broker-neutral records:
// accounts, account figures, positions, orders and their statuses, symbol
// search results and instruments.
//
// Pure functions; safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/ibkr/order_sightings.h"
#include "core/ibkr/tws/messages.h"
#include "core/types.h"

namespace orvane::ibkr {

// id and account code = the id, currency "USD", paper exactly when the id
// begins with "DU".
Account account_from_ibkr(const std::string& account_id);

// "Submitted" -> "WORKING", "Filled" -> "FILLED", ...; an unknown status
// passes on upper-cased ("PendingCancel" -> "PENDINGCANCEL").
std::string normalize_order_status(std::string_view tws_status);

// "MKT" -> "MARKET", "LMT" -> "LIMIT", "STP" -> "STOP", "STP LMT" ->
// "STOP_LIMIT"; any other type as TWS spells it.
std::string order_type_from_ibkr(std::string_view tws_type);

// Whether orders of this TWS type are priced by a limit ("LMT", "STP LMT",
// "LIT", "LOC", "LOO", "TRAIL LIMIT"). The gateway reports a limit price of
// 0 for the others, which is no price at all.
bool carries_limit_price(std::string_view tws_type);

// "GTC", "IOC" and "GTD" as they are; every other time in force is "DAY".
std::string tif_from_ibkr(std::string_view tws_tif);

// Orders entered outside any API client (by hand in TWS) all carry order id
// 0; only their permId tells them apart. An order's key (its
// orderChainId, and what open-order and status reports are matched by) is
// its order id, or "perm-{permId}" for such an order.
std::string order_key(std::int32_t order_id, std::int64_t perm_id);
// Whether a key is the "perm-" key of an order entered outside any API
// client.
bool is_outside_order_key(std::string_view key);

// One open-order report, with the latest status report of that order when
// one is known: its status wins over the report's own order state, and
// only it carries filled, remaining and average price. orderId is the order
// id as reported (also 0); orderChainId is the order's key. The limit
// price only for a type that carries one, the stop price (auxPrice) only
// for STP and STP LMT; parentId (the parent's key) only for a child of a
// linked group. issueTime is when this client
// first saw the order and transactionTime when it last saw an execution of
// it (epoch_ms_to_iso), each absent when `seen` has none. finalStatus is
// true once the status is final (is_final, core/types.h), as dxTrade marks
// its orders, and absent while the order still works.
Order order_from_ibkr(const tws::OpenOrder& report, const std::optional<tws::OrderStatus>& status,
                      const OrderSeen& seen = {});

// uid "{account}-{conId}", signed quantity, cost = |quantity| x average cost.
Position position_from_ibkr(const tws::PositionReport& report);

// Account-summary values by tag (the last numeric value per tag) into
// figures; tags the table does not name are ignored.
AccountMetrics metrics_from_summary(const std::map<std::string, double>& values_by_tag);

// "STK" -> "Stock", "OPT" -> "Option", ...; an unknown code C -> Other("C").
std::string security_type_name(std::string_view code);

SymbolSuggest symbol_suggest_from_ibkr(const tws::ContractDescription& description);
Instrument instrument_from_ibkr(const tws::ContractDetails& details);

}  // namespace orvane::ibkr
