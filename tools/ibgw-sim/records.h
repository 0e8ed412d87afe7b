// The records the simulated gateway keeps: orders, their executions and
// the positions they move.
// Plain values; the gateway owns them on its I/O thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/ibgw-sim/simulator.h"

namespace ibsim {

struct SimOrder {
  int order_id = 0;
  int client_id = 0;
  std::int64_t perm_id = 0;
  std::string account;
  ContractSpec contract;
  std::string action;  // BUY / SELL
  double quantity = 0;
  std::string order_type;
  std::optional<double> limit_price;
  std::optional<double> aux_price;
  std::string tif = "DAY";
  std::string order_ref;
  std::string open_close;
  int origin = 0;
  bool outside_rth = false;
  bool transmit = true;
  int parent_id = 0;  // a bracket child's entry, of the same client; 0 for none
  std::string status = "Submitted";
  double filled = 0;
  double avg_fill_price = 0;
  double last_fill_price = 0;
  bool report_status = true;
  // A configured order nobody has changed yet: reported as configured,
  // whatever its status says.
  bool untouched_config = false;

  double remaining() const { return std::max(0.0, quantity - filled); }
  bool terminal() const {
    return status == "Filled" || status == "Cancelled" || status == "ApiCancelled" || status == "Inactive";
  }
  bool buys() const { return action == "BUY"; }
};

struct SimExecution {
  std::string exec_id;
  std::string time;  // "yyyyMMdd  HH:mm:ss" as the gateway spells it
  double shares = 0;
  double price = 0;
  double cum_qty = 0;
  double avg_price = 0;
  double commission = 0;
  std::optional<double> realized_pnl;
};

struct SimPosition {
  std::string account;
  ContractSpec contract;
  double quantity = 0;  // signed
  double avg_cost = 0;
};

}  // namespace ibsim
