// The window's reading of a page call's body: what it refuses before any
// command sees the call, and what it hands on.
#include "gui/host/page_call.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::gui {
namespace {

// Checks how a page call's JSON body becomes a command name and its arguments. Bodies go to
// parse_page_call as raw text, because a duplicate member would already be lost in a built Json
// value. Refusals are compared by kind and exact text where the wording matters, and by mere
// failure for malformed or too deep input. Accepted bodies must come back with args as an object,
// even when the page sent none.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct Refused {
  const char* name;
  std::string body;
  const char* error;  // the refusal's text
};

// A repeated member is refused at any depth, not just at the top. Otherwise one reader could take
// quantity 1 and another 1000 from the same body.
TEST(PageCall, RefusesBodiesAReaderCouldTakeTwoWays) {
  const Refused cases[] = {
      {"command named twice", R"({"command":"get_state","command":"disconnect"})", "duplicate member \"command\""},
      {"argument named twice", R"({"command":"place_order","args":{"quantity":1,"quantity":1000}})",
       "duplicate member \"quantity\""},
      {"member named twice deep inside",
       R"({"command":"save_config","args":{"config":{"risk":[{"max_order_shares":1,"max_order_shares":9}]}}})",
       "duplicate member \"max_order_shares\""},
      {"command that is no text", R"({"command":7})",
       "page call: member \"command\" expected a string, found integer"},
      {"no command", R"({"args":{}})", "page call: member \"command\" missing"},
      {"not an object", R"(["get_state"])", "page call: expected an object, found array"},
  };
  for (const Refused& c : cases) {
    Result<PageCall> call = parse_page_call(c.body);
    // The assertion must come before error() is read, and it ends the test at the first body that
    // is wrongly accepted.
    ASSERT_FALSE(call.ok()) << c.name;
    EXPECT_EQ(call.error().kind(), ErrorKind::Json) << c.name;
    EXPECT_EQ(call.error().text(), c.error) << c.name;
  }
}

TEST(PageCall, RefusesMalformedAndTooDeepBodies) {
  for (std::string body : {std::string(R"({"command":"get_state")"), std::string(""),
                           R"({"command":"x","args":)" + nested(200) + "}"}) {
    EXPECT_FALSE(parse_page_call(body).ok()) << body.substr(0, 40);
  }
  // The depth limit lies between these two bodies: 200 arrays inside the outer object are refused,
  // while 100 arrays inside two objects pass.
  EXPECT_TRUE(parse_page_call(R"({"command":"x","args":{"a":)" + nested(100) + "}}").ok());
}

TEST(PageCall, HandsOnTheCommandAndItsArguments) {
  Result<PageCall> call =
      parse_page_call(R"({"command":"place_order","args":{"symbol":"AAPL","legs":[{"a":1},{"a":2}]},"id":3})");
  ASSERT_TRUE(call.ok()) << call.error().text();
  EXPECT_EQ(call->command, "place_order");
  EXPECT_EQ(call->args, (Json{{"symbol", "AAPL"}, {"legs", Json::array({{{"a", 1}}, {{"a", 2}}})}}));
  // A missing args and a null args both become an empty object, so commands need no separate case
  // for either.
  for (const char* body : {R"({"command":"get_state"})", R"({"command":"get_state","args":null})"}) {
    Result<PageCall> bare = parse_page_call(body);
    ASSERT_TRUE(bare.ok()) << body;
    EXPECT_EQ(bare->args, Json::object()) << body;
  }
}

}  // namespace
}  // namespace orvane::gui
