// Requests and their answers at the wire: orders through acknowledgement,
// fill and cancel, the snapshots, and the P&L stream by server version.
#include <gtest/gtest.h>

#include "tests/ibsim/raw_client.h"
#include "tools/ibgw-sim/simulator.h"

namespace {

using ibsim_test::Fields;
using ibsim_test::RawClient;
using namespace std::chrono_literals;

// A plain stock order at server version 176 (114 fields after the id).
Fields order_at_176(int id, const std::string& symbol, const std::string& action, const std::string& type,
                    const std::string& limit, const std::string& account) {
  Fields f{"3", std::to_string(id), "0", symbol, "STK", "", "", "", "", "SMART", "", "USD", "", "", "", "",
           action, "10", type, limit, "", "DAY", "", account, "", "0", "", "1"};
  // The 28 strings above reach as far as the transmit flag; the other 87 are sent empty, so the
  // decoder has to accept an empty field for each of them. Without the padding the order would be
  // refused with 320 for its length.
  f.resize(1 + 114, "");
  return f;
}

class OrdersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.accounts = {"DU111"};
    options_.pnl_interval = 50ms;
    options_.farm_notices = false;  // so every message read belongs to the request
    ibsim::OrderSpec manual;
    manual.symbol = "SPY";
    manual.quantity = 5;
    manual.limit_price = 500;
    manual.status = "PreSubmitted";
    // A copy, so the two orders differ in symbol and in whether a status is reported, and in
    // nothing else.
    ibsim::OrderSpec quiet = manual;
    quiet.symbol = "MSFT";
    quiet.report_status = false;
    options_.open_orders = {manual, quiet};
    // The 100 AAPL are the starting point for the position check after a fill. TSLA is a closed
    // position that has to be reported all the same.
    options_.positions = {{"DU111", "AAPL", 100, 180.0}, {"DU111", "TSLA", 0, 0}};
    options_.summary = {{"DU111", "NetLiquidation", "1000.5", "USD"}, {"DU111", "Leverage", "N/A", ""}};
    sim_ = std::make_unique<ibsim::Simulator>(options_);
    ASSERT_TRUE(sim_->start().ok());
    // The port is known only once start() has run, and a RawClient connects in its constructor and
    // cannot be copied, so it is built in place here.
    ASSERT_TRUE(client_.emplace(sim_->port()).connect_as(2001));
  }

  RawClient& client() { return *client_; }

  ibsim::Options options_;
  std::unique_ptr<ibsim::Simulator> sim_;
  // Declared after sim_ and so destroyed before it: the client's socket closes while the simulator
  // still exists.
  std::optional<RawClient> client_;
};

TEST_F(OrdersTest, ALimitOrderWorksUntilThePriceCrossesItThenFillsAndMovesThePosition) {
  client().send_fields({"61", "1"});  // positions, kept open for updates
  // 62 ends the snapshot. Reading up to it uses up the initial 61 messages, so the 61 awaited
  // after the fill is an update.
  ASSERT_TRUE(client().wait_for("62"));
  client().send_fields(order_at_176(1, "AAPL", "BUY", "LMT", "185.0", "DU111"));
  auto ack = client().wait_for("3");
  ASSERT_TRUE(ack);
  EXPECT_EQ((*ack)[1], "1");
  EXPECT_EQ((*ack)[2], "Submitted");

  // A buy at 185 fills once the price is at or below its limit. It fills at the market price of
  // 184.5, not at the limit, as the execution below shows.
  sim_->set_market_price("AAPL", 184.5);
  std::vector<Fields> seen;
  auto exec = client().wait_for("11", 3s, &seen);
  ASSERT_TRUE(exec);
  EXPECT_EQ((*exec)[1], "-1");   // unsolicited
  EXPECT_EQ((*exec)[18], "BOT");
  EXPECT_EQ((*exec)[19], "10");
  EXPECT_EQ((*exec)[20], "184.5");
  // The waits follow the order of sending: execution, status, commission report, position. One
  // that came too early would be skipped by the wait before it, and its own wait would time out.
  auto filled = client().wait_for("3");
  ASSERT_TRUE(filled);
  EXPECT_EQ((*filled)[2], "Filled");
  EXPECT_EQ((*filled)[3], "10");
  EXPECT_EQ((*filled)[4], "0");
  EXPECT_TRUE(client().wait_for("59"));  // commission report
  auto position = client().wait_for("61");
  ASSERT_TRUE(position);
  EXPECT_EQ((*position)[4], "AAPL");
  // The 100 shares configured in SetUp plus the 10 just bought.
  EXPECT_EQ((*position)[14], "110");
  EXPECT_TRUE(client().frames_terminated());
}

TEST_F(OrdersTest, AMarketOrderFillsAtOnceAtTheLastPrice) {
  // The account is left empty, which is accepted here with a single account configured; naming an
  // unknown one is refused with 201.
  client().send_fields(order_at_176(1, "TSLA", "SELL", "MKT", "", ""));
  std::optional<Fields> status;
  // Another status may come before the fill, so the loop reads on until Filled. It also ends on a
  // timeout, where status is empty and the left operand stops the dereference.
  while ((status = client().wait_for("3")) && (*status)[2] != "Filled") {
  }
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)[5], "180.1");  // avgFillPrice: TSLA's default last price
}

TEST_F(OrdersTest, CancelAnswersCancelledAnd202ThenTheGatewayCodesForRepeatsAndUnknownIds) {
  client().send_fields(order_at_176(1, "AAPL", "BUY", "LMT", "100.0", "DU111"));
  ASSERT_TRUE(client().wait_for("3"));
  client().send_fields({"4", "1", "1", ""});
  auto cancelled = client().wait_for("3");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ((*cancelled)[2], "Cancelled");
  auto notice = client().wait_for_error(202);
  ASSERT_TRUE(notice);
  EXPECT_EQ((*notice)[2], "1");
  EXPECT_EQ((*notice)[4], "Order Canceled - reason:");

  // The simulator still knows order 1 after its cancellation, so a repeat gets 161, while an id
  // that was never placed gets 10147.
  client().send_fields({"4", "1", "1", ""});
  EXPECT_TRUE(client().wait_for_error(161));
  client().send_fields({"4", "1", "99", ""});
  auto unknown = client().wait_for_error(10147);
  ASSERT_TRUE(unknown);
  EXPECT_EQ((*unknown)[2], "99");
  // Refused cancels are recorded too: the valid one, the repeat and the one for id 99.
  ASSERT_EQ(sim_->received().cancels.size(), 3u);
  EXPECT_EQ(sim_->received().cancels[0].client_id, 2001);
  EXPECT_EQ(sim_->received().cancels[0].order_id, 1);
}

TEST_F(OrdersTest, RefusesReusedIdsUnknownSymbolsAndMissingLimitPrices) {
  // Accepting id 3 also rules out lower ids, so order 2 below is refused with 103 although 2 was
  // never used.
  client().send_fields(order_at_176(3, "AAPL", "BUY", "LMT", "100.0", "DU111"));
  ASSERT_TRUE(client().wait_for("3"));
  struct Case {
    Fields order;
    int code;
  };
  // Each order breaks one rule and is valid otherwise: an id that is too low, an unknown symbol, a
  // limit order without a price, and an account other than DU111.
  const std::vector<Case> cases = {
      {order_at_176(2, "AAPL", "BUY", "LMT", "100.0", "DU111"), 103},
      {order_at_176(4, "NOPE", "BUY", "LMT", "100.0", "DU111"), 200},
      {order_at_176(5, "AAPL", "BUY", "LMT", "", "DU111"), 201},
      {order_at_176(6, "AAPL", "BUY", "LMT", "100.0", "U999"), 201},
  };
  for (const auto& c : cases) {
    client().send_fields(c.order);
    auto e = client().wait_for_error(c.code);
    ASSERT_TRUE(e) << c.code;
    EXPECT_EQ((*e)[2], c.order[1]);
  }
  // Every attempt was recorded as the client sent it.
  EXPECT_EQ(sim_->received().placed_orders.size(), 5u);
}

TEST_F(OrdersTest, AllOpenOrdersReportsConfiguredOrdersWithTheirOwnStatusThenTheEnd) {
  client().send_fields({"16", "1"});
  std::vector<Fields> seen;
  ASSERT_TRUE(client().wait_for("53", 3s, &seen));
  std::vector<std::string> kinds;
  // The closing 53 is returned by wait_for and is not in `seen`, which holds just the messages
  // before it.
  for (const auto& m : seen) kinds.push_back(m[0]);
  // SPY: openOrder + orderStatus; MSFT is configured without a status report.
  EXPECT_EQ(kinds, (std::vector<std::string>{"5", "3", "5"}));
  EXPECT_EQ(seen[0][1], "0");  // entered in TWS: order id 0
  EXPECT_EQ(seen[1][2], "PreSubmitted");
}

TEST_F(OrdersTest, PositionsIncludeClosedOnesAndSummaryValuesStayText) {
  client().send_fields({"61", "1"});
  std::vector<Fields> positions;
  ASSERT_TRUE(client().wait_for("62", 3s, &positions));
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_EQ(positions[1][4], "TSLA");
  EXPECT_EQ(positions[1][14], "0");

  // Message ids depend on the direction: the 62 received above ended the positions, while the 62
  // sent here asks for an account summary under request id 7.
  client().send_fields({"62", "1", "7", "All", "NetLiquidation,Leverage"});
  std::vector<Fields> rows;
  ASSERT_TRUE(client().wait_for("64", 3s, &rows));
  ASSERT_EQ(rows.size(), 2u);
  // N/A comes through unchanged, so values are not forced into numbers, and the empty currency
  // still takes up its field.
  EXPECT_EQ(rows[1], (Fields{"63", "1", "7", "DU111", "Leverage", "N/A", ""}));
}

TEST_F(OrdersTest, AThirdOpenAccountSummaryIsRefusedWith322UntilOneIsCancelled) {
  // A summary stays open after its end message 64, so both requests still count when the third one
  // arrives.
  for (int req : {1, 2}) {
    client().send_fields({"62", "1", std::to_string(req), "All", "NetLiquidation"});
    ASSERT_TRUE(client().wait_for("64"));
  }
  client().send_fields({"62", "1", "3", "All", "NetLiquidation"});
  auto refused = client().wait_for_error(322);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)[2], "3");
  // This cancel is not waited for. Messages on one connection are handled in turn, so the slot is
  // free by the time request 4 is read.
  client().send_fields({"63", "1", "1"});
  client().send_fields({"62", "1", "4", "All", "NetLiquidation"});
  auto end = client().wait_for("64");
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)[2], "4");
}

TEST_F(OrdersTest, ContractDetailsForAnUnknownSymbolAnswerOnlyError200) {
  Fields request{"9", "8", "5", "0", "NOPE", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", "", "", ""};
  client().send_fields(request);
  auto e = client().wait_for_error(200);
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)[2], "5");
  // Index 2 is the request id and index 4 the symbol; the rest of the request is reused as it is.
  request[2] = "6";
  request[4] = "AAPL";
  client().send_fields(request);
  std::vector<Fields> seen;
  ASSERT_TRUE(client().wait_for("52", 3s, &seen));
  // Nothing (no contractDataEnd) was sent for request 5.
  for (const auto& m : seen) EXPECT_NE(m[0], "52");
  // A 52 sent for request 5 would have ended the wait at once with nothing collected, and this
  // line would fail.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back()[0], "10");
}

struct PnlCase {
  int version;
  std::size_t fields;  // after the message id
};

class PnlByVersionTest : public ::testing::TestWithParam<PnlCase> {};

TEST_P(PnlByVersionTest, UpdatesArriveOnTheTimerWithTheFieldsOfTheVersion) {
  ibsim::Options o;
  o.accounts = {"DU111"};
  o.server_version = GetParam().version;
  o.pnl_interval = 50ms;
  // The middle value is left unset, to show that it keeps its place in the message instead of
  // being dropped.
  o.pnl = {{12.5, std::nullopt, -3.0}};
  ibsim::Simulator sim(o);
  ASSERT_TRUE(sim.start().ok());
  RawClient client(sim.port());
  ASSERT_TRUE(client.connect_as(1));
  client.send_fields({"92", "4", "DU111", ""});
  // One message could be a direct reply to the request; three in a row show that the timer keeps
  // sending.
  for (int update = 0; update < 3; ++update) {
    auto m = client.wait_for("94");
    ASSERT_TRUE(m) << update;
    ASSERT_EQ(m->size() - 1, GetParam().fields);
    EXPECT_EQ((*m)[1], "4");
    EXPECT_EQ((*m)[2], "12.5");
    // At version 128 the message ends after the request id and the first value, so index 3 exists
    // only in the longer layouts.
    if (GetParam().fields > 2) {
      EXPECT_EQ((*m)[3], "1.7976931348623157E308");  // unset
    }
  }
  client.send_fields({"93", "4"});
  // The test reads no reply to the cancel, so its effect is polled on the simulator.
  ASSERT_TRUE(ibsim_test::eventually([&] { return sim.active_subscriptions().empty(); }));
}

// The request id is among the fields counted: 2 is the id and one value, 3 adds the second value
// and 4 the third.
INSTANTIATE_TEST_SUITE_P(Versions, PnlByVersionTest,
                         ::testing::Values(PnlCase{128, 2}, PnlCase{134, 3}, PnlCase{176, 4}));

}  // namespace
