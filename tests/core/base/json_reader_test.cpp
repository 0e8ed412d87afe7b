/*
 * Exercises JsonReader, which reads typed members out of a JSON object and collects failure inside
 * itself instead of returning it from each call. A read answers with a value or with an absent
 * one, and the caller asks failed() and error() afterwards. The tests cover good reads, the exact
 * failure texts, the rule that the first failure sticks, and the rule that unread members are left
 * unchecked.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/json_reader.h"
#include "tests/support/json_text.h"

namespace orvane {
namespace {

using testing::json_text;

TEST(JsonReader, ReadsEachKindAndTreatsNullAndMissingAsAbsent) {
  Json j = json_text(R"({"s":"x","i":-3,"n":1.5,"b":true,"l":["a","b"],"r":{"k":1},"z":null,"extra":[1]})");
  JsonReader r(j, "Body");
  EXPECT_EQ(r.text("s"), "x");
  EXPECT_EQ(r.integer("i"), -3);
  EXPECT_EQ(r.number("n"), 1.5);
  EXPECT_EQ(r.number("i"), -3.0);  // an integer is a number too
  EXPECT_EQ(r.flag("b"), true);
  EXPECT_EQ(r.text_list("l"), (std::vector<std::string>{"a", "b"}));
  // Stops here on a null pointer, since the next line dereferences what raw() returns.
  ASSERT_NE(r.raw("r"), nullptr);
  EXPECT_EQ(dump_json(*r.raw("r")), R"({"k":1})");
  EXPECT_EQ(r.text("z"), std::nullopt);
  EXPECT_EQ(r.raw("z"), nullptr);
  EXPECT_EQ(r.integer("missing"), std::nullopt);
  // required() demands only that the member is there: a null counts as present and comes back as a
  // pointer to it, while raw() above answers nullptr for the same member.
  const Json* z = r.required("z");
  ASSERT_NE(z, nullptr);
  EXPECT_TRUE(z->is_null());
  EXPECT_FALSE(r.failed());
}

TEST(JsonReader, FailureTextsNameTheBodyTheMemberAndWhatWasFound) {
  struct Case {
    const char* what;
    std::string json;
    // The lambdas capture nothing, so they convert to this plain function pointer. The first row's
    // lambda reads nothing at all, which shows that the constructor alone records the failure for
    // a body that is not an object.
    void (*read)(JsonReader&);
    std::string error;
  };
  // 9223372036854775808 is one past the int64 maximum, so its text says "expected a 64-bit
  // integer, found integer": the kind is right and the range is not. For a list, the kind found is
  // that of the offending element, or of the member itself when it is no list. The row with a null
  // and a string under one name shows that a duplicate is reported even though the null alone
  // would read as absent.
  const Case cases[] = {
      {"not an object", "[1]", [](JsonReader&) {}, "Body: expected an object, found array"},
      {"text", R"({"a":1})", [](JsonReader& r) { r.text("a"); },
       R"(Body: member "a" expected a string, found integer)"},
      {"integer with fraction", R"({"a":1.0})", [](JsonReader& r) { r.integer("a"); },
       R"(Body: member "a" expected a 64-bit integer, found floating-point number)"},
      {"integer past int64", R"({"a":9223372036854775808})", [](JsonReader& r) { r.integer("a"); },
       R"(Body: member "a" expected a 64-bit integer, found integer)"},
      {"number", R"({"a":"1"})", [](JsonReader& r) { r.number("a"); },
       R"(Body: member "a" expected a number, found string)"},
      {"flag", R"({"a":0})", [](JsonReader& r) { r.flag("a"); },
       R"(Body: member "a" expected a boolean, found integer)"},
      {"list element", R"({"a":["x",2]})", [](JsonReader& r) { r.text_list("a"); },
       R"(Body: member "a" expected a list of strings, found integer)"},
      {"list itself", R"({"a":"x"})", [](JsonReader& r) { r.text_list("a"); },
       R"(Body: member "a" expected a list of strings, found string)"},
      {"duplicate with null", R"({"a":null,"a":"x"})", [](JsonReader& r) { r.text("a"); },
       R"(Body: duplicate member "a")"},
      {"required missing", R"({})", [](JsonReader& r) { r.required("a"); }, R"(Body: missing member "a")"},
  };
  for (const auto& c : cases) {
    Json j = json_text(c.json);
    JsonReader r(j, "Body");
    c.read(r);
    ASSERT_TRUE(r.failed()) << c.what;
    // Every row fails with the Json kind, whether the body, a member's type, a duplicate or a
    // missing member is at fault.
    EXPECT_EQ(r.error().kind(), ErrorKind::Json) << c.what;
    EXPECT_EQ(r.error().text(), c.error) << c.what;
  }
}

TEST(JsonReader, KeepsTheFirstFailureAndAnswersAbsentAfterIt) {
  Json j = json_text(R"({"a":"x","b":true,"c":"fine","c2":2})");
  JsonReader r(j, "Body");
  // This read sets the failure that all later calls must leave in place; "a" holds a string.
  EXPECT_EQ(r.integer("a"), std::nullopt);
  EXPECT_EQ(r.text("b"), std::nullopt);  // a second failure is not recorded
  EXPECT_EQ(r.text("c"), std::nullopt);  // nor is a good member read any more
  EXPECT_EQ(r.raw("c2"), nullptr);
  // After a failure even required() answers nullptr without reporting the missing member, so a
  // null result has to be judged together with failed().
  EXPECT_EQ(r.required("missing"), nullptr);
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.error().text(), R"(Body: member "a" expected a 64-bit integer, found string)");
}

TEST(JsonReader, MembersNobodyReadsAreNotChecked) {
  // "other" occurs twice with different types, yet nothing is reported because duplicates are
  // looked for only when a member is read.
  Json j = json_text(R"({"a":1,"other":1,"other":"twice"})");
  JsonReader r(j, "Body");
  EXPECT_EQ(r.integer("a"), 1);
  EXPECT_FALSE(r.failed());
}

}  // namespace
}  // namespace orvane
