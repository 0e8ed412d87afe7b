// Encoding of the requests this client sends, as field lists (field 0 is
// the message id) ready for encode_frame. Layouts follow the server
// version the gateway chose in the handshake.
//
// Pure functions; safe from any thread. They cannot fail: every value is
// text the caller already has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ibkr/tws/messages.h"

namespace orvane::ibkr::tws {

using Fields = std::vector<std::string>;

Fields encode_start_api(std::int32_t client_id);
Fields encode_req_managed_accounts();
// `tags` is one comma-separated text without spaces.
Fields encode_req_account_summary(std::int32_t req_id, const std::string& group, const std::string& tags);
Fields encode_cancel_account_summary(std::int32_t req_id);
Fields encode_req_positions();
Fields encode_cancel_positions();
Fields encode_req_all_open_orders();
Fields encode_req_pnl(std::int32_t req_id, const std::string& account, const std::string& model_code);
Fields encode_cancel_pnl(std::int32_t req_id);
Fields encode_req_matching_symbols(std::int32_t req_id, const std::string& pattern);
Fields encode_req_contract_details(std::int32_t req_id, const Contract& contract, int server_version);
Fields encode_cancel_order(std::int32_t order_id, const std::string& manual_cancel_time, int server_version);
// Top-of-book market data for a contract without combo legs (not "BAG"):
// snapshot and regulatory snapshot off, no delta-neutral contract, no
// options. `generic_ticks` is a comma list of generic tick ids ("236") or
// empty. Every version gate of the layout lies below kMinServerVersion, so
// it is the same at every supported server version; so are the two below.
Fields encode_req_mkt_data(std::int32_t ticker_id, const Contract& contract, const std::string& generic_ticks);
Fields encode_cancel_mkt_data(std::int32_t ticker_id);
// 1 live, 2 frozen, 3 delayed, 4 delayed-frozen.
Fields encode_req_market_data_type(int type);
// Bars of a contract without combo legs and without chart options. Every
// version gate of the layout (keepUpToDate at 124) lies below
// kMinServerVersion.
Fields encode_req_historical_data(std::int32_t req_id, const Contract& contract, const HistoricalRequest& request);
Fields encode_cancel_historical_data(std::int32_t req_id);
// `tick_type` is "Last", "AllLast", "BidAsk" or "MidPoint" (case matters).
// numberOfTicks 0 (stream) and ignoreSize off go out from server version
// 140; below it the message ends at the tick type. Below 137 the gateway
// knows no tick-by-tick data: the caller must not send it.
Fields encode_req_tick_by_tick_data(std::int32_t req_id, const Contract& contract, const std::string& tick_type,
                                    int server_version);
Fields encode_cancel_tick_by_tick_data(std::int32_t req_id);
// A plain order (no combo legs, algo, conditions, scale or delta-neutral
// parts); everything the Order record does not model goes out as the
// gateway's default: empty for unset numbers, 0 for flags, -1 exemptCode.
Fields encode_place_order(std::int32_t order_id, const Contract& contract, const Order& order, int server_version);

}  // namespace orvane::ibkr::tws
