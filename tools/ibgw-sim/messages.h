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

}  // namespace ibsim::msg
