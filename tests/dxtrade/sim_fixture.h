// Shared helpers of the tests that run the connector against the dxTrade
// simulator on loopback.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/broker.h"
#include "core/config/config.h"
#include "core/config/credentials.h"
#include "core/dxtrade/connect.h"
#include "tests/support/stderr_capture.h"
#include "tools/dxtrade-sim/simulator.h"

namespace orvane::dxtrade::testing {

// The kernel keyring, in a private session keyring this process joined the
// first time it was asked; nothing reaches the user's persistent keyring.
// The simulator's default user name and password are stored in it.
const SecretStore& private_secrets();

// A started simulator; aborts the test (fatal failure) when it cannot start.
std::unique_ptr<dxsim::Simulator> start_simulator(dxsim::Options options = {});

Config config_for(const dxsim::Simulator& sim, std::optional<std::string> account = std::nullopt,
                  bool allow_live = false);

// Short windows, so a connect takes well under a second against the
// simulator, which sends everything at once; the stream's read timeout
// stays the real 5 seconds.
PushTimings quick_timings();

Result<BrokerSession> connect_quickly(const Config& config);

// Requests of the simulator whose path is `path` (without query), in order.
std::vector<dxsim::RecordedRequest> requests_to(const dxsim::Simulator& sim, const std::string& path);
std::vector<std::string> header_names(const dxsim::RecordedRequest& request);
// The names without those the transport adds for HTTP framing (Host,
// User-Agent, Content-Length).
std::vector<std::string> caller_header_names(const dxsim::RecordedRequest& request);

// Waits for an event that satisfies `pred`, skipping others; nothing when
// the channel ends or the time runs out.
std::optional<BrokerEvent> wait_for_event(EventReceiver& receiver,
                                          const std::function<bool(const BrokerEvent&)>& pred,
                                          std::chrono::milliseconds timeout);

template <typename E>
std::optional<E> wait_for(EventReceiver& receiver, const std::function<bool(const E&)>& pred,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto e = wait_for_event(
      receiver, [&](const BrokerEvent& ev) { return std::holds_alternative<E>(ev) && pred(std::get<E>(ev)); },
      timeout);
  if (!e) return std::nullopt;
  return std::get<E>(*e);
}

// A session connected to a simulator whose market stands still. Fixtures
// call connect() from SetUp, or again with options of their own.
class ConnectedSession : public ::testing::Test {
 protected:
  void connect(dxsim::Options options) {
    options.market_moves = false;
    sim_ = start_simulator(std::move(options));
    ASSERT_TRUE(sim_);
    auto session = connect_quickly(config_for(*sim_));
    ASSERT_TRUE(session.ok()) << session.error().message();
    session_ = std::make_unique<BrokerSession>(std::move(session).value());
  }

  std::unique_ptr<dxsim::Simulator> sim_;
  std::unique_ptr<BrokerSession> session_;
};

using orvane::testing::StderrCapture;

}  // namespace orvane::dxtrade::testing
