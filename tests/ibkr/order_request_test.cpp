// Building the TWS order from the shell's terms, and reading order ids.
#include "core/ibkr/order_request.h"

#include <gtest/gtest.h>

namespace orvane::ibkr {
namespace {

// The contract names the stock by symbol, type, routing and currency; con_id stays 0, so it is the
// symbol that picks the instrument.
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
  // Both texts go through parse, which lets a test pass values that build_order must refuse or
  // replace, such as "STOP" or "gtc". Fields not named here keep their defaults.
  return {.symbol = "AAPL",
          .side = side,
          .quantity = 100,
          .order_type = OrderType::parse(type),
          .price = price,
          .tif = TimeInForce::parse(tif)};
}

TEST(BuildOrder, ActionTypePriceAndTif) {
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
  // The first four values of a row are the terms, the last three what TWS is sent. Time in force
  // is matched by exact case: "GTC" passes through, while "gtc" falls back to "DAY" without an
  // error.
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
    // A market order has no limit even when the terms carry a price, so the row with 99.0 expects
    // nullopt here.
    EXPECT_EQ(o->lmt_price, c.limit);
    EXPECT_EQ(o->tif, c.tws_tif);
    EXPECT_EQ(o->total_quantity, 100);
    EXPECT_EQ(o->account, "DU1");
    EXPECT_TRUE(o->transmit);
  }
}

TEST(BuildOrder, RefusalsAreConfigurationErrors) {
  auto no_price = build_order(terms(OrderSide::Buy, "LIMIT", std::nullopt, "DAY"), "DU1");
  ASSERT_FALSE(no_price.ok());
  EXPECT_EQ(no_price.error().kind(), ErrorKind::Configuration);
  // text() is the bare message; message() puts a prefix such as "config error: " before it.
  EXPECT_EQ(no_price.error().text(), "Limit price required for LIMIT orders");

  // A price of 1.0 is supplied so that the type alone can cause the refusal. Lower-case "market"
  // is refused too, and the message repeats the text as given, so parse has to keep text it does
  // not recognise.
  for (const char* type : {"STOP", "STOP_LIMIT", "market", ""}) {
    auto r = build_order(terms(OrderSide::Buy, type, 1.0, "DAY"), "DU1");
    ASSERT_FALSE(r.ok()) << type;
    EXPECT_EQ(r.error().kind(), ErrorKind::Configuration);
    EXPECT_EQ(r.error().text(), std::string("Unsupported order type: ") + type);
  }
}

TEST(ParseOrderId, SignedThirtyTwoBitDecimalOnly) {
  // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int
  // before the minus is applied.
  const std::pair<const char*, std::int32_t> good[] = {
      {"42", 42}, {"+42", 42}, {"-7", -7}, {"0", 0}, {"007", 7},
      {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
  };
  for (const auto& [text, value] : good) {
    auto r = parse_order_id(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(*r, value) << text;
  }
  // These cover one past either end of the range, a sign without digits, two signs, spaces on
  // either side, and text that starts with valid digits but does not end there, such as "12a" and
  // "0x10".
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
