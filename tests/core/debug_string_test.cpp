/*
 * Pins the text that debug_string gives for records and broker events, down to spacing and number
 * format. A record is its type name and its name-value pairs in braces; an optional value reads
 * None or Some(...), and lists, maps and nested records are written out in place. Small records
 * are compared whole, while for long ones a prefix or a few fragments are enough. Each test builds
 * its own values, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/broker_event.h"
#include "core/types.h"

namespace orvane {
namespace {

TEST(DebugString, RecordsShowTypeNameFieldNamesAndValues) {
  Account a{"A1", "CODE", true, std::nullopt, std::vector<std::string>{"STOCK"}, std::nullopt};
  EXPECT_EQ(debug_string(a),
            R"(Account { id: "A1", account_code: Some("CODE"), paper_money: Some(true), cash_type: None, )"
            R"(trade_asset_types: Some(["STOCK"]), currency: None })");

  // NaN is a value that is present, so ask reads Some(NaN) and not None. The initialiser stops
  // before the last member, delayed, which must then read None.
  PriceQuote q{"AAPL", 1.5, std::nan(""), std::nullopt, 1700000000000};
  EXPECT_EQ(debug_string(q),
            R"(PriceQuote { symbol: "AAPL", bid: Some(1.5), ask: Some(NaN), last: None, )"
            R"(timestamp: Some(1700000000000), delayed: None })");

  // The quote is printed whole inside Some(...), and the status as a bare name without quotes. A
  // quantity of 50 stays 50, while total_cost keeps its fraction part and reads 5.0 even though it
  // is a whole number.
  ShortLocateRequest r{"L1", "GME", 100, "D", ShortLocateStatus::Quoted, ShortLocateQuote{50, 0.1, 5.0, "x"}, "c"};
  EXPECT_EQ(debug_string(r),
            R"(ShortLocateRequest { id: "L1", symbol: "GME", requested_quantity: 100, destination: "D", )"
            R"(status: Quoted, quote: Some(ShortLocateQuote { available_quantity: 50, rate_per_share: 0.1, )"
            R"(total_cost: 5.0, expires_at: "x" }), created_at: "c" })");
}

TEST(DebugString, EveryRecordUsesSnakeCaseFieldNames) {
  Order o;
  o.order_type = "LIMIT";
  o.legs = std::vector<OrderLeg>{OrderLeg{}};
  o.created_time = 5;
  std::string text = debug_string(o);
  // rfind with position 0 can match at the very start only, so this asks whether the text begins
  // with the literal.
  EXPECT_EQ(text.rfind("Order { account: None, order_id: None", 0), 0u) << text;
  for (const char* field : {"order_type: Some(\"LIMIT\")", "legs: Some([OrderLeg { instrument: None",
                            "time_in_force: None", "created_time: Some(5)", "last_fill_time: None }"}) {
    EXPECT_NE(text.find(field), std::string::npos) << field << " in " << text;
  }
  Instrument i;
  // The value contains a quote, which must come out with a backslash before it; otherwise the end
  // of the string could not be told from its content.
  i.additional_fields = std::map<std::string, std::string>{{"k", "v\"q"}};
  EXPECT_NE(debug_string(i).find(R"(additional_fields: Some({"k": "v\"q"}))"), std::string::npos);
  Position p;
  // A Json member shows as its own compact text, with no space after the colon, unlike the map
  // above, which has one.
  p.take_profit = Json::parse(R"({"a":1})");
  p.position_key = PositionKey{"9", std::nullopt};
  std::string ptext = debug_string(p);
  EXPECT_NE(ptext.find(R"(take_profit: Some({"a":1}))"), std::string::npos) << ptext;
  EXPECT_NE(ptext.find(R"(position_key: Some(PositionKey { instrument_id: Some("9"), position_code: None }))"),
            std::string::npos)
      << ptext;
  EXPECT_EQ(debug_string(SymbolSuggest{"1", "A", std::nullopt, "STOCK"}),
            R"(SymbolSuggest { id: Some("1"), symbol: Some("A"), description: None, instrument_type: Some("STOCK") })");
  EXPECT_EQ(debug_string(AccountMetrics{}).rfind("AccountMetrics { available_funds: None", 0), 0u);
}

TEST(DebugString, EventsShowKindThenFieldsInBracesOrSingleValueInParentheses) {
  struct Case {
    BrokerEvent event;
    std::string want;
  };
  // An event without data is its bare name, a single unnamed payload goes in parentheses, and
  // named fields go in braces. TradePrinted is built from a TradePrint yet lists the fields
  // directly, without that type's name. Whole prices and sizes gain a fraction part, so size 100
  // reads 100.0, while start_s and time_ms stay plain integers.
  const Case cases[] = {
      {event::Heartbeat{}, "Heartbeat"},
      {event::AccountSwitched{"B"}, R"(AccountSwitched { account_id: "B" })"},
      {event::Orders{"A", {}}, R"(Orders { account_id: "A", orders: [] })"},
      {event::Positions{"", {}}, R"(Positions { account_id: "", positions: [] })"},
      {event::Accounts{std::nullopt, {}}, R"(Accounts { current_account: None, available_accounts: [] })"},
      {event::ShortLocateDestinations{{"X", "Y"}}, R"(ShortLocateDestinations(["X", "Y"]))"},
      {event::DefaultRoutes{{{"A", {{"STOCK", "SMART"}}}}}, R"(DefaultRoutes({"A": {"STOCK": "SMART"}}))"},
      {event::Instruments{{Instrument{}}}, "Instruments([Instrument { id: None"},
      {event::PriceUpdate{PriceQuote{"S"}}, R"(PriceUpdate(PriceQuote { symbol: "S", bid: None)"},
      {event::ShortLocateUpdate{ShortLocateRequest{}}, R"(ShortLocateUpdate(ShortLocateRequest { id: "")"},
      {event::AccountMetrics{"A", AccountMetrics{}},
       R"(AccountMetrics { account_id: "A", metrics: AccountMetrics { available_funds: None)"},
      {event::TradePrinted{TradePrint{"S", 10.5, 100, 7}},
       R"(TradePrinted { symbol: "S", price: 10.5, size: 100.0, time_ms: 7 })"},
      {event::BarsLoaded{"S", {Bar{60, 1, 2, 0.5, 1.5, 10}}},
       R"(BarsLoaded { symbol: "S", bars: [Bar { start_s: 60, open: 1.0, high: 2.0, low: 0.5, close: 1.5, volume: 10.0 }] })"},
      {event::BarUpdated{"S", Bar{60, 1, 1, 1, 1, 0}}, R"(BarUpdated { symbol: "S", bar: Bar { start_s: 60, open: 1.0)"},
      {event::BarsEnded{"S", "no data"}, R"(BarsEnded { symbol: "S", message: "no data" })"},
  };
  for (const auto& c : cases) {
    std::string got = debug_string(c.event);
    // Matching at the start lets an entry stop in the middle of a record, as the Instruments one
    // does after its first field; what follows is then not compared.
    EXPECT_EQ(got.rfind(c.want, 0), 0u) << got;
  }
}

}  // namespace
}  // namespace orvane
