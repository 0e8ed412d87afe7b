// The bodies of orders and closes as the platform receives them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "core/dxtrade/wire/order_body.h"

namespace orvane::dxtrade::wire {
namespace {

// A complete market buy that each test changes only where it matters. The request id is fixed so
// that whole bodies can be compared as text; price, route, instrument id and position effect keep
// their defaults.
OrderRequest base_request() {
  OrderRequest r;
  r.account_id = "ACC1";
  r.terms.symbol = "AAPL";
  r.terms.side = OrderSide::Buy;
  r.terms.quantity = 100;
  r.terms.order_type = OrderType::market();
  r.terms.tif = TimeInForce::day();
  r.request_id = "gwt-uid-1234-T";
  return r;
}

// Comparing the text pins the member order and the number formats together. The sell of 100 goes
// out as -100, and the instrument id "12345" as a number without quotes.
TEST(OrderBody, FullBodyInAscendingMemberOrder) {
  auto r = base_request();
  r.terms.side = OrderSide::Sell;
  r.terms.order_type = OrderType::limit();
  r.terms.price = 12.5;
  r.terms.position_effect = "CLOSING";
  r.terms.instrument_id = "12345";
  r.route = "SMART";
  EXPECT_EQ(dump_json(build_order_body(r)),
            R"({"accountId":"ACC1","directExchange":false,"legs":[{"instrumentId":12345,"positionEffect":"CLOSING",)"
            R"("ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":12.5,"orderSide":"SELL","orderType":"LIMIT",)"
            R"("quantity":-100,"requestId":"gwt-uid-1234-T","route":"SMART","timeInForce":"DAY"})");
}

// An empty account id is still written, while the unset instrument id, price and route leave no
// member behind. The position effect, not set here, goes out as OPENING.
TEST(OrderBody, MinimalBodyLeavesOptionalMembersOut) {
  auto r = base_request();
  r.account_id = "";
  EXPECT_EQ(dump_json(build_order_body(r)),
            R"({"accountId":"","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,)"
            R"("symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":100,)"
            R"("requestId":"gwt-uid-1234-T","timeInForce":"DAY"})");
}

TEST(OrderBody, LimitPricePresence) {
  struct Case {
    std::string type;
    std::optional<double> price;
    const char* expected;  // nullptr: no limitPrice member
  };
  // A price is written only for LIMIT and STOP_LIMIT, so the 10.0 of the market order and the 9.0
  // of the stop order are left out. Presence depends on the optional being set and not on the
  // number: NaN is set, so the member is there and reads null.
  const Case cases[] = {{"MARKET", 10.0, nullptr}, {"LIMIT", std::nullopt, nullptr}, {"LIMIT", 10.25, "10.25"},
                        {"STOP_LIMIT", 12.5, "12.5"}, {"STOP", 9.0, nullptr},
                        {"LIMIT", std::numeric_limits<double>::quiet_NaN(), "null"}};
  for (const auto& c : cases) {
    auto r = base_request();
    r.terms.order_type = OrderType::parse(c.type);
    r.terms.price = c.price;
    Json body = build_order_body(r);
    if (c.expected == nullptr) {
      EXPECT_FALSE(body.contains("limitPrice")) << c.type;
    } else {
      // Stops before the lookup below: operator[] on a missing key would add a null member, and
      // the NaN row expects exactly "null".
      ASSERT_TRUE(body.contains("limitPrice")) << c.type;
      EXPECT_EQ(dump_json(body["limitPrice"]), c.expected) << c.type;
    }
  }
}

TEST(OrderBody, SignedQuantities) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    OrderSide side;
    double quantity;
    std::string expected;
  };
  constexpr OrderSide kBuy = OrderSide::Buy, kSell = OrderSide::Sell;
  // The side alone decides the sign: a buy of -100 gives 100, and a sell of -2.5 stays -2.5. Whole
  // quantities become integers, except zero, which is written as 0.0. NaN and infinity become
  // null, and 1e30 is clamped to the nearest 64-bit limit.
  const Case cases[] = {
      {kSell, 100, "-100"},       {kBuy, 100, "100"},        {kBuy, 2.5, "2.5"},
      {kBuy, -100, "100"},        {kSell, -2.5, "-2.5"},     {kBuy, 0, "0.0"},
      {kBuy, std::nan(""), "null"}, {kBuy, inf, "null"},
      {kBuy, 1e30, "9223372036854775807"}, {kSell, 1e30, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    Json q = signed_quantity(c.side, c.quantity);
    EXPECT_EQ(dump_json(q), c.expected) << side_text(c.side) << " " << c.quantity;
  }
  EXPECT_TRUE(signed_quantity(kSell, 100).is_number_integer());
  EXPECT_TRUE(signed_quantity(kBuy, 2.5).is_number_float());
}

TEST(OrderBody, InstrumentIdParsing) {
  // The whole text must be one 64-bit integer. A leading plus is accepted, but a space, a fraction
  // or trailing letters are not. 9223372036854775808 is one past the maximum and gives nothing
  // instead of wrapping or clamping.
  const std::pair<std::string, std::optional<int64_t>> cases[] = {
      {"12345", 12345},
      {"+42", 42},
      {"-7", -7},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"12a", std::nullopt},
      {"AAPL", std::nullopt},
      {" 12", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_instrument_id(text), expected) << text;

  // An id that is not a number does not stop the order: the leg goes out without instrumentId.
  auto r = base_request();
  r.terms.instrument_id = "ABC";
  EXPECT_FALSE(build_order_body(r)["legs"][0].contains("instrumentId"));
  r.terms.instrument_id = "";
  EXPECT_FALSE(build_order_body(r)["legs"][0].contains("instrumentId"));
}

// Without an account the accountId member is missing altogether, unlike in the order body, which
// writes an empty one.
TEST(CloseBody, AccountIdOnlyWhenKnown) {
  EXPECT_EQ(dump_json(build_close_body(std::string("A1"), "PC1", "AAPL", "gwt-uid-1000-u")),
            R"({"positionKey":{"accountId":"A1","positionCode":"PC1","symbol":"AAPL"},"requestId":"gwt-uid-1000-u"})");
  EXPECT_EQ(dump_json(build_close_body(std::nullopt, "PC1", "AAPL", "r")),
            R"({"positionKey":{"positionCode":"PC1","symbol":"AAPL"},"requestId":"r"})");
}

TEST(RequestId, HasTheFrontEndsShape) {
  const std::regex shape(R"(gwt-uid-(\d{4})-suffix)");
  // The number is random, so many ids are drawn. The pattern alone would also let 0000 to 0999
  // through, hence the range check.
  for (int i = 0; i < 200; ++i) {
    std::smatch m;
    std::string id = order_request_id("suffix");
    ASSERT_TRUE(std::regex_match(id, m, shape)) << id;
    int n = std::stoi(m[1]);
    EXPECT_GE(n, 1000);
    EXPECT_LE(n, 9999);
  }
  // The form of a version 4 UUID: the third group starts with 4, the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(random_uuid(), std::regex(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})")));
  EXPECT_NE(random_uuid(), random_uuid());
}

}  // namespace
}  // namespace orvane::dxtrade::wire
