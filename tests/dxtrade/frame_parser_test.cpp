// Splitting Atmosphere frames: the plain cases, the two recoveries, and
// frames built to make a naive recovery quadratic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dxtrade/wire/frame_parser.h"

namespace orvane::dxtrade::wire {
namespace {

// What a parsed message is reduced to for comparison: its kind and, for
// orders, the account and order ids (enough to tell envelopes apart).
std::string summary(const DxTradeMessage& m) {
  if (const auto* o = std::get_if<OrdersMessage>(&m.kind)) {
    std::string s = "ORDERS@" + o->account_id;
    for (const auto& order : o->orders) s += ":" + order.order_id.value_or("-");
    return s;
  }
  if (const auto* u = std::get_if<UnhandledMessage>(&m.kind)) return "UNHANDLED:" + u->type;
  if (m.is_accounts()) return "ACCOUNTS";
  if (std::holds_alternative<QuotesMessage>(m.kind)) return "QUOTE";
  return "OTHER";
}

std::vector<std::string> summaries(const FrameParseResult& r) {
  std::vector<std::string> out;
  for (const auto& m : r.messages) out.push_back(summary(m));
  return out;
}

const std::string kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kUuidUpper = "0F8FAD5B-D9CB-469F-A165-70867728950E";

std::string orders(const std::string& account, int id) {
  return R"({"type":"ORDERS","accountId":")" + account + R"(","body":[{"orderId":)" + std::to_string(id) + "}]}";
}

struct FrameCase {
  std::string name;
  std::string frame;
  std::optional<std::string> tracking_id;
  std::vector<std::string> messages;
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameParserTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameParserTable, YieldsTrackingIdAndMessagesInOrder) {
  const auto& c = GetParam();
  auto result = parse_atmosphere_frame(c.frame);
  EXPECT_EQ(result.tracking_id, c.tracking_id);
  EXPECT_EQ(summaries(result), c.messages);
}

const std::string kPipeInString =
    R"({"type":"ORDERS","accountId":"A|B","body":[{"orderId":1,"clientOrderId":"x|y|z"}]})";

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameParserTable,
    ::testing::Values(
        FrameCase{"Empty", "", std::nullopt, {}},
        FrameCase{"OnlySeparators", "|||", std::nullopt, {}},
        FrameCase{"PrefixAndEnvelope", "52|" + orders("A", 1), std::nullopt, {"ORDERS@A:1"}},
        FrameCase{"TwoPrefixedEnvelopes", "52|" + orders("A", 1) + "|52|" + orders("B", 2), std::nullopt,
                  {"ORDERS@A:1", "ORDERS@B:2"}},
        FrameCase{"UuidOnly", kUuid, kUuid, {}},
        FrameCase{"UppercaseUuid", kUuidUpper + "|", kUuidUpper, {}},
        // The second UUID-shaped part is no longer a tracking id; it is not JSON either.
        FrameCase{"SecondUuidIsSkipped", kUuid + "|" + kUuidUpper + "|" + orders("A", 1), kUuid, {"ORDERS@A:1"}},
        FrameCase{"NonHexUuidShape", "0f8fad5b-d9cb-469f-a165-70867728950g", std::nullopt, {}},
        FrameCase{"HeartbeatLetter", "X", std::nullopt, {}},
        FrameCase{"CutOffEnvelope", R"(10|{"type":"ORD)", std::nullopt, {}},
        FrameCase{"EnvelopeWithoutAccountAndBody", R"({"type":"SOMETHING"})", std::nullopt, {"UNHANDLED:SOMETHING"}},
        FrameCase{"MissingTypeIsSkipped", R"({"accountId":"A"}|)" + orders("A", 1), std::nullopt, {"ORDERS@A:1"}},
        FrameCase{"DuplicateTypeIsSkipped", R"({"type":"ORDERS","type":"QUOTE","body":[]})", std::nullopt, {}},
        FrameCase{"ArrayIsNotAnEnvelope", "[1,2]|" + orders("A", 1), std::nullopt, {"ORDERS@A:1"}},
        FrameCase{"TrailingGarbageIsSkipped", orders("A", 1) + "x|" + orders("B", 2), std::nullopt, {"ORDERS@B:2"}},
        FrameCase{"TrailingWhitespaceIsFine", orders("A", 1) + "  ", std::nullopt, {"ORDERS@A:1"}},
        // Recovery 1: a "|" inside a JSON string.
        FrameCase{"PipeInsideString", "80|" + kPipeInString + "|52|" + orders("C", 3), std::nullopt,
                  {"ORDERS@A|B:1", "ORDERS@C:3"}},
        FrameCase{"PipeInsideStringAtFrameEnd", kPipeInString, std::nullopt, {"ORDERS@A|B:1"}},
        FrameCase{"EscapedQuoteBeforePipe",
                  R"({"type":"ORDERS","accountId":"q\"|\\","body":[{"orderId":5}]})", std::nullopt,
                  {"ORDERS@q\"|\\:5"}},
        // Recovery 2: a length prefix glued to the end of an envelope.
        FrameCase{"GluedLengthPrefix", "52|" + orders("A", 1) + "52|" + orders("B", 2), std::nullopt,
                  {"ORDERS@A:1", "ORDERS@B:2"}},
        FrameCase{"GluedPrefixAfterRejoin", kPipeInString + "52|" + orders("B", 2), std::nullopt,
                  {"ORDERS@A|B:1", "ORDERS@B:2"}},
        // Unrecoverable parts cost only themselves.
        FrameCase{"UnclosedBeforeGoodEnvelope", R"({"type":"X"|)" + orders("A", 1), std::nullopt, {"ORDERS@A:1"}},
        FrameCase{"OpenStringSwallowsNothingThatParses",
                  R"({"type":"ORDERS","accountId":"A|)" + orders("B", 2), std::nullopt, {"ORDERS@B:2"}},
        FrameCase{"GarbageAfterCloseBeforePipe", orders("A", 1) + "12x|" + orders("B", 2), std::nullopt,
                  {"ORDERS@B:2"}}),
    [](const auto& info) { return info.param.name; });

TEST(FrameParser, TrackingIdIsTakenOnlyOncePerFrame) {
  auto r = parse_atmosphere_frame(kUuid + "|" + kUuid);
  EXPECT_EQ(r.tracking_id, kUuid);
  EXPECT_TRUE(r.messages.empty());
}

TEST(FrameParser, EnvelopeMembersDefaultToNull) {
  auto env = parse_envelope(R"({"type":"T"})");
  ASSERT_TRUE(env.ok());
  EXPECT_EQ(env->type, "T");
  EXPECT_TRUE(env->account_id.is_null());
  EXPECT_TRUE(env->body.is_null());
}

TEST(FrameParser, EnvelopeFailures) {
  for (std::string text : {R"({"type":5})", R"({"body":1})", R"({"type":"A","body":1,"body":2})",
                           R"({"type":"A","accountId":1,"accountId":2})", R"("text")", R"({"type":"A"} x)"}) {
    EXPECT_FALSE(parse_envelope(text).ok()) << text;
  }
  // An unknown member given twice is ignored like any unknown member.
  EXPECT_TRUE(parse_envelope(R"({"type":"A","x":1,"x":2})").ok());
}

// Frames whose naive recovery (rejoin every "{" part with all that follow)
// costs quadratic time. At this size a quadratic parser runs for hours, so
// the test's timeout is the guard; the figures are in the benchmark.
TEST(FrameParser, HostileFramesStayCheap) {
  constexpr int kParts = 200000;
  std::vector<std::string> patterns = {"{|", "{\"|", "{\"a\":\"|", "{[|", "{\"\\|"};
  for (const auto& pattern : patterns) {
    std::string frame;
    for (int i = 0; i < kParts; ++i) frame += pattern;
    frame += orders("Z", 9);
    auto r = parse_atmosphere_frame(frame);
    ASSERT_EQ(summaries(r), std::vector<std::string>{"ORDERS@Z:9"}) << pattern;
  }
  // One long string that opens at the start and never closes.
  std::string open = R"({"type":"ORDERS","accountId":")";
  for (int i = 0; i < kParts; ++i) open += "{|";
  EXPECT_TRUE(parse_atmosphere_frame(open).messages.empty());
}

}  // namespace
}  // namespace orvane::dxtrade::wire
