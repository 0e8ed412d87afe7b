// The gateway failures the connector must survive, switched on through
// Options::faults or the control calls.
#include <gtest/gtest.h>

#include "tests/ibsim/raw_client.h"
#include "tools/ibgw-sim/simulator.h"

namespace {

using ibsim_test::RawClient;
using namespace std::chrono_literals;

TEST(Faults, RefuseLeavesThePortBoundButConnectionsAreRefused) {
  ibsim::Options o;
  o.faults.refuse = true;
  ibsim::Simulator sim(o);
  ASSERT_TRUE(sim.start().ok());
  // A non-zero port shows that start() bound an address even with the fault on, so the refusal
  // below comes from a port the simulator holds.
  ASSERT_NE(sim.port(), 0);
  RawClient client(sim.port());
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.connect_errno(), ECONNREFUSED);
}

TEST(Faults, CloseDuringHandshakeEndsTheStreamBeforeTheVersionReply) {
  ibsim::Options o;
  o.faults.close_during_handshake = true;
  ibsim::Simulator sim(o);
  ASSERT_TRUE(sim.start().ok());
  RawClient client(sim.port());
  ASSERT_TRUE(client.connected());
  // The connect succeeded, so the -1 comes from the read: no two-field version reply arrives.
  // Nothing is recorded either, as the stream ends before a version is chosen and start_api is not
  // sent.
  EXPECT_EQ(client.handshake(), -1);
  EXPECT_TRUE(sim.received().negotiated_versions.empty());
  EXPECT_TRUE(sim.received().client_ids.empty());
}

TEST(Faults, CloseAfterDropsAnEstablishedSessionMidStream) {
  ibsim::Options o;
  // Long enough for connect_as and the 49 exchange below to finish, and far below the 5 s that
  // closed_within waits.
  o.faults.close_after = 400ms;
  ibsim::Simulator sim(o);
  ASSERT_TRUE(sim.start().ok());
  RawClient client(sim.port());
  ASSERT_TRUE(client.connect_as(2001));
  // Still serving right after the start...
  client.send_fields({"49", "1"});
  ASSERT_TRUE(client.wait_for("49"));
  // ...then the gateway goes away on its own.
  EXPECT_TRUE(client.closed_within(5s));
  // The client may see the close before the simulator has updated its count, so the count is
  // polled.
  EXPECT_TRUE(ibsim_test::eventually([&] { return sim.connection_count() == 0; }));
}

TEST(Faults, CloseAllConnectionsDropsEveryClientButKeepsListening) {
  ibsim::Simulator sim(ibsim::Options{});
  ASSERT_TRUE(sim.start().ok());
  RawClient a(sim.port()), b(sim.port());
  ASSERT_TRUE(a.connect_as(1));
  ASSERT_TRUE(b.connect_as(2));
  sim.close_all_connections();
  EXPECT_TRUE(a.closed_within(3s));
  EXPECT_TRUE(b.closed_within(3s));
  // Reusing id 1 also shows that the dropped session released it; an id still held would be
  // refused and connect_as would return false.
  RawClient again(sim.port());
  EXPECT_TRUE(again.connect_as(1));
}

TEST(Faults, StopClosesConnectionsAndFreesThePort) {
  ibsim::Simulator sim(ibsim::Options{});
  ASSERT_TRUE(sim.start().ok());
  RawClient client(sim.port());
  ASSERT_TRUE(client.connect_as(1));
  sim.stop();
  EXPECT_TRUE(client.closed_within(3s));
  RawClient late(sim.port());
  EXPECT_FALSE(late.connected());
  sim.stop();  // idempotent
}

TEST(Faults, StartFailsWithAnErrorForAPortInUseOrAnUnsupportedVersion) {
  ibsim::Simulator first(ibsim::Options{});
  ASSERT_TRUE(first.start().ok());
  ibsim::Options same;
  // port() gives the port `first` really holds, and `first` stays alive, so the second bind has to
  // clash.
  same.port = first.port();
  ibsim::Simulator second(same);
  auto busy = second.start();
  ASSERT_FALSE(busy.ok());
  EXPECT_NE(busy.error().message().find("bind"), std::string::npos) << busy.error().message();

  ibsim::Options old;
  old.server_version = 99;
  ibsim::Simulator third(old);
  EXPECT_FALSE(third.start().ok());
}

}  // namespace
