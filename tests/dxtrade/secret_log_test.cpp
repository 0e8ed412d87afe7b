// With debug logging on, a whole session (connect, order, locate, quotes,
// account switch) writes neither the password, nor a cookie value, nor the
// CSRF token to standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/dxtrade/handle.h"
#include "tests/dxtrade/sim_fixture.h"

namespace orvane::dxtrade {
namespace {

using namespace orvane::dxtrade::testing;
using namespace std::chrono_literals;

std::vector<std::string> cookie_values(const std::string& header) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find("; ", pos);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(pos, end - pos);
    size_t eq = pair.find('=');
    if (eq != std::string::npos) out.push_back(pair.substr(eq + 1));
    pos = end + 2;
  }
  return out;
}

TEST(SecretLog, DebugLogOfAWholeSessionHoldsNoSecret) {
  ASSERT_NE(std::getenv("ORVANE_DEBUG"), nullptr);
  dxsim::Options options;
  options.accounts = {dxsim::SimAccount{.id = "ACC-1", .stock_route = std::nullopt}, dxsim::SimAccount{.id = "ACC-2"}};
  options.password = "s3cret-Pa55word!";
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  Status stored = save_credentials(private_secrets(), options.username, options.password);
  ASSERT_TRUE(stored.ok());

  StderrCapture err;
  auto session = connect_quickly(config_for(*sim, "ACC-2"));
  ASSERT_TRUE(session.ok()) << session.error().message();
  const std::string csrf = sim->last_csrf_token();
  auto stream = session->streamer->start();
  ASSERT_TRUE(stream.ok());
  auto& h = *session->handle;
  EXPECT_TRUE(h.place_order({.symbol = "AAPL", .quantity = 5, .instrument_id = "1001"}).ok());
  EXPECT_TRUE(h.request_short_locate("GME", 100, "VELOCITY").ok());
  EXPECT_TRUE(h.subscribe_quotes({"AAPL"}).ok());
  EXPECT_TRUE(h.search_symbol("AA").ok());
  EXPECT_TRUE(h.switch_account("ACC-1").ok());
  EXPECT_TRUE(h.request_order_history(0, 4102444800000).ok());
  (void)h.accept_short_locate("0");  // an unknown id: the failure path logs too
  // Let the stream carry the answers (orders, locate offer, quotes) into the log.
  BrokerEvent e;
  auto until = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < until) (void)stream->receiver.recv_timeout(100ms, e);
  sim->stop();
  stream->thread.join();
  std::string log = err.finish();

  // The log is there (debug lines of every area) ...
  for (const char* tag : {"[ws] Got message", "[order] payload", "[sls] POST", "[connect] ", "[quotes] PUT"}) {
    EXPECT_NE(log.find(tag), std::string::npos) << tag;
  }
  // ... and none of the secrets are in it.
  std::vector<std::string> secrets = {options.password, csrf};
  for (const auto& r : sim->requests()) {
    if (auto cookie = r.header("Cookie")) {
      for (auto& v : cookie_values(*cookie)) {
        if (v.size() >= 6) secrets.push_back(v);  // locale and account ids are not secrets
      }
    }
  }
  ASSERT_GT(secrets.size(), 3u);
  for (const auto& s : secrets) {
    ASSERT_FALSE(s.empty()) << "csrf=" << csrf;
    EXPECT_EQ(log.find(s), std::string::npos) << "secret found in the log: " << s;
  }
}

}  // namespace
}  // namespace orvane::dxtrade

int main(int argc, char** argv) {
  // Before anything of the connector reads it: each module reads it once.
  setenv("ORVANE_DEBUG", "1", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
