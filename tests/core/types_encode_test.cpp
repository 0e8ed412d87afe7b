/*
 * Checks how the records of core/types.h are written as JSON. There are two encoders: to_json
 * builds a Json value and write_json streams into a JsonWriter. encoded() and written() turn their
 * results into text, so they can be compared character by character. Most tests fix the output of
 * to_json against literal text or single members, and WriterMatchesDomEncoderOnEveryRecord then
 * holds the streaming writer to the same text. A member added to a record therefore has to appear
 * in both encoders, in the same place, and in the expected strings here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/json_writer.h"
#include "core/types.h"

namespace orvane {
namespace {

template <typename R>
std::string encoded(const R& record) {
  return dump_json(to_json(record));
}

// Runs the streaming encoder alone, with a fresh writer for each record, and takes the finished
// text out of it. No Json value is built on this path.
template <typename R>
std::string written(const R& record) {
  JsonWriter w;
  write_json(w, record);
  return w.take();
}

// Keeps the order in which the Json walks its members, so back() is the last member of the record.
std::vector<std::string> member_names(const Json& j) {
  std::vector<std::string> names;
  for (const auto& [k, v] : j.items()) names.push_back(k);
  return names;
}

// Default-constructed records: every member is present, in table order, and
// every absent value (lists and maps included) is null.
TEST(Encode, EmptyRecordsWriteEveryMemberAsNullInFixedOrder) {
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  // The whole text is compared, so a renamed, moved or missing member fails. Fields that aren't
  // optional show their defaults instead of null: an empty ShortLocateQuote has 0, 0.0 and "", and
  // a new ShortLocateRequest has the status PENDING.
  const Case cases[] = {
      {"Account", encoded(Account{}),
       R"({"id":"","accountCode":null,"paperMoney":null,"cashType":null,"tradeAssetTypes":null,"currency":null})"},
      {"AccountMetrics", encoded(AccountMetrics{}),
       R"({"availableFunds":null,"openPl":null,"equity":null,"initialMargin":null,"maintenanceMargin":null,)"
       R"("netLiquidation":null,"cashWithoutLoan":null,"stockBuyingPower":null,"settledFunds":null,)"
       R"("dayClosedPl":null,"dayNetPl":null,"dayOpenPl":null})"},
      {"PositionKey", encoded(PositionKey{}), R"({"instrumentId":null,"positionCode":null})"},
      {"Position", encoded(Position{}),
       R"({"uid":null,"accountId":null,"positionKey":null,"quantity":null,"cost":null,"costBasis":null,)"
       R"("openCost":null,"marginRate":null,"time":null,"modifiedTime":null,"userLogin":null,)"
       R"("takeProfit":null,"stopLoss":null,"symbol":null})"},
      {"OrderLeg", encoded(OrderLeg{}),
       R"({"instrument":null,"positionEffect":null,"price":null,"legRatio":null,"quantity":null,)"
       R"("filledQuantity":null,"remainingQuantity":null,"averagePrice":null})"},
      {"Order", encoded(Order{}),
       R"({"account":null,"orderId":null,"orderCode":null,"version":null,"clientOrderId":null,)"
       R"("actionCode":null,"legCount":null,"type":null,"instrument":null,"status":null,"finalStatus":null,)"
       R"("side":null,"tif":null,"legs":null,"issueTime":null,"transactionTime":null,"orderChainId":null,)"
       R"("quantity":null,"limitPrice":null,"averagePrice":null,"filledQuantity":null,)"
       R"("remainingQuantity":null,"timeInForce":null,"rejectReason":null,"parentId":null,"stopPrice":null})"},
      {"Instrument", encoded(Instrument{}),
       R"({"id":null,"symbol":null,"description":null,"type":null,"subtype":null,"currency":null,)"
       R"("currencyPrecision":null,"precision":null,"pipsSize":null,"quantityIncrement":null,)"
       R"("quantityPrecision":null,"priceIncrement":null,"lotSize":null,"multiplier":null,"open":null,)"
       R"("tradingHours":null,"additionalFields":null})"},
      {"PriceQuote", encoded(PriceQuote{"AAPL"}),
       R"({"symbol":"AAPL","bid":null,"ask":null,"last":null,"timestamp":null,"delayed":null})"},
      {"ShortLocateQuote", encoded(ShortLocateQuote{}),
       R"({"availableQuantity":0,"ratePerShare":0.0,"totalCost":0.0,"expiresAt":""})"},
      {"ShortLocateRequest", encoded(ShortLocateRequest{}),
       R"({"id":"","symbol":"","requestedQuantity":0,"destination":"","status":"PENDING","quote":null,)"
       R"("createdAt":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// An order with nearly every field set, shared by the member checks and by the comparison of the
// two encoders. The reject reason, parent id and stop price stay unset, so absent members are
// covered as well.
Order full_order() {
  Order o;
  o.account = "ACC-1";
  o.order_id = "987654321";
  o.order_code = "OC";
  o.version = 3;
  o.client_order_id = "cl-1";
  o.action_code = "NEW";
  o.leg_count = 1;
  o.order_type = "LIMIT";
  o.instrument = "AAPL";
  o.status = "WORKING";
  o.final_status = false;
  o.side = "BUY";
  o.tif = "DAY";
  // The leg is filled by position, and six of its values are numbers. Moving a field in OrderLeg
  // would still compile and shift the values silently.
  o.legs = std::vector<OrderLeg>{OrderLeg{"AAPL", "OPENING", 150.25, 1.0, 100.0, 0.0, 100.0, std::nullopt}};
  o.issue_time = "2023-11-14T22:13:20Z";
  o.transaction_time = "2023-11-14T22:13:21Z";
  o.order_chain_id = "555";
  o.quantity = 100.0;
  o.limit_price = 150.25;
  // Present but not finite, unlike the absent average price of the leg above. Together with the
  // infinite remaining quantity it shows that such values are written as null too, since JSON has
  // no spelling for them.
  o.average_price = std::nan("");
  o.filled_quantity = 0.0;
  o.remaining_quantity = std::numeric_limits<double>::infinity();
  o.time_in_force = "GTC";
  // Set here, with the three times below, so the test can prove they are left out of the output
  // even when they hold a value.
  o.instruments = Json::array({"AAPL"});
  o.created_time = 1700000000000;
  o.modified_time = 1700000000001;
  o.last_fill_time = 1700000000002;
  return o;
}

TEST(Encode, OrderWritesIdsAsTextNonFiniteAsNullAndNoInputOnlyMembers) {
  Json j = to_json(full_order());
  EXPECT_EQ(j["orderId"], "987654321");
  EXPECT_TRUE(j["orderId"].is_string());
  EXPECT_EQ(j["orderChainId"], "555");
  EXPECT_TRUE(j["averagePrice"].is_null());
  EXPECT_TRUE(j["remainingQuantity"].is_null());
  EXPECT_EQ(j["version"], 3);
  EXPECT_EQ(j["legs"][0]["price"], 150.25);
  EXPECT_TRUE(j["legs"][0]["averagePrice"].is_null());
  for (const char* input_only : {"instruments", "createdTime", "modifiedTime", "lastFillTime"}) {
    EXPECT_FALSE(j.contains(input_only)) << input_only;
  }
  // The 26 members include the three that full_order leaves unset, because absent values are
  // written as null and not skipped.
  EXPECT_EQ(j.size(), 26u);
  EXPECT_EQ(member_names(j).back(), "stopPrice");
}

// Both fields hold any JSON value, here an object and a bare number. In the nested object "b"
// stands before "a", so an encoder that sorted names would fail the text comparison.
TEST(Encode, PositionWritesTakeProfitAndStopLossBackExactly) {
  Position p;
  p.take_profit = Json::parse(R"({"price":12.5,"nested":{"b":[1,"x",null],"a":true}})");
  p.stop_loss = Json(7);
  p.position_key = PositionKey{"1234", "PC-1"};
  p.time = -5;
  Json j = to_json(p);
  EXPECT_EQ(dump_json(j["takeProfit"]), R"({"price":12.5,"nested":{"b":[1,"x",null],"a":true}})");
  EXPECT_EQ(j["stopLoss"], 7);
  EXPECT_EQ(dump_json(j["positionKey"]), R"({"instrumentId":"1234","positionCode":"PC-1"})");
  EXPECT_EQ(j["time"], -5);
}

// An absent map and an empty one are different on the page: the first is written as null, the
// second as {}.
TEST(Encode, InstrumentWritesAdditionalFieldsAsObjectOnlyWhenPresent) {
  Instrument i;
  EXPECT_TRUE(to_json(i)["additionalFields"].is_null());
  i.additional_fields = std::map<std::string, std::string>{};
  EXPECT_EQ(dump_json(to_json(i)["additionalFields"]), "{}");
  // std::map sorts its keys, so "a" is written before "borrow" although it was given second.
  i.additional_fields = std::map<std::string, std::string>{{"borrow", "EASY"}, {"a", "1"}};
  EXPECT_EQ(dump_json(to_json(i)["additionalFields"]), R"({"a":"1","borrow":"EASY"})");
  // The smallest 32-bit int is built by subtraction because 2147483648 doesn't fit an int, so the
  // literal with a minus sign would have a wider type.
  i.precision = -2147483647 - 1;
  EXPECT_EQ(to_json(i)["precision"], -2147483648LL);
}

// Numbers keep the form of their field type: the integer quantity prints as 400, and the double
// total prints as 20.0, not 20.
TEST(Encode, AccountAndShortLocateRequestWriteTheirNestedValues) {
  Account a{"A1", "CODE", true, "CASH", std::vector<std::string>{"STOCK", "OPTION"}, "USD"};
  EXPECT_EQ(encoded(a),
            R"({"id":"A1","accountCode":"CODE","paperMoney":true,"cashType":"CASH",)"
            R"("tradeAssetTypes":["STOCK","OPTION"],"currency":"USD"})");
  ShortLocateRequest r{"L1", "GME", 500, "DEST", ShortLocateStatus::Quoted,
                       ShortLocateQuote{400, 0.05, 20.0, "2024-01-01T10:00:00Z"}, "2024-01-01T09:59:00Z"};
  EXPECT_EQ(encoded(r),
            R"({"id":"L1","symbol":"GME","requestedQuantity":500,"destination":"DEST","status":"QUOTED",)"
            R"("quote":{"availableQuantity":400,"ratePerShare":0.05,"totalCost":20.0,)"
            R"("expiresAt":"2024-01-01T10:00:00Z"},"createdAt":"2024-01-01T09:59:00Z"})");
}

// The texts are part of the output format. A new status needs a row here as well as a text in the
// encoder.
TEST(Encode, ShortLocateStatusTexts) {
  const std::pair<ShortLocateStatus, const char*> cases[] = {
      {ShortLocateStatus::Pending, "PENDING"},   {ShortLocateStatus::Quoted, "QUOTED"},
      {ShortLocateStatus::Accepted, "ACCEPTED"}, {ShortLocateStatus::Declined, "DECLINED"},
      {ShortLocateStatus::Expired, "EXPIRED"},   {ShortLocateStatus::Failed, "FAILED"},
  };
  for (const auto& [status, text] : cases) {
    ShortLocateRequest r;
    r.status = status;
    EXPECT_EQ(to_json(r)["status"], text);
  }
}

// The streaming writer is the snapshot's hot path; it must agree with the
// DOM encoder on every record, including awkward values.
TEST(Encode, WriterMatchesDomEncoderOnEveryRecord) {
  // Each value strains a different part of the writer: a quote and a line break need escaping, the
  // symbol holds a two-byte UTF-8 letter, and -0.0 and 1e300 test number formatting.
  Position p;
  p.uid = "u\"1\n";
  p.symbol = "caf\xC3\xA9";
  p.take_profit = Json::parse(R"({"x":[1.0,2]})");
  p.quantity = -0.0;
  p.cost = 1e300;
  Instrument ins;
  ins.id = "7";
  // The key needs an escape and the value ends in a byte that is not valid UTF-8. The test only
  // asks that both encoders treat it alike, not what they write for it.
  ins.additional_fields = std::map<std::string, std::string>{{"k\t", "bad\xFF"}};
  ins.pips_size = std::nan("");
  AccountMetrics m;
  m.equity = 100000.0;
  m.open_pl = -12.345;
  // An empty list of asset types is set here, which is a different case from the absent list of a
  // default Account.
  Account a{"A", std::nullopt, false, std::nullopt, std::vector<std::string>{}, std::nullopt};
  ShortLocateRequest r;
  r.quote = ShortLocateQuote{1, std::numeric_limits<double>::quiet_NaN(), 2.5, "t"};

  EXPECT_EQ(written(full_order()), encoded(full_order()));
  EXPECT_EQ(written(Order{}), encoded(Order{}));
  EXPECT_EQ(written(p), encoded(p));
  EXPECT_EQ(written(ins), encoded(ins));
  EXPECT_EQ(written(m), encoded(m));
  EXPECT_EQ(written(a), encoded(a));
  EXPECT_EQ(written(r), encoded(r));
  EXPECT_EQ(written(PriceQuote{"X", 1.0, 2.0, std::nullopt, 5}), encoded(PriceQuote{"X", 1.0, 2.0, std::nullopt, 5}));
}

// Absent, NaN and infinite values all become null, so a reader of the JSON can't tell them apart.
TEST(OptionalNumberJson, AbsentAndNonFiniteAreNull) {
  EXPECT_TRUE(optional_number_json(std::nullopt).is_null());
  EXPECT_TRUE(optional_number_json(std::nan("")).is_null());
  EXPECT_TRUE(optional_number_json(-std::numeric_limits<double>::infinity()).is_null());
  EXPECT_EQ(optional_number_json(2.5), 2.5);
}

}  // namespace
}  // namespace orvane
