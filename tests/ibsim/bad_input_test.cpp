// What a client may send wrongly: the simulator skips or closes that one
// connection, reports it, and keeps serving everybody else.
#include <gtest/gtest.h>

#include <random>

#include "tests/ibsim/raw_client.h"
#include "tools/ibgw-sim/simulator.h"

namespace {

using ibsim_test::Fields;
using ibsim_test::RawClient;
using namespace std::chrono_literals;

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.start().ok()); }

  // The simulator still answers a fresh, well-behaved client.
  void expect_still_serving() {
    RawClient probe(sim_.port());
    ASSERT_TRUE(probe.connect_as(++probe_id_));
    probe.send_fields({"49", "1"});
    EXPECT_TRUE(probe.wait_for("49"));
  }

  ibsim::Simulator sim_{ibsim::Options{}};
  int probe_id_ = 900;
};

TEST_F(BadInputTest, AConnectionWithoutTheGreetingIsClosed) {
  RawClient client(sim_.port());
  client.send_bytes("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(client.closed_within(2s));
  expect_still_serving();
}

TEST_F(BadInputTest, AnOversizedFrameLengthClosesOnlyThatConnection) {
  RawClient client(sim_.port());
  ASSERT_TRUE(client.connect_as(5));
  client.send_bytes(std::string("\x7f\xff\xff\xff", 4) + "junk");
  EXPECT_TRUE(client.closed_within(2s));
  expect_still_serving();
}

TEST_F(BadInputTest, MalformedMessagesAreSkippedAndTheConnectionStaysUsable) {
  RawClient client(sim_.port());
  ASSERT_TRUE(client.connect_as(5));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"payload without the final NUL", RawClient::length_prefix(4) + std::string("49\0" "1", 4)},
      {"empty payload", RawClient::length_prefix(0)},
      {"message id not a number", RawClient::length_prefix(4) + std::string("xx\0\0", 4)},
      {"reqAccountSummary with fields missing", RawClient::length_prefix(7) + std::string("62\0" "1\0" "9\0", 7)},
  };
  int before = sim_.received().malformed_messages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    client.send_bytes(c.bytes);
  }
  // A request id that does not parse, and a pnl request with a version
  // field too many: both decoded strictly, both refused.
  client.send_fields({"81", "abc", "AAPL"});
  client.send_fields({"92", "1", "7", "DU1234567", ""});
  // A truncated placeOrder is answered with an error for its order id.
  client.send_fields({"3", "12", "0", "AAPL", "STK"});
  std::optional<Fields> refused;
  while ((refused = client.wait_for_error(320)) && (*refused)[2] != "12") {
  }
  ASSERT_TRUE(refused);
  // And an unknown message id is skipped without being counted as malformed.
  client.send_fields({"777", "1"});
  client.send_fields({"49", "1"});
  EXPECT_TRUE(client.wait_for("49"));
  EXPECT_TRUE(ibsim_test::eventually([&] { return sim_.received().malformed_messages == before + 7; }))
      << sim_.received().malformed_messages - before;
  EXPECT_TRUE(sim_.received().placed_orders.empty());
  expect_still_serving();
}

TEST_F(BadInputTest, RandomBytesAfterTheHandshakeNeverCrashTheSimulator) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    RawClient client(sim_.port());
    ASSERT_TRUE(client.connect_as(100 + round));
    std::string noise;
    for (int i = 0; i < 400; ++i) {
      // Mostly small frames of digits and NULs, so the decoders get exercised.
      if (i % 40 == 0) noise += RawClient::length_prefix(36);
      noise.push_back(static_cast<char>(rng() % 3 == 0 ? '\0' : '0' + rng() % 10));
    }
    client.send_bytes(noise);
  }
  expect_still_serving();
}

}  // namespace
