/*
 * Gives the tests what they need to run the connector against a simulator: a credential store, a
 * started server, a config that points at it and short connect windows. A test starts the
 * simulator first, because config_for() takes the base URL from it, and then connects with
 * connect_quickly(). Afterwards requests_to() shows what the simulator received, and
 * wait_for_event() what reached the event channel. The credential store is shared by the whole
 * process.
 */
#include "tests/dxtrade/sim_fixture.h"

#include <fcntl.h>
#include <keyutils.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

namespace orvane::dxtrade::testing {

const SecretStore& private_secrets() {
  static const KeyringStore* store = [] {
    // Must come before the save below, which would otherwise write into the session keyring the
    // process inherited. A throw here leaves the static unset, so the next call tries again.
    if (keyctl_join_session_keyring(nullptr) < 0) throw std::runtime_error("cannot join a private session keyring");
    auto* s = new KeyringStore([]() -> std::optional<int32_t> { return std::nullopt; });
    dxsim::Options defaults;
    Status saved = save_credentials(*s, defaults.username, defaults.password);
    if (!saved.ok()) throw std::runtime_error("cannot store test credentials: " + saved.error().message());
    return s;
  }();
  return *store;
}

std::unique_ptr<dxsim::Simulator> start_simulator(dxsim::Options options) {
  auto sim = std::make_unique<dxsim::Simulator>(std::move(options));
  Status started = sim->start();
  if (!started.ok()) {
    // Marks the test as failed without ending it, so callers check the pointer before they use it.
    ADD_FAILURE() << "simulator did not start: " << started.error().message();
    return nullptr;
  }
  return sim;
}

Config config_for(const dxsim::Simulator& sim, std::optional<std::string> account, bool allow_live) {
  Config c;
  c.broker.base_url = sim.base_url();
  c.account.id = std::move(account);
  c.account.allow_live = allow_live;
  return c;
}

PushTimings quick_timings() {
  PushTimings t;
  t.collect_read_timeout_s = 2;
  t.collect_window = std::chrono::milliseconds(2000);
  t.settle_window = std::chrono::milliseconds(400);
  t.switch_pause = std::chrono::milliseconds(100);
  return t;
}

Result<BrokerSession> connect_quickly(const Config& config) {
  ConnectOptions options;
  options.secrets = &private_secrets();
  options.timings = quick_timings();
  return connect(config, options);
}

std::vector<dxsim::RecordedRequest> requests_to(const dxsim::Simulator& sim, const std::string& path) {
  std::vector<dxsim::RecordedRequest> out;
  for (auto& r : sim.requests()) {
    if (r.path() == path) out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::string> header_names(const dxsim::RecordedRequest& request) { return request.header_names(); }

std::vector<std::string> caller_header_names(const dxsim::RecordedRequest& request) {
  std::vector<std::string> out;
  for (const auto& h : request.headers) {
    if (h.name == "Host" || h.name == "User-Agent" || h.name == "Content-Length") continue;
    out.push_back(h.name);
  }
  return out;
}

std::optional<BrokerEvent> wait_for_event(EventReceiver& receiver,
                                          const std::function<bool(const BrokerEvent&)>& pred,
                                          std::chrono::milliseconds timeout) {
  // One deadline covers the whole wait, so events that do not match cannot prolong it.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
    BrokerEvent e;
    RecvStatus st = receiver.recv_timeout(left, e);
    // Only the end of the channel returns here; a receive that timed out goes round once more and
    // ends at the deadline check.
    if (st == RecvStatus::Disconnected) return std::nullopt;
    if (st == RecvStatus::Value && pred(e)) return e;
  }
}

}  // namespace orvane::dxtrade::testing
