// Short-locate news into requests: status words, defaults, derived quotes.
#include <gtest/gtest.h>

#include <regex>

#include "core/dxtrade/wire/locate_conversion.h"

namespace orvane::dxtrade::wire {
namespace {

// These tests follow short-locate JSON through its two steps: decode() turns it into a wire
// struct, and to_locate_request() turns that into the request the program uses. There are two wire
// forms, order elements and update bodies, each with its own status words and its own rules for
// missing fields. An order element always converts in these tests, while an update body may give
// nothing. The helper below takes value() unchecked, so the texts must be valid JSON; wrong field
// kinds are meant to fail later, in decode().
Json parse(const std::string& text) { return parse_json(text).value(); }

// Checks the shape only, so month 99 would pass. It serves where the time is the current one and
// no fixed text can be expected.
bool looks_like_iso(const std::string& s) {
  return std::regex_match(s, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"));
}

// Matching is case-sensitive, and a word that is not known counts as Pending: "EXPIRED" is
// Expired, but "expired" is Pending.
TEST(LocateStatus, OrderStates) {
  const std::pair<const char*, ShortLocateStatus> cases[] = {
      {"PRICE_INQUIRED", ShortLocateStatus::Pending},     {"LOCATE_OFFER_RECEIVED", ShortLocateStatus::Quoted},
      {"LOCATE_OFFER_ACCEPTED", ShortLocateStatus::Accepted}, {"LOCATE_FILLED", ShortLocateStatus::Accepted},
      {"REJECTED", ShortLocateStatus::Failed},            {"EXPIRED", ShortLocateStatus::Expired},
      {"", ShortLocateStatus::Pending},                   {"expired", ShortLocateStatus::Pending},
  };
  for (const auto& [word, status] : cases) EXPECT_EQ(locate_order_state(word), status) << word;
}

// A separate vocabulary from the order states. REJECTED is Failed, while REJECTED_BY_USER is
// Declined.
TEST(LocateStatus, UpdateStatuses) {
  const std::pair<const char*, ShortLocateStatus> cases[] = {
      {"PENDING", ShortLocateStatus::Pending},   {"SUBMITTED", ShortLocateStatus::Pending},
      {"PROCESSING", ShortLocateStatus::Pending}, {"QUOTED", ShortLocateStatus::Quoted},
      {"OFFER", ShortLocateStatus::Quoted},      {"AVAILABLE", ShortLocateStatus::Quoted},
      {"ACCEPTED", ShortLocateStatus::Accepted}, {"FILLED", ShortLocateStatus::Accepted},
      {"CONFIRMED", ShortLocateStatus::Accepted}, {"DECLINED", ShortLocateStatus::Declined},
      {"REJECTED_BY_USER", ShortLocateStatus::Declined}, {"EXPIRED", ShortLocateStatus::Expired},
      {"TIMEOUT", ShortLocateStatus::Expired},   {"FAILED", ShortLocateStatus::Failed},
      {"REJECTED", ShortLocateStatus::Failed},   {"ERROR", ShortLocateStatus::Failed},
      {"quoted", ShortLocateStatus::Pending},    {"", ShortLocateStatus::Pending},
  };
  for (const auto& [word, status] : cases) EXPECT_EQ(locate_update_status(word), status) << word;
}

TEST(LocateOrderWire, FullElementWithOffer) {
  auto wire = ShortLocateOrderWire::decode(parse(R"({"orderId":4711,"accountId":"A","accountCode":"AC",
      "createdTime":1700000000123,"state":"LOCATE_OFFER_RECEIVED","symbol":"GME","requestedQuantity":500,
      "offerQuantity":400,"filledQuantity":0,"offerPrice":0.05,"fillPrice":0,"totalPrice":20,
      "provider":"LOC1","expiresIn":1700000060000,"rejectReason":null})"));
  ASSERT_TRUE(wire.ok());
  auto r = to_locate_request(wire.value());
  EXPECT_EQ(r.id, "4711");
  EXPECT_EQ(r.symbol, "GME");
  EXPECT_EQ(r.destination, "LOC1");
  EXPECT_EQ(r.requested_quantity, 500);
  EXPECT_EQ(r.status, ShortLocateStatus::Quoted);
  // Times are in milliseconds, and the fraction is dropped: 1700000000123 becomes second
  // 1700000000.
  EXPECT_EQ(r.created_at, "2023-11-14T22:13:20Z");
  ASSERT_TRUE(r.quote);
  EXPECT_EQ(r.quote->available_quantity, 400);
  EXPECT_DOUBLE_EQ(r.quote->rate_per_share, 0.05);
  EXPECT_DOUBLE_EQ(r.quote->total_cost, 20);
  // Despite its name, expiresIn holds a point in time, not a duration: it lies 60 seconds after
  // second 1700000000.
  EXPECT_EQ(r.quote->expires_at, "2023-11-14T22:14:20Z");
}

TEST(LocateOrderWire, DefaultsAndNoOffer) {
  // An offerQuantity of 0 means no offer, so there is no quote even though an expiry is given.
  auto wire = ShortLocateOrderWire::decode(parse(R"({"offerQuantity":0,"expiresIn":5})"));
  ASSERT_TRUE(wire.ok());
  auto r = to_locate_request(wire.value());
  EXPECT_EQ(r.id, "0");
  EXPECT_EQ(r.symbol, "");
  EXPECT_EQ(r.status, ShortLocateStatus::Pending);
  EXPECT_FALSE(r.quote);
  EXPECT_TRUE(looks_like_iso(r.created_at)) << r.created_at;  // stamped now
}

TEST(LocateOrderWire, OfferWithoutExpiryHasEmptyExpiry) {
  // A quantity alone is enough for a quote. A missing expiry stays empty, unlike a missing
  // creation time, which becomes the current time.
  auto r = to_locate_request(ShortLocateOrderWire::decode(parse(R"({"offerQuantity":1})")).value());
  ASSERT_TRUE(r.quote);
  EXPECT_EQ(r.quote->expires_at, "");
}

TEST(LocateOrderWire, WrongKindsFail) {
  // The repeated "state" gets through parse(), so it is decode() that must refuse it.
  for (std::string body : {R"({"orderId":1.5})", R"({"symbol":5})", R"({"offerPrice":"1"})", R"({"state":"A","state":"B"})",
                           R"([])"}) {
    EXPECT_FALSE(ShortLocateOrderWire::decode(parse(body)).ok()) << body;
  }
}

TEST(LocateUpdateBody, DerivesTotalCostFromRateAndQuantity) {
  auto body = ShortLocateUpdateBody::decode(parse(R"({"id":"L1","rate":0.02,"availableQuantity":500,
                                                      "createdTime":0})"));
  ASSERT_TRUE(body.ok());
  auto r = to_locate_request(body.value());
  ASSERT_TRUE(r && r->quote);
  EXPECT_DOUBLE_EQ(r->quote->rate_per_share, 0.02);
  // No totalCost is sent, so it is worked out: 0.02 * 500 = 10.
  EXPECT_DOUBLE_EQ(r->quote->total_cost, 10);
  EXPECT_EQ(r->quote->expires_at, "");
  // A createdTime of 0 is a real time, the epoch, and is not treated as missing.
  EXPECT_EQ(r->created_at, "1970-01-01T00:00:00Z");
}

TEST(LocateUpdateBody, FallsBackFieldByField) {
  auto r = to_locate_request(ShortLocateUpdateBody::decode(parse(R"({"requestId":"R7","quantity":300,
      "ratePerShare":0.1,"rate":0.5,"expirationTime":1700000000000,"destination":"D","symbol":"AMC",
      "status":"ACCEPTED"})")).value());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, "R7");
  EXPECT_EQ(r->requested_quantity, 300);
  EXPECT_EQ(r->status, ShortLocateStatus::Accepted);
  ASSERT_TRUE(r->quote);
  EXPECT_DOUBLE_EQ(r->quote->rate_per_share, 0.1);  // ratePerShare before rate
  EXPECT_EQ(r->quote->available_quantity, 300);     // the requested quantity
  // Uses the rate and quantity chosen above: 0.1 * 300 = 30. Taking "rate" instead would give 150.
  EXPECT_DOUBLE_EQ(r->quote->total_cost, 30);
  EXPECT_EQ(r->quote->expires_at, "2023-11-14T22:13:20Z");
}

TEST(LocateUpdateBody, IdWinsOverRequestIdAndExpiresAtOverTime) {
  auto r = to_locate_request(ShortLocateUpdateBody::decode(parse(R"({"id":"I","requestId":"R",
      "requestedQuantity":10,"quantity":99,"availableQuantity":5,"expiresAt":"soon","expirationTime":0,
      "totalCost":1.25})")).value());
  ASSERT_TRUE(r && r->quote);
  EXPECT_EQ(r->id, "I");
  EXPECT_EQ(r->requested_quantity, 10);
  EXPECT_EQ(r->quote->available_quantity, 5);
  // The text is passed on as it came, without being checked as a date.
  EXPECT_EQ(r->quote->expires_at, "soon");
  // A total that was sent is kept; working it out from the missing rate would give 0.
  EXPECT_DOUBLE_EQ(r->quote->total_cost, 1.25);
  EXPECT_DOUBLE_EQ(r->quote->rate_per_share, 0);
}

TEST(LocateUpdateBody, WithoutQuoteFieldsThereIsNoQuote) {
  // totalCost by itself does not make a quote.
  auto r = to_locate_request(ShortLocateUpdateBody::decode(parse(R"({"id":"I","totalCost":5,"message":"hi"})")).value());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->quote);
  EXPECT_EQ(r->status, ShortLocateStatus::Pending);
  EXPECT_EQ(r->symbol, "");
  EXPECT_EQ(r->requested_quantity, 0);
  EXPECT_TRUE(looks_like_iso(r->created_at));
}

TEST(LocateUpdateBody, NeitherIdGivesNothing) {
  // An order element without an id gets "0", but an update without either id is dropped.
  EXPECT_FALSE(to_locate_request(ShortLocateUpdateBody::decode(parse(R"({"symbol":"A"})")).value()));
}

TEST(LocateUpdateBody, UnrepresentableTimesGiveEmptyText) {
  // The rate is there only so that a quote exists to hold the expiry. A time too large to write as
  // a date gives empty text, not the current time and not an error.
  auto r = to_locate_request(ShortLocateUpdateBody::decode(parse(
      R"({"id":"I","createdTime":9223372036854775807,"rate":1,"expirationTime":-9223372036854775807})")).value());
  ASSERT_TRUE(r && r->quote);
  EXPECT_EQ(r->created_at, "");
  EXPECT_EQ(r->quote->expires_at, "");
}

}  // namespace
}  // namespace orvane::dxtrade::wire
