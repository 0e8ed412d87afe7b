// Building the TWS order from the shell's terms, and reading order ids.
#include "core/ibkr/order_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace orvane::ibkr {
namespace {

// Checks how the shell's order terms become TWS contracts and orders, and how order ids are read
// from text. terms() and with_exits() build the input; build_order() turns it into a single order,
// and build_bracket() into an entry with its exit orders as children. Both return a result that
// holds either the value or an error, so the tests look at ok() before they use it. Refusals must
// carry the Configuration kind and an exact text.
TEST(StockContract, SmartRoutedUsdStock) {
  const tws::Contract c = stock_contract("MSFT");
  EXPECT_EQ(c.symbol, "MSFT");
  EXPECT_EQ(c.sec_type, "STK");
  EXPECT_EQ(c.exchange, "SMART");
  EXPECT_EQ(c.currency, "USD");
  EXPECT_EQ(c.con_id, 0);
}

// 100 shares of AAPL on these terms, type and time in force as the page names them.
OrderTerms terms(OrderSide side, const char* type, std::optional<double> price, const char* tif) {
  // The type and time in force go through their parsers even when they are unknown, such as
  // "STOP". Parsing must keep the original text, because build_order() quotes it in its refusal.
  return {.symbol = "AAPL",
          .side = side,
          .quantity = 100,
          .order_type = OrderType::parse(type),
          .price = price,
          .tif = TimeInForce::parse(tif)};
}

TEST(BuildOrder, ActionTypePriceAndTif) {
  // The first four fields are the input, the last four what the order must hold. price and limit
  // are separate because a price given with a market order must not reach the order.
  struct Case {
    OrderSide side;
    const char* type;
    std::optional<double> price;
    const char* tif;
    const char* action;
    const char* tws_type;
    std::optional<double> limit;
    const char* tws_tif;
  };
  // The last row shows that the time in force is matched by exact case: "gtc" is not GTC and
  // becomes DAY without an error. An unknown order type, by contrast, is refused.
  const Case cases[] = {
      {OrderSide::Buy, "MARKET", std::nullopt, "DAY", "BUY", "MKT", std::nullopt, "DAY"},
      {OrderSide::Sell, "LIMIT", 10.5, "GTC", "SELL", "LMT", 10.5, "GTC"},
      {OrderSide::Sell, "LIMIT", 1.0, "IOC", "SELL", "LMT", 1.0, "IOC"},
      {OrderSide::Buy, "MARKET", 99.0, "GTD", "BUY", "MKT", std::nullopt, "DAY"},  // price ignored, GTD sent as day
      {OrderSide::Buy, "LIMIT", 2.0, "gtc", "BUY", "LMT", 2.0, "DAY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(side_text(c.side)) + " " + c.type + " " + c.tif);
    auto o = build_order(terms(c.side, c.type, c.price, c.tif), "DU1");
    ASSERT_TRUE(o.ok()) << o.error().message();
    EXPECT_EQ(o->action, c.action);
    EXPECT_EQ(o->order_type, c.tws_type);
    // Compares two optionals, so a market order passes only if its limit is unset; a limit of 0
    // would fail.
    EXPECT_EQ(o->lmt_price, c.limit);
    EXPECT_EQ(o->tif, c.tws_tif);
    EXPECT_EQ(o->total_quantity, 100);
    EXPECT_EQ(o->account, "DU1");
    EXPECT_TRUE(o->transmit);
  }
}

TEST(BuildOrder, RefusalsAreConfigurationErrors) {
  // A missing limit is an error rather than a market order or a price of 0.
  auto no_price = build_order(terms(OrderSide::Buy, "LIMIT", std::nullopt, "DAY"), "DU1");
  ASSERT_FALSE(no_price.ok());
  EXPECT_EQ(no_price.error().kind(), ErrorKind::Configuration);
  EXPECT_EQ(no_price.error().text(), "Limit price required for LIMIT orders");

  // The price of 1.0 is valid, so only the type can cause the refusal. Lower case "market" is
  // refused as well, and for the empty type the message ends right after the colon and space.
  for (const char* type : {"STOP", "STOP_LIMIT", "market", ""}) {
    auto r = build_order(terms(OrderSide::Buy, type, 1.0, "DAY"), "DU1");
    ASSERT_FALSE(r.ok()) << type;
    EXPECT_EQ(r.error().kind(), ErrorKind::Configuration);
    EXPECT_EQ(r.error().text(), std::string("Unsupported order type: ") + type);
  }
}

OrderTerms with_exits(OrderSide side, const char* type, std::optional<double> price, std::optional<double> target,
                      std::optional<double> stop) {
  // GTC is fixed here so that the bracket test can see the exits take over the entry's time in
  // force; DAY would look the same as the fallback for unknown values.
  OrderTerms t = terms(side, type, price, "GTC");
  // Filled by position, target before stop. Both are optional doubles, so swapping them would
  // still compile.
  t.exits = {target, stop};
  return t;
}

// The exits take the opposite side of the entry and its full quantity, target before stop. A buy
// at 100 with target 104 and stop 98.5 gives a SELL LMT at 104 and then a SELL STP at 98.5.
TEST(BuildBracket, ExitsCloseTheEntryAndFollowItInOrder) {
  struct Case {
    const char* name;
    OrderTerms terms;
    std::vector<std::string> children;  // "ACTION TYPE lmt aux"
  };
  const Case cases[] = {
      {"buy limit with both exits", with_exits(OrderSide::Buy, "LIMIT", 100.0, 104.0, 98.5),
       {"SELL LMT 104 -", "SELL STP - 98.5"}},
      {"sell limit with a stop only", with_exits(OrderSide::Sell, "LIMIT", 50.0, std::nullopt, 51.25),
       {"BUY STP - 51.25"}},
      {"buy limit with a target only", with_exits(OrderSide::Buy, "LIMIT", 10.0, 10.5, std::nullopt),
       {"SELL LMT 10.5 -"}},
      // A market entry has no limit to be on the side of.
      {"market buy", with_exits(OrderSide::Buy, "MARKET", std::nullopt, 200.0, 180.0),
       {"SELL LMT 200 -", "SELL STP - 180"}},
  };
  // Prints an unset price as "-", so a price in the wrong field shows up. The stream drops
  // trailing zeros, which is why 104.0 is expected as "104".
  auto number = [](const std::optional<double>& v) {
    if (!v) return std::string("-");
    std::ostringstream out;
    out << *v;
    return out.str();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto linked = build_bracket(c.terms, "DU1");
    ASSERT_TRUE(linked.ok()) << linked.error().message();
    EXPECT_EQ(linked->entry.action, std::string(side_text(c.terms.side)));
    std::vector<std::string> children;
    for (const tws::Order& o : linked->children) {
      // A target carries its price in lmt_price and a stop in aux_price, with the other one unset.
      children.push_back(o.action + " " + o.order_type + " " + number(o.lmt_price) + " " + number(o.aux_price));
      EXPECT_EQ(o.total_quantity, 100);
      EXPECT_EQ(o.tif, "GTC");
      EXPECT_EQ(o.account, "DU1");
    }
    EXPECT_EQ(children, c.children);
  }
}

// For a buy, the stop must lie below the limit and the target above it; for a sell it is the other
// way round. Equal is refused too, as the sell with limit and target both at 100 shows. A market
// entry has no limit to compare with, so its exits need only be positive numbers, which rules out
// 0 and NaN. The last case shows that an entry refused by itself also refuses the bracket, with
// the same text as build_order().
TEST(BuildBracket, RefusesExitsThatAreNoPriceOrActOnTheEntrysFill) {
  const std::pair<OrderTerms, const char*> cases[] = {
      {with_exits(OrderSide::Buy, "LIMIT", 100.0, std::nullopt, 100.5), "Stop 100.5 is not below the entry's limit 100"},
      {with_exits(OrderSide::Buy, "LIMIT", 100.0, 99.0, std::nullopt), "Target 99 is not above the entry's limit 100"},
      {with_exits(OrderSide::Sell, "LIMIT", 100.0, std::nullopt, 99.5), "Stop 99.5 is not above the entry's limit 100"},
      {with_exits(OrderSide::Sell, "LIMIT", 100.0, 100.0, std::nullopt),
       "Target 100 is not below the entry's limit 100"},
      {with_exits(OrderSide::Buy, "MARKET", std::nullopt, std::nullopt, 0.0), "Stop price must be a positive number"},
      {with_exits(OrderSide::Buy, "MARKET", std::nullopt, std::nan(""), std::nullopt),
       "Target price must be a positive number"},
      {with_exits(OrderSide::Buy, "LIMIT", std::nullopt, std::nullopt, 1.0), "Limit price required for LIMIT orders"},
  };
  for (const auto& [t, error] : cases) {
    SCOPED_TRACE(error);
    auto linked = build_bracket(t, "DU1");
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error().kind(), ErrorKind::Configuration);
    EXPECT_EQ(linked.error().text(), error);
  }
}

TEST(ParseOrderId, SignedThirtyTwoBitDecimalOnly) {
  // Leading zeros stay decimal, and one sign is accepted. The lowest value is written as a
  // subtraction because the literal 2147483648 does not fit a 32-bit int, and the minus is applied
  // only after the literal is read.
  const std::pair<const char*, std::int32_t> good[] = {
      {"42", 42}, {"+42", 42}, {"-7", -7}, {"0", 0}, {"007", 7},
      {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
  };
  for (const auto& [text, value] : good) {
    auto r = parse_order_id(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(*r, value) << text;
  }
  // The whole text must be a number: spaces, a lone sign, a fraction or trailing letters are
  // refused rather than skipped or cut off. 2147483648 and -2147483649 lie one past each end of
  // the range, and the 20-digit value does not fit 64 bits either, so overflow must be reported
  // and not wrap to some other order's id.
  for (const char* text : {"12a", "", "+", "-", " 1", "1 ", "1.0", "2147483648", "-2147483649",
                           "99999999999999999999", "+-1", "0x10"}) {
    auto r = parse_order_id(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().kind(), ErrorKind::Configuration);
    EXPECT_EQ(r.error().text(), std::string("Invalid order ID: ") + text);
  }
}

}  // namespace
}  // namespace orvane::ibkr
