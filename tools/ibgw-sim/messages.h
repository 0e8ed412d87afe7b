// The gateway-to-client messages of the TWS API, built field by field for
// the server version negotiated with the receiving connection. Each
// function answers the fields of one message, message id first; framing
// happens at the socket.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ibgw-sim/intraday.h"
#include "tools/ibgw-sim/records.h"
#include "tools/ibgw-sim/simulator.h"
#include "tools/ibgw-sim/wire.h"

namespace ibsim::msg {

wire::Message managed_accounts(const std::vector<std::string>& accounts);
wire::Message next_valid_id(int order_id);
wire::Message error(int sv, int id, int code, const std::string& text);
wire::Message current_time(std::int64_t epoch_seconds);

wire::Message account_summary(int req_id, const SummaryValue& row);
wire::Message account_summary_end(int req_id);

wire::Message position(const std::string& account, const ContractSpec& contract, double quantity, double avg_cost);
wire::Message position_end();

wire::Message open_order(int sv, const SimOrder& order);
wire::Message order_status(int sv, const SimOrder& order);
wire::Message open_order_end();

wire::Message exec_details(int sv, int req_id, const SimOrder& order, const SimExecution& exec);
wire::Message exec_details_end(int req_id);
wire::Message commission_report(const SimExecution& exec);

wire::Message pnl(int sv, int req_id, const PnlValues& values);

wire::Message symbol_samples(int sv, int req_id, const std::vector<ContractSpec>& matches);
wire::Message contract_data(int sv, int req_id, const ContractSpec& contract);
wire::Message contract_data_end(int req_id);

// Market data. Sizes are decimal text; tickReqParams exists from server
// version 114 (the caller checks).
wire::Message market_data_type(int req_id, int type);
wire::Message tick_req_params(int ticker_id, double min_tick, const std::string& bbo_exchange, int snapshot_permissions);
wire::Message tick_price(int ticker_id, int tick_type, double price, double size, int attr_mask);
wire::Message tick_size(int ticker_id, int tick_type, double size);
wire::Message tick_string(int ticker_id, int tick_type, const std::string& value);
wire::Message tick_generic(int ticker_id, int tick_type, double value);
wire::Message tick_snapshot_end(int req_id);

// Bars and tick-by-tick trades. A bar's time is its start as epoch seconds
// (formatDate 2) or as New York text (1). historicalData carries a version
// field and hasGaps below server version 124; historicalDataUpdate and
// tickByTick exist from 124 and 137 (the caller checks).
wire::Message historical_data(int sv, int req_id, const std::string& start, const std::string& end,
                              const std::vector<SimBar>& bars, int format_date);
wire::Message historical_data_update(int req_id, const SimBar& bar, int format_date);
// tickByTick Last (1) or AllLast (2): one trade.
wire::Message tick_by_tick_trade(int req_id, int tick_type, std::int64_t time_s, double price, double size,
                                 const std::string& exchange);
// tickByTick BidAsk (3) and MidPoint (4).
wire::Message tick_by_tick_bid_ask(int req_id, std::int64_t time_s, double bid, double ask, double bid_size,
                                   double ask_size);
wire::Message tick_by_tick_mid_point(int req_id, std::int64_t time_s, double mid);

}  // namespace ibsim::msg
