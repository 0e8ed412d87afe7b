/*
 * Pins down the JSON layer: parse_json with its duplicate marks and nesting limit, dump_json, the
 * checked integer conversion, the kind names used in error texts, and JsonWriter. Parsing is
 * compared with the library's own parser, and the writer's scalars are compared with dump_json, so
 * the two ways of producing text cannot drift apart unnoticed. Parse failures are expected as Json
 * errors in the Result, not as exceptions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/base/json_writer.h"

namespace orvane {
namespace {

TEST(ParseJson, KeepsBothEntriesOfARepeatedMemberAndMarksOnlyThatMember) {
  auto parsed = parse_json(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  const Json& j = *parsed;
  // The mark belongs to a name, not to the whole object: "a" is repeated, "b" is not, and a name
  // that does not occur counts as not repeated.
  EXPECT_TRUE(has_duplicate_member(j, "a"));
  EXPECT_FALSE(has_duplicate_member(j, "b"));
  EXPECT_FALSE(has_duplicate_member(j, "missing"));
  // Both values of "a" survive in their original order, so dumping gives back the input.
  EXPECT_EQ(dump_json(j), R"({"a":1,"b":2,"a":3})");
}

TEST(ParseJson, MarksNestedObjectsIndependently) {
  // Repeats sit at different depths: "x" inside "outer", and "y" only in the second list element.
  // A mark must neither climb to the parent nor spill over to a sibling, even though both list
  // elements use the name "y".
  auto parsed = parse_json(R"({"outer":{"x":1,"x":2},"list":[{"y":1},{"y":1,"y":2}],"z":0})");
  ASSERT_TRUE(parsed.ok());
  const Json& j = *parsed;
  EXPECT_FALSE(has_duplicate_member(j, "outer"));
  EXPECT_TRUE(has_duplicate_member(j["outer"], "x"));
  EXPECT_FALSE(has_duplicate_member(j["list"][0], "y"));
  EXPECT_TRUE(has_duplicate_member(j["list"][1], "y"));
  // "z" follows the nested objects and shows that reading carries on correctly at the outer level.
  EXPECT_EQ(j["z"], 0);
}

TEST(ParseJson, ReadsOrdinaryDocumentsLikeTheLibrary) {
  const char* docs[] = {
      R"({"s":"x\u00e9\n","n":-12,"u":18446744073709551615,"f":1.5,"t":true,"nul":null,"e":[],"o":{}})",
      "[1,[2,[3,{}]]]",
      "\"text\"",
      "42",
      "null",
  };
  for (const char* doc : docs) {
    auto parsed = parse_json(doc);
    ASSERT_TRUE(parsed.ok()) << doc;
    EXPECT_EQ(*parsed, Json::parse(doc)) << doc;
  }
}

TEST(ParseJson, NumbersKeepTheirKind) {
  // 1e3 has a whole value but is still a float, because the exponent decides the kind. The last
  // number is 2^64, one past the largest unsigned 64-bit value, so it falls back to a float
  // instead of wrapping or failing.
  auto parsed = parse_json(R"([1, -1, 1.0, 1e3, 18446744073709551616])");
  ASSERT_TRUE(parsed.ok());
  const Json& j = *parsed;
  EXPECT_TRUE(j[0].is_number_unsigned());
  EXPECT_TRUE(j[1].is_number_integer());
  EXPECT_TRUE(j[2].is_number_float());
  EXPECT_TRUE(j[3].is_number_float());
  EXPECT_TRUE(j[4].is_number_float());  // beyond 64 bits
}

TEST(ParseJson, MalformedTextIsAJsonError) {
  // Covers empty input, cut-off text, a trailing comma, text after a complete value and single
  // quotes. The last entry is a quoted 0xFF byte, which can never occur in UTF-8.
  const char* bad[] = {"", "{", "{\"a\":}", "[1,]", "{\"a\":1} trailing", "nul", "{'a':1}", "\"\xff\""};
  for (const char* text : bad) {
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().kind(), ErrorKind::Json);
    EXPECT_FALSE(parsed.error().text().empty());
  }
}

TEST(ParseJson, RefusesDeepNestingInsteadOfRecursingWithoutBound) {
  // 128 levels must still be accepted and 100000 must be refused; where between the two the limit
  // lies is not fixed here.
  std::string ok_doc = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json(ok_doc).ok());
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto parsed = parse_json(deep);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().kind(), ErrorKind::Json);
}

TEST(HasDuplicateMember, IsFalseForNonObjects) {
  // A non-object has no members, so the answer is false; the element values and the string "a"
  // must not be mistaken for names.
  EXPECT_FALSE(has_duplicate_member(Json::array({1, 1}), "a"));
  EXPECT_FALSE(has_duplicate_member(Json("a"), "a"));
}

TEST(DumpJson, NonFiniteNumbersAreNullAndBadUtf8IsReplaced) {
  // JSON has no notation for NaN or infinity, hence null. 100.0 keeps its ".0", so it is read back
  // as a float and not as an integer.
  Json j = Json::array({std::nan(""), std::numeric_limits<double>::infinity(), 100.0, 0.1});
  EXPECT_EQ(dump_json(j), "[null,null,100.0,0.1]");
  // The literals are split before "b" because b is a hex digit and would otherwise be taken into
  // the escape. The bytes EF BF BD are the UTF-8 form of U+FFFD, the replacement character.
  EXPECT_EQ(dump_json(Json(std::string("a\xff" "b"))), "\"a\xEF\xBF\xBD" "b\"");
}

// The writer must produce byte for byte what the library produces.
TEST(JsonInteger, TakesOnlyIntegersWithoutFractionThatFitTheType) {
  struct Case {
    const char* text;
    std::optional<int64_t> as_int64;
    std::optional<int32_t> as_int32;
  };
  // The rows walk the edges of both types: 2147483647 fits both, 2147483648 fits only int64, and
  // 9223372036854775808 fits neither. Floats are refused even when whole, as with 1.0 and 1e3, and
  // neither a quoted number nor a boolean is converted.
  const Case cases[] = {
      {"0", 0, 0},
      {"-7", -7, -7},
      {"2147483647", 2147483647, 2147483647},
      {"-2147483648", -2147483648LL, std::numeric_limits<int32_t>::min()},
      {"2147483648", 2147483648LL, std::nullopt},
      {"-2147483649", -2147483649LL, std::nullopt},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), std::nullopt},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},  // parsed unsigned, one past int64
      {"18446744073709551615", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
      {"\"1\"", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(json_integer<int64_t>(*parsed), c.as_int64) << c.text;
    EXPECT_EQ(json_integer<int32_t>(*parsed), c.as_int32) << c.text;
  }
}

TEST(JsonKindName, NamesEveryKindAndTellsIntegersFromFloats) {
  EXPECT_STREQ(json_kind_name(Json(nullptr)), "null");
  EXPECT_STREQ(json_kind_name(Json::object()), "object");
  EXPECT_STREQ(json_kind_name(Json::array()), "array");
  EXPECT_STREQ(json_kind_name(Json("x")), "string");
  EXPECT_STREQ(json_kind_name(Json(false)), "boolean");
  EXPECT_STREQ(json_kind_name(Json(-1)), "integer");
  // The library stores 1u as unsigned and -1 as signed; both are called "integer".
  EXPECT_STREQ(json_kind_name(Json(1u)), "integer");
  EXPECT_STREQ(json_kind_name(Json(1.0)), "floating-point number");
}

TEST(JsonWriter, MatchesDumpJsonForEveryScalar) {
  // The string with an embedded NUL passes its length, 10, because a constructor that takes only
  // the pointer would stop at the NUL. The last two entries hold invalid UTF-8: a lead byte
  // without its continuation, bytes that never occur, and a two-byte form of "/", which is not
  // allowed.
  const std::string strings[] = {
      "",
      "plain",
      "quote\" backslash\\ slash/",
      std::string("controls\b\f\n\r\t\x01\x1f\x7f", 15),
      std::string("nul\0inside", 10),
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      "bad \xC3 utf8 \xFF\xFE end",
      "overlong \xC0\xAF",
  };
  for (const auto& s : strings) {
    JsonWriter w;
    w.string(s);
    EXPECT_EQ(w.text(), dump_json(Json(s))) << s;
  }
  // These include negative zero, values on both sides of the switch to exponents, the smallest and
  // largest positive doubles, and non-finite numbers.
  const double numbers[] = {0.0, -0.0, 1.0, -1.5, 100.0, 0.1, 1e21, 1e-7, 123456789.125, 5e-324,
                            std::numeric_limits<double>::max(), std::nan(""),
                            -std::numeric_limits<double>::infinity()};
  for (double d : numbers) {
    JsonWriter w;
    w.number(d);
    EXPECT_EQ(w.text(), dump_json(Json(d))) << d;
  }
  // The int64 minimum has no positive counterpart, so a writer that simply negated before printing
  // digits would overflow on it.
  const int64_t ints[] = {0, -1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  for (int64_t i : ints) {
    JsonWriter w;
    w.integer(i);
    EXPECT_EQ(w.text(), dump_json(Json(i)));
  }
}

TEST(JsonWriter, PlacesCommasBetweenMembersAndElements) {
  JsonWriter w;
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.integer(1);
  // Empty containers are the tricky case: closing one must leave the array knowing that it already
  // has an element, so that the next one gets its comma.
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.string("x");
  w.end_array();
  // The newline in the key must come out escaped as \n, as it would in a string value.
  w.key("b\n");
  w.null();
  w.key("c");
  // Inserts a whole parsed document as one member value; the following key still gets its comma.
  w.value(Json::parse(R"({"k":[true,false]})"));
  w.plain_key("d");
  w.boolean(false);
  w.end_object();
  EXPECT_EQ(w.text(), R"({"a":[1,{},[],"x"],"b\n":null,"c":{"k":[true,false]},"d":false})");
  EXPECT_TRUE(Json::parse(w.text()).is_object());
}

}  // namespace
}  // namespace orvane
