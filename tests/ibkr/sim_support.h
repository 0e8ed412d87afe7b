// Shared set-up of the integration tests: a running IB Gateway simulator
// with a few stock contracts, and a config pointing the connector at it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/config/config.h"
#include "core/ibkr/tws/client.h"
#include "tools/ibgw-sim/simulator.h"

namespace orvane::ibkr::testing {

inline ibsim::ContractSpec stock(std::int64_t con_id, const std::string& symbol, const std::string& description,
                                 double last, const std::string& multiplier = "") {
  ibsim::ContractSpec c;
  c.con_id = con_id;
  c.symbol = symbol;
  c.description = description;
  c.long_name = description;
  c.last_price = last;
  c.multiplier = multiplier;
  return c;
}

inline ibsim::Options base_options() {
  ibsim::Options o;
  o.accounts = {"DU1234567", "DU7654321"};
  o.contracts = {stock(265598, "AAPL", "APPLE INC", 190.5), stock(8314, "IBM", "", 150.0, "100"),
                 stock(272093, "MSFT", "MICROSOFT CORP", 410.2)};
  o.farm_notices = true;
  o.pnl_interval = std::chrono::milliseconds(200);
  return o;
}

inline std::unique_ptr<ibsim::Simulator> start_sim(ibsim::Options options) {
  auto sim = std::make_unique<ibsim::Simulator>(std::move(options));
  auto st = sim->start();
  EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().message());
  return sim;
}

inline Config config_for(const ibsim::Simulator& sim) {
  Config c;
  c.broker.broker_type = BrokerType::Ibkr;
  c.broker.gateway_address = "127.0.0.1:" + std::to_string(sim.port());
  return c;
}

// Short request timeouts so a test that goes wrong fails quickly.
inline tws::ClientOptions quick_client() {
  tws::ClientOptions o;
  o.connect_timeout = std::chrono::milliseconds(3000);
  o.request_timeout = std::chrono::milliseconds(3000);
  return o;
}

}  // namespace orvane::ibkr::testing
