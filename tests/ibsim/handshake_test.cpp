// The greeting, version negotiation and session start, as a client sees
// them on the socket.
#include <gtest/gtest.h>

#include "tests/ibsim/raw_client.h"
#include "tools/ibgw-sim/simulator.h"

namespace {

using ibsim_test::Fields;
using ibsim_test::RawClient;
using namespace std::chrono_literals;

// Two accounts, so that the account list a client receives has to be joined with a comma.
ibsim::Options options_with(int server_version, int min_version = 100) {
  ibsim::Options o;
  o.server_version = server_version;
  o.min_server_version = min_version;
  o.accounts = {"DU111", "U222"};
  return o;
}

struct Negotiation {
  const char* client_text;
  int server_max;
  int server_min;
  int expected;  // -1: the server closes without answering
};

class NegotiationTest : public ::testing::TestWithParam<Negotiation> {};

TEST_P(NegotiationTest, ChoosesTheHighestCommonVersionOrCloses) {
  const Negotiation& n = GetParam();
  ibsim::Simulator sim(options_with(n.server_max, n.server_min));
  ASSERT_TRUE(sim.start().ok());
  RawClient client(sim.port());
  ASSERT_TRUE(client.connected());
  client.send_greeting(n.client_text);
  Fields reply;
  auto r = client.read(reply);
  // read() tells Closed from Timeout, where handshake() returns -1 for both. A server that kept
  // the socket open in silence would therefore fail here.
  if (n.expected < 0) {
    EXPECT_EQ(r, RawClient::Read::Closed);
    return;
  }
  ASSERT_EQ(r, RawClient::Read::Message);
  ASSERT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply[0], std::to_string(n.expected));
  EXPECT_EQ(reply[1], "20250102 09:30:01 EST");
  EXPECT_TRUE(client.frames_terminated());
}

// A lone v150 is a range of one version, and text after the range, as in +PACEAPI, must not
// disturb the parse. The last two texts hold no usable range and are closed like a range without
// overlap.
INSTANTIATE_TEST_SUITE_P(Ranges, NegotiationTest,
                         ::testing::Values(Negotiation{"v100..176", 176, 100, 176},
                                           Negotiation{"v100..193", 176, 100, 176},
                                           Negotiation{"v100..176", 193, 100, 176},
                                           Negotiation{"v100..128", 176, 100, 128},
                                           Negotiation{"v150", 176, 100, 150},
                                           Negotiation{"v100..176 +PACEAPI", 134, 100, 134},
                                           Negotiation{"v180..190", 176, 100, -1},
                                           Negotiation{"v100..120", 176, 125, -1},
                                           Negotiation{"x100..176", 176, 100, -1},
                                           Negotiation{"v..", 176, 100, -1}));

TEST(SessionStart, SendsAccountsNextIdAndFarmNoticesGatedOnTheNegotiatedVersion) {
  ibsim::Options o = options_with(176);
  o.next_order_id = 41;
  ibsim::Simulator sim(o);
  ASSERT_TRUE(sim.start().ok());
  RawClient client(sim.port());
  // The client offers more than the server has: fields must follow 150.
  ASSERT_EQ(client.handshake("v100..150"), 150);
  client.start_api(2001);
  std::vector<Fields> before;
  auto accounts = client.wait_for("15", 3s, &before);
  ASSERT_TRUE(accounts);
  EXPECT_EQ(*accounts, (Fields{"15", "1", "DU111,U222"}));
  // Each wait consumes the messages it skips, so the three waits in a row also fix the order: 15,
  // then 9, then the 2104 notice. A 9 sent ahead of 15 would already be gone here.
  auto next_id = client.wait_for("9");
  ASSERT_TRUE(next_id);
  EXPECT_EQ(*next_id, (Fields{"9", "1", "41"}));
  auto notice = client.wait_for_error(2104);
  ASSERT_TRUE(notice);
  // error at 150: no advancedOrderRejectJson field (that came with 166).
  EXPECT_EQ(notice->size(), 5u);
  EXPECT_EQ((*notice)[2], "-1");
  EXPECT_EQ(sim.received().client_ids, std::vector<int>{2001});
  EXPECT_EQ(sim.received().negotiated_versions, std::vector<int>{150});
  EXPECT_EQ(sim.connection_count(), 1);
}

TEST(SessionStart, ServesSeveralClientIdsAndRefusesADuplicateWith326) {
  ibsim::Simulator sim(options_with(176));
  ASSERT_TRUE(sim.start().ok());
  RawClient a(sim.port()), b(sim.port()), dup(sim.port());
  ASSERT_TRUE(a.connect_as(2001));
  ASSERT_TRUE(b.connect_as(2002));
  // The version is agreed before the client id is known, so even the duplicate gets its 176.
  // connect_as would not do here: while waiting for 9 it would read past the 326 that this test
  // needs.
  ASSERT_EQ(dup.handshake(), 176);
  dup.start_api(2001);
  auto refused = dup.wait_for_error(326);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)[2], "-1");
  EXPECT_TRUE(dup.closed_within(2s));
  EXPECT_EQ(sim.connection_count(), 2);
  EXPECT_EQ(sim.received().client_ids, (std::vector<int>{2001, 2002, 2001}));
  // The first holder of the id is untouched.
  a.send_fields({"49", "1"});
  EXPECT_TRUE(a.wait_for("49"));
}

TEST(SessionStart, AClientIdIsFreeAgainAfterItsConnectionCloses) {
  ibsim::Simulator sim(options_with(176));
  ASSERT_TRUE(sim.start().ok());
  {
    // Leaving the scope closes the socket in the destructor. The simulator notices that some time
    // later, hence the wait below: a client connecting earlier could find id 7 still taken and be
    // refused with 326.
    RawClient first(sim.port());
    ASSERT_TRUE(first.connect_as(7));
  }
  // The predicate may call the simulator: it runs on a copy, outside the lock.
  ASSERT_TRUE(sim.wait_for([&](const ibsim::Received&) { return sim.connection_count() == 0; }, 3s));
  RawClient again(sim.port());
  EXPECT_TRUE(again.connect_as(7));
}

}  // namespace
