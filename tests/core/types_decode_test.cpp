/*
 * Checks how JSON text becomes the records of core/types.h, and which inputs the decoders must
 * refuse. The table tests wrap each decoder with decoder(), which turns its typed Result into a
 * plain Outcome, so decoders for different records can share one loop. The tests for whole records
 * call the decoders directly and look at the fields, and some write the record back with to_json
 * to compare the text. The last three tests cover string_or_number, nan_as_none and
 * epoch_ms_to_iso on their own. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/base/json.h"
#include "core/types.h"
#include "tests/support/json_text.h"

namespace orvane {
namespace {

using testing::json_text;

// Decodes `text` with every decoder and reports whether it succeeded and,
// if not, the error text.
struct Outcome {
  bool ok;
  // Empty on success. On failure it holds the full message, which the tables search for the record
  // and member name.
  std::string error;
};

using Decoder = std::function<Outcome(const Json&)>;

// Each decoder returns a different Result<R>, so they can't be stored in one table as they are.
// The lambda keeps the function pointer by value and drops the decoded record, leaving one
// signature for all of them. error() is read only on the failed branch.
template <typename R>
Decoder decoder(Result<R> (*fn)(const Json&)) {
  return [fn](const Json& j) {
    auto r = fn(j);
    return r.ok() ? Outcome{true, {}} : Outcome{false, r.error().message()};
  };
}

TEST(Decode, RejectsWrongKindsAndAcceptsTheRightOnes) {
  struct Case {
    const char* what;
    Decoder decode;
    std::string json;
    bool ok;
    // Read only for rows with ok == false; the accepted rows leave it empty.
    std::string error_part;  // expected in the message when it fails
  };
  const Decoder metrics = decoder(decode_account_metrics);
  const Decoder position = decoder(decode_position);
  const Decoder order = decoder(decode_order);
  const Decoder instrument = decoder(decode_instrument);
  const Decoder key = decoder(decode_position_key);
  const Decoder leg = decoder(decode_order_leg);
  // The limits are tested on both sides. For a 64-bit time, 9223372036854775807 passes and the
  // next number up fails; for a 32-bit precision, 2147483647 passes and 2147483648 fails, and
  // likewise at the lower end. Legs are counted from zero in messages: in [{},{"instrument":3}]
  // the first leg decodes and the error names element 1.
  const Case cases[] = {
      {"metrics number", metrics, R"({"equity":1})", true, ""},
      {"metrics text fails", metrics, R"({"equity":"1"})", false, "AccountMetrics.equity"},
      {"metrics NaN text fails", metrics, R"({"openPl":"NaN"})", false, "AccountMetrics.openPl"},
      {"metrics null is absent", metrics, R"({"equity":null})", true, ""},
      {"metrics bool fails", metrics, R"({"dayNetPl":true})", false, "dayNetPl"},
      {"not an object", metrics, R"([1,2])", false, "AccountMetrics: expected an object"},
      {"position time float fails", position, R"({"time":1.5})", false, "Position.time"},
      {"position time 1.0 fails", position, R"({"time":1.0})", false, "Position.time"},
      {"position time exponent fails", position, R"({"time":1e3})", false, "Position.time"},
      {"position time int64 max", position, R"({"time":9223372036854775807})", true, ""},
      {"position time int64 min", position, R"({"time":-9223372036854775808})", true, ""},
      {"position time above int64", position, R"({"time":9223372036854775808})", false, "Position.time"},
      {"position quantity text fails", position, R"({"quantity":"5"})", false, "Position.quantity"},
      {"position symbol number fails", position, R"({"symbol":5})", false, "Position.symbol"},
      {"position takeProfit any kind", position, R"({"takeProfit":"x","stopLoss":[1]})", true, ""},
      {"position key wrong code", position, R"({"positionKey":{"positionCode":1}})", false,
       "PositionKey.positionCode"},
      {"position key not object", position, R"({"positionKey":"k"})", false, "Position.positionKey"},
      {"key instrumentId object", key, R"({"instrumentId":{"a":1}})", true, ""},
      {"order lenient numbers", order, R"({"quantity":"NaN","limitPrice":"12","averagePrice":true,)"
                                       R"("filledQuantity":[],"remainingQuantity":{}})", true, ""},
      {"order version float fails", order, R"({"version":2.5})", false, "Order.version"},
      {"order legCount text fails", order, R"({"legCount":"1"})", false, "Order.legCount"},
      {"order finalStatus text fails", order, R"({"finalStatus":"true"})", false, "Order.finalStatus"},
      {"order legs not list", order, R"({"legs":{}})", false, "Order.legs"},
      {"order legs bad element", order, R"({"legs":[{},{"instrument":3}]})", false, "element 1"},
      {"order legs null element", order, R"({"legs":[null]})", false, "element 0"},
      {"order createdTime float fails", order, R"({"createdTime":1.5})", false, "Order.createdTime"},
      {"order side number fails", order, R"({"side":1})", false, "Order.side"},
      {"order issueTime number fails", order, R"({"issueTime":1700000000000})", false, "Order.issueTime"},
      {"leg lenient numbers", leg, R"({"price":"NaN","legRatio":null})", true, ""},
      {"instrument precision int32 max", instrument, R"({"precision":2147483647})", true, ""},
      {"instrument precision int32 min", instrument, R"({"precision":-2147483648})", true, ""},
      {"instrument precision above int32", instrument, R"({"precision":2147483648})", false, "Instrument.precision"},
      {"instrument precision below int32", instrument, R"({"precision":-2147483649})", false, "Instrument.precision"},
      {"instrument quantityPrecision float", instrument, R"({"quantityPrecision":2.0})", false, "quantityPrecision"},
      {"instrument currencyPrecision text", instrument, R"({"currencyPrecision":"2"})", false, "currencyPrecision"},
      {"instrument lotSize text", instrument, R"({"lotSize":"100"})", false, "Instrument.lotSize"},
      {"instrument open number", instrument, R"({"open":1})", false, "Instrument.open"},
      {"instrument fields not object", instrument, R"({"additionalFields":["a"]})", false, "additionalFields"},
      {"instrument field value number", instrument, R"({"additionalFields":{"a":1}})", false, "additionalFields"},
      {"instrument field value null", instrument, R"({"additionalFields":{"a":null}})", false, "additionalFields"},
      {"instrument id number", instrument, R"({"id":12345})", true, ""},
  };
  for (const auto& c : cases) {
    Outcome got = c.decode(json_text(c.json));
    EXPECT_EQ(got.ok, c.ok) << c.what << ": " << got.error;
    // A failed decode must carry both the general "JSON error: " text and the name of the member
    // at fault. Both are substring searches, so the rest of the wording may change.
    if (!c.ok) {
      EXPECT_NE(got.error.find("JSON error: "), std::string::npos) << c.what;
      EXPECT_NE(got.error.find(c.error_part), std::string::npos) << c.what << ": " << got.error;
    }
  }
}

// The decoder has to see both copies of a member for this to work: a Json that kept just the last
// one would decode without complaint. A null copy counts too. {"symbol":null} alone means absent,
// but null followed by "A" is refused.
TEST(Decode, AMemberGivenTwiceFailsTheRecordEvenWhenOneIsNull) {
  struct Case {
    const char* what;
    Decoder decode;
    std::string json;
    std::string error_part;
  };
  // For nested records the error names the inner record, so a repeat inside positionKey is
  // reported as PositionKey.instrumentId and not as Position.positionKey.
  const Case cases[] = {
      {"order id", decoder(decode_order), R"({"orderId":1,"status":"X","orderId":2})", "Order.orderId: member given twice"},
      {"lenient number", decoder(decode_order), R"({"quantity":"NaN","quantity":1})", "Order.quantity"},
      {"null then value", decoder(decode_position), R"({"symbol":null,"symbol":"A"})", "Position.symbol"},
      {"metrics", decoder(decode_account_metrics), R"({"equity":1,"equity":1})", "AccountMetrics.equity"},
      {"instrument", decoder(decode_instrument), R"({"symbol":"A","symbol":"B"})", "Instrument.symbol"},
      {"nested key", decoder(decode_position), R"({"positionKey":{"instrumentId":1,"instrumentId":2}})",
       "PositionKey.instrumentId"},
      {"nested leg", decoder(decode_order), R"({"legs":[{"price":1,"price":2}]})", "OrderLeg.price"},
  };
  for (const auto& c : cases) {
    Outcome got = c.decode(json_text(c.json));
    EXPECT_FALSE(got.ok) << c.what;
    EXPECT_NE(got.error.find(c.error_part), std::string::npos) << c.what << ": " << got.error;
  }
}

// The repeat rule covers the members a record knows. "extra" given twice is skipped like any
// unknown member, and the status after it is still read.
TEST(Decode, RepeatedUnknownMembersAreIgnored) {
  auto order = decode_order(json_text(R"({"extra":1,"extra":2,"status":"FILLED"})"));
  ASSERT_TRUE(order.ok()) << order.error().message();
  EXPECT_EQ(order->status, "FILLED");
}

// Feeds an order with the members that to_json leaves out again, plus an unknown one, and follows
// it through decoding and back to text.
TEST(Decode, OrderReadsEveryMemberIncludingInputOnlyOnes) {
  auto order = decode_order(json_text(R"({
    "account":"ACC","orderId":987654321,"orderCode":"OC","version":4,"clientOrderId":"c",
    "actionCode":"A","legCount":1,"type":"LIMIT","instrument":"AAPL","status":"WORKING",
    "finalStatus":false,"side":"BUY","tif":"DAY",
    "legs":[{"instrument":"AAPL","positionEffect":"OPENING","price":1.5,"legRatio":1,
             "quantity":100,"filledQuantity":0,"remainingQuantity":100,"averagePrice":"NaN"}],
    "issueTime":"i","transactionTime":"t","orderChainId":"777","quantity":100,"limitPrice":1.5,
    "averagePrice":"NaN","filledQuantity":0,"remainingQuantity":100,"timeInForce":"GTC",
    "instruments":[{"symbol":"AAPL"}],"createdTime":1700000000000,"modifiedTime":1700000000001,
    "lastFillTime":1700000000002,"somethingNew":{"ignored":true}})"));
  ASSERT_TRUE(order.ok()) << order.error().message();
  const Order& o = *order;
  // The order id arrives as a JSON number and the chain id as text, yet both end up as text
  // fields.
  EXPECT_EQ(o.order_id, "987654321");
  EXPECT_EQ(o.order_chain_id, "777");
  EXPECT_EQ(o.version, 4);
  EXPECT_EQ(o.order_type, "LIMIT");
  EXPECT_EQ(o.final_status, false);
  // These two must be ASSERTs: the lines after them dereference the optional and index the first
  // leg.
  ASSERT_TRUE(o.legs.has_value());
  ASSERT_EQ(o.legs->size(), 1u);
  EXPECT_EQ((*o.legs)[0].quantity, 100.0);
  // The text "NaN" decodes to an absent value, both in the leg here and in the order itself below.
  EXPECT_FALSE((*o.legs)[0].average_price.has_value());
  EXPECT_FALSE(o.average_price.has_value());
  EXPECT_EQ(o.time_in_force, "GTC");
  EXPECT_EQ(o.created_time, 1700000000000);
  EXPECT_EQ(o.last_fill_time, 1700000000002);
  ASSERT_TRUE(o.instruments.has_value());
  // instruments is kept as raw JSON, not decoded into Instrument records, so it can be dumped and
  // compared as text.
  EXPECT_EQ(dump_json(*o.instruments), R"([{"symbol":"AAPL"}])");

  // Round trip to the page: the id in quotes, NaN as null, no input-only members.
  std::string out = dump_json(to_json(o));
  EXPECT_NE(out.find(R"("orderId":"987654321")"), std::string::npos);
  EXPECT_NE(out.find(R"("averagePrice":null)"), std::string::npos);
  EXPECT_EQ(out.find("createdTime"), std::string::npos);
}

// A null member and a missing member must give the same empty optional. For positionKey this means
// null is not treated as a wrong kind, although the text "k" in its place is an error.
TEST(Decode, NullIsAbsentAndMissingIsAbsent) {
  auto pos = decode_position(json_text(R"({"uid":null,"takeProfit":null,"positionKey":null})"));
  ASSERT_TRUE(pos.ok());
  EXPECT_FALSE(pos->uid.has_value());
  EXPECT_FALSE(pos->take_profit.has_value());
  EXPECT_FALSE(pos->position_key.has_value());
  auto ins = decode_instrument(json_text("{}"));
  ASSERT_TRUE(ins.ok());
  EXPECT_FALSE(ins->additional_fields.has_value());
  EXPECT_TRUE(to_json(*ins)["additionalFields"].is_null());
}

// takeProfit is carried as free JSON. The sample puts "z" last and has a null inside a list, so
// sorting the members or dropping nulls would change the text and fail the comparison.
TEST(Decode, PositionKeepsTakeProfitObjectExactly) {
  const std::string tp = R"({"orderId":12,"price":101.5,"legs":[{"a":null}],"z":"last"})";
  // The raw string is closed before tp and opened again after it, which puts the same text into
  // the input that the output is compared with.
  auto pos = decode_position(json_text(R"({"takeProfit":)" + tp + R"(,"positionKey":{"instrumentId":42,"positionCode":"P"}})"));
  ASSERT_TRUE(pos.ok()) << pos.error().message();
  EXPECT_EQ(dump_json(to_json(*pos)["takeProfit"]), tp);
  // instrumentId came in as the number 42 and is held as text, as order ids are.
  EXPECT_EQ(pos->position_key->instrument_id, "42");
}

// A negative precision such as -3 is a valid value, and an additional field may hold an empty
// text; only values that aren't text are refused there.
TEST(Decode, InstrumentReadsPrecisionsAndAdditionalFields) {
  auto ins = decode_instrument(json_text(
      R"({"id":1001,"symbol":"MSFT","currencyPrecision":2,"precision":-3,"pipsSize":0.01,)"
      R"("additionalFields":{"borrowStatus":"HTB","x":""},"open":true})"));
  ASSERT_TRUE(ins.ok()) << ins.error().message();
  EXPECT_EQ(ins->id, "1001");
  EXPECT_EQ(ins->precision, -3);
  EXPECT_EQ(ins->currency_precision, 2);
  EXPECT_EQ(ins->pips_size, 0.01);
  EXPECT_EQ(ins->open, true);
  ASSERT_TRUE(ins->additional_fields.has_value());
  EXPECT_EQ(ins->additional_fields->at("borrowStatus"), "HTB");
}

// The result is always text or nothing. Text passes through unchanged, so "007" keeps its zeros;
// numbers and bools become their JSON spelling; lists and objects become compact JSON, so [1, "a"]
// loses its space.
TEST(StringOrNumber, DecodesEveryJsonKind) {
  struct Case {
    std::string json;  // empty means the member is missing
    // nullopt stands for both missing and null, while an empty JSON string is a value of its own.
    std::optional<std::string> want;
  };
  // 18446744073709551615 is the largest unsigned 64-bit number. It would be altered by a detour
  // through a signed integer or a double, so this row guards long ids.
  const Case cases[] = {
      {"", std::nullopt},
      {"null", std::nullopt},
      {R"("abc")", "abc"},
      {R"("")", ""},
      {R"("007")", "007"},
      {"12345", "12345"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"1.5", "1.5"},
      {"true", "true"},
      {"false", "false"},
      {"[1, \"a\"]", R"([1,"a"])"},
      {R"({"k": 1})", R"({"k":1})"},
  };
  for (const auto& c : cases) {
    // A missing member is passed as a null pointer, which is why these functions take a pointer
    // and not a reference.
    if (c.json.empty()) {
      EXPECT_EQ(string_or_number(nullptr), c.want);
      continue;
    }
    Json j = json_text(c.json);
    EXPECT_EQ(string_or_number(&j), c.want) << c.json;
  }
}

// Text is never parsed as a number here: "12.5" gives nothing, just as "NaN" does. A whole number
// such as 12 is widened to 12.0.
TEST(NanAsNone, OnlyNumbersGiveAValue) {
  struct Case {
    std::string json;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"", std::nullopt},        {"null", std::nullopt},  {R"("NaN")", std::nullopt},
      {R"("12.5")", std::nullopt}, {"true", std::nullopt}, {"false", std::nullopt},
      {"[1]", std::nullopt},     {R"({"a":1})", std::nullopt}, {"12", 12.0},
      {"-3", -3.0},              {"0.25", 0.25},          {"1e3", 1000.0},
  };
  for (const auto& c : cases) {
    if (c.json.empty()) {
      EXPECT_EQ(nan_as_none(nullptr), c.want);
      continue;
    }
    Json j = json_text(c.json);
    EXPECT_EQ(nan_as_none(&j), c.want) << c.json;
  }
}

// Seconds come from rounding down, not toward zero. For -1 ms, rounding down gives second -1,
// which is 23:59:59 of the day before; cutting toward zero would give 1970. In the same way -1001
// ms falls in second -2, which is 23:59:58.
TEST(EpochMsToIso, DropsMillisecondsTowardTheEarlierSecond) {
  struct Case {
    int64_t ms;
    // An empty text is the answer for times outside the years 0000 to 9999.
    const char* want;
  };
  // The range is checked at the exact millisecond: 253402300799999 is still in the year 9999 and
  // one more gives "", while -62167219200000 is the start of year 0000 and one less gives "". The
  // int64 extremes must end the same way.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {999, "1970-01-01T00:00:00Z"},
      {1000, "1970-01-01T00:00:01Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-1000, "1969-12-31T23:59:59Z"},
      {-1001, "1969-12-31T23:59:58Z"},
      {1700000000123, "2023-11-14T22:13:20Z"},
      {1700000000999, "2023-11-14T22:13:20Z"},
      {951782400000, "2000-02-29T00:00:00Z"},  // leap day of a century leap year
      {4107542400000, "2100-03-01T00:00:00Z"},  // 2100 is not a leap year
      {-62167219200000, "0000-01-01T00:00:00Z"},
      {253402300799999, "9999-12-31T23:59:59Z"},
      {253402300800000, ""},
      {-62167219200001, ""},
      {INT64_MAX, ""},
      {INT64_MIN, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(epoch_ms_to_iso(c.ms), c.want) << c.ms;
}

}  // namespace
}  // namespace orvane
