// Field layouts by server version. The expected counts are the published
// ones for a plain stock order; a miscount would shift every later field
// for a real client or gateway.
#include <gtest/gtest.h>

#include "tests/ibsim/raw_client.h"
#include "tools/ibgw-sim/messages.h"
#include "tools/ibgw-sim/simulator.h"

namespace {

using ibsim_test::Fields;
using ibsim_test::RawClient;
using namespace std::chrono_literals;

void push(Fields& f, std::initializer_list<const char*> values) {
  for (const char* v : values) f.emplace_back(v);
}

// A plain stock limit order laid out the way a client writes it at `v`.
Fields plain_stock_order(int v, int order_id) {
  Fields f{"3"};
  // Below 145 the message carries its own version ahead of the order id, which moves every later
  // field by one.
  if (v < 145) f.push_back("45");
  f.push_back(std::to_string(order_id));
  push(f, {"0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "", ""});
  push(f, {"BUY", "10", "LMT", "150.25", ""});
  push(f, {"GTC", "", "DU111", "", "0", "ref-1", "1", "0", "0", "0", "0", "0", "1", "0"});
  push(f, {"", "0", "", "", "", "", ""});
  // Present up to 176 and gone from 177 on, which is why the expected count falls from 114 to 113
  // there.
  if (v < 177) f.push_back("");
  f.push_back("");  // modelCode
  // The -1 is read back as exempt_code. Its neighbours are an empty field and a 0, so a decoder
  // that is off by one here returns a wrong value even if its total is right.
  push(f, {"0", "", "-1", "0", "", "", "0", "", "", "0", "0", "", "", "", "", "", "", "", "0"});
  push(f, {"", "", "", "", "0", ""});
  push(f, {"", "", "", "", "", "", "", ""});
  push(f, {"", "0", "", "", "0", "0", "", "", "0", "", "0", "0", "0"});
  push(f, {"0", "", "", "", "", "", "", "0"});
  push(f, {"", "", "", ""});  // extOperator, soft-dollar tier, cashQty
  push(f, {"", "", "", ""});  // MiFID II
  f.push_back("0");           // dontUseAutoPriceForHedge
  // isOmsContainer, discretionaryUpToLimitPrice, usePriceMgmtAlgo, duration,
  // postToAts, autoCancelParent, advancedErrorOverride, manualOrderTime
  const std::pair<int, const char*> gated[] = {{145, "0"}, {148, "0"}, {151, "0"}, {158, ""},
                                               {160, ""},  {162, "0"}, {166, ""},  {169, ""}};
  // Each gate reached adds one field to the 106 that a version from 145 to 176 has without them:
  // one at 145 makes 107, three at 151 make 109, and all eight at 169 make 114.
  for (const auto& [gate, value] : gated) {
    if (v >= gate) f.push_back(value);
  }
  if (v >= 183) f.push_back("");
  if (v >= 184) f.push_back("0");
  // These two fields exist for three versions only, so the count goes down again: 118 at 189, then
  // 116 at 190.
  if (v >= 187 && v < 190) push(f, {"", "2147483647"});
  if (v >= 189) f.push_back("0");
  if (v >= 192) f.push_back("");
  return f;
}

struct Layout {
  int version;
  // Counted without the leading message id, so 107 stands for a vector of 108 strings.
  std::size_t place_order_fields;
};

class PlaceOrderLayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(PlaceOrderLayoutTest, DecodesThePublishedFieldCountAndValues) {
  const Layout& l = GetParam();
  Fields order = plain_stock_order(l.version, 5);
  // Checked before anything is sent, so that a slip in plain_stock_order is not mistaken for a
  // decoding error in the simulator.
  ASSERT_EQ(order.size() - 1, l.place_order_fields) << "the test's own layout is off";

  ibsim::Options o;
  o.server_version = l.version;
  o.accounts = {"DU111"};
  ibsim::Simulator sim(o);
  ASSERT_TRUE(sim.start().ok());
  RawClient client(sim.port());
  // The client offers up to 193 and the server's own maximum caps it, so the negotiated version is
  // the one under test.
  ASSERT_TRUE(client.connect_as(3, "v100..193"));
  client.send_fields(order);
  auto status = client.wait_for("3");
  ASSERT_TRUE(status) << "no orderStatus";
  // Copied after the status has arrived, when the order is sure to have been decoded and recorded.
  ibsim::Received got = sim.received();
  EXPECT_EQ(got.malformed_messages, 0);
  ASSERT_EQ(got.placed_orders.size(), 1u);
  const ibsim::PlacedOrder& p = got.placed_orders[0];
  EXPECT_EQ(p.field_count, l.place_order_fields);
  EXPECT_EQ(p.server_version, l.version);
  EXPECT_EQ(p.client_id, 3);
  EXPECT_EQ(p.order_id, 5);
  EXPECT_EQ(p.symbol, "AAPL");
  EXPECT_EQ(p.action, "BUY");
  EXPECT_EQ(p.quantity, 10);
  EXPECT_EQ(p.order_type, "LMT");
  EXPECT_EQ(p.limit_price, 150.25);
  // The empty field must come back as no value, not as a price of 0.
  EXPECT_FALSE(p.aux_price);
  EXPECT_EQ(p.tif, "GTC");
  EXPECT_EQ(p.account, "DU111");
  EXPECT_EQ(p.order_ref, "ref-1");
  EXPECT_TRUE(p.transmit);
  EXPECT_TRUE(p.outside_rth);
  EXPECT_EQ(p.exempt_code, -1);

  // One field more or less is refused for that order id, not guessed at.
  Fields longer = plain_stock_order(l.version, 6);
  longer.push_back("");
  Fields shorter = plain_stock_order(l.version, 7);
  shorter.pop_back();
  client.send_fields(longer);
  client.send_fields(shorter);
  // Both orders go out on one connection and are answered in that order, so the first 320 belongs
  // to order 6 and the second to order 7.
  auto first = client.wait_for_error(320);
  auto second = client.wait_for_error(320);
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)[2], "6");
  EXPECT_EQ((*second)[2], "7");
  // Still the one valid order: a message of the wrong length leaves no entry in placed_orders.
  EXPECT_EQ(sim.received().placed_orders.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Versions, PlaceOrderLayoutTest,
                         ::testing::Values(Layout{145, 107}, Layout{151, 109}, Layout{163, 112}, Layout{164, 112},
                                           Layout{169, 114}, Layout{176, 114}, Layout{177, 113}, Layout{182, 113},
                                           Layout{183, 114}, Layout{184, 115}, Layout{187, 117}, Layout{189, 118},
                                           Layout{190, 116}, Layout{192, 117}, Layout{193, 117}));

struct OpenOrderLayout {
  int version;
  std::size_t fields;
};

class OpenOrderLayoutTest : public ::testing::TestWithParam<OpenOrderLayout> {};

TEST_P(OpenOrderLayoutTest, WritesThePublishedFieldCount) {
  // The message is built directly, without a socket, so the version is just an argument here. The
  // fractional quantity takes up one field like a whole one.
  ibsim::SimOrder order;
  order.order_id = 9;
  order.contract = ibsim::default_contracts().front();
  order.action = "SELL";
  order.quantity = 0.5;
  order.order_type = "LMT";
  order.limit_price = 200;
  auto m = ibsim::msg::open_order(GetParam().version, order);
  EXPECT_EQ(m.size() - 1, GetParam().fields);
  EXPECT_EQ(m[1], "9");  // no message version from 145 on
}

// As with placeOrder, the count drops by one at 177, from 127 to 126, and grows again with later
// versions, up to 132 at 193. Equal counts at 163 and 164 show that no field was added between
// them.
INSTANTIATE_TEST_SUITE_P(Versions, OpenOrderLayoutTest,
                         ::testing::Values(OpenOrderLayout{145, 117}, OpenOrderLayout{163, 122},
                                           OpenOrderLayout{164, 122}, OpenOrderLayout{176, 127},
                                           OpenOrderLayout{177, 126}, OpenOrderLayout{182, 126},
                                           OpenOrderLayout{189, 130}, OpenOrderLayout{192, 130},
                                           OpenOrderLayout{193, 132}));

TEST(OpenOrderLayout, BelowOrderContainerAMessageVersionPrecedesTheOrderId) {
  ibsim::SimOrder order;
  order.order_id = 9;
  order.contract = ibsim::default_contracts().front();
  auto m = ibsim::msg::open_order(134, order);
  EXPECT_EQ(m[1], "34");
  EXPECT_EQ(m[2], "9");
}

}  // namespace
