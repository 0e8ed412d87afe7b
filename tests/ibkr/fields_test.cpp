// Field values: integers, Java-printed doubles, flags, the unset
// sentinels, and a reader that reports failures instead of guessing.
#include "core/ibkr/tws/fields.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane::ibkr::tws {
namespace {

// The whole text must be a number: one leading plus is accepted, while spaces, trailing letters
// and a second sign are not. A value one above the int64 maximum gives no result instead of being
// clamped.
TEST(ParseNumbers, StrictWholeTextParsing) {
  EXPECT_EQ(parse_int64("42"), 42);
  EXPECT_EQ(parse_int64("-1"), -1);
  EXPECT_EQ(parse_int64("+5"), 5);
  EXPECT_EQ(parse_int64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  for (const char* bad : {"", "+", "1.0", "12a", " 1", "9223372036854775808", "+-1", "0x1"}) {
    EXPECT_FALSE(parse_int64(bad).has_value()) << bad;
  }
  EXPECT_EQ(parse_double("150.25"), 150.25);
  EXPECT_EQ(parse_double("100.0"), 100.0);
  EXPECT_EQ(parse_double("1.0E-4"), 1.0e-4);
  EXPECT_EQ(parse_double("-0.5"), -0.5);
  // The Java spelling of the largest double must parse to exactly that value, because FieldReader
  // treats it as "unset".
  EXPECT_EQ(parse_double("1.7976931348623157E308"), std::numeric_limits<double>::max());
  for (const char* bad : {"", "abc", "1,5", "1.0.0", " 2", "N/A"}) EXPECT_FALSE(parse_double(bad).has_value()) << bad;
}

// Equality is exact on purpose: a formatter that rounds would send a price other than the one
// given. Whole numbers lose the fraction, so 100.0 becomes "100".
TEST(FormatDouble, ShortestTextThatReadsBack) {
  for (double v : {150.25, 100.0, 0.0, -3.5, 0.1, 1e-7, 123456789.125}) {
    EXPECT_EQ(parse_double(format_double(v)), v) << format_double(v);
  }
  EXPECT_EQ(format_double(100.0), "100");
  EXPECT_EQ(format_double(150.25), "150.25");
}

// The views point into the strings of the argument, so that vector must outlive them. Pass a named
// vector, not a temporary.
std::vector<std::string_view> views(const std::vector<std::string>& s) { return {s.begin(), s.end()}; }

// Reading starts at index 1, after the message id. The empty field and the largest double both
// read as absent before 2.5, and likewise the empty field and 2147483647 before 7. For a flag,
// empty means false.
TEST(FieldReader, SentinelsAndEmptyFieldsReadAsAbsent) {
  const std::vector<std::string> raw = {"id", "", "1.7976931348623157E308", "2.5", "", "2147483647", "7",
                                        "", "1", "0", "3"};
  const auto f = views(raw);
  FieldReader r(f);
  EXPECT_FALSE(r.optional_number().has_value());
  EXPECT_FALSE(r.optional_number().has_value());
  EXPECT_EQ(r.optional_number(), 2.5);
  EXPECT_FALSE(r.optional_int32().has_value());
  EXPECT_FALSE(r.optional_int32().has_value());
  EXPECT_EQ(r.optional_int32(), 7);
  EXPECT_FALSE(r.flag());
  EXPECT_TRUE(r.flag());
  EXPECT_FALSE(r.flag());
  EXPECT_EQ(r.int32(), 3);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
}

// A failure is sticky. After "x1" the fields "5" and "text" would be readable, yet they come back
// as 0 and an empty string, so a decoder can read a whole message and check ok() once at the end.
TEST(FieldReader, FirstFailureIsKeptAndLaterReadsAreNeutral) {
  const std::vector<std::string> raw = {"id", "12", "x1", "5", "text"};
  const auto f = views(raw);
  FieldReader r(f);
  EXPECT_EQ(r.int32(), 12);
  EXPECT_EQ(r.number(), 0);  // "x1" fails
  EXPECT_FALSE(r.ok());
  // Kept as a copy, so the comparison at the end notices if a later read replaces the message.
  const std::string first = r.error();
  EXPECT_NE(first.find("x1"), std::string::npos);
  EXPECT_EQ(r.int32(), 0);
  EXPECT_EQ(r.str(), "");
  EXPECT_EQ(r.error(), first);
}

TEST(FieldReader, ReadingPastTheEndFails) {
  const std::vector<std::string> raw = {"id", "1"};
  const auto f = views(raw);
  FieldReader r(f);
  r.str();
  EXPECT_TRUE(r.ok());
  r.str();
  EXPECT_FALSE(r.ok());
}

// 2147483648 is one above the int32 maximum. A second reader is needed for the int64 case because
// the first one stays failed.
TEST(FieldReader, Int32RangeIsChecked) {
  const std::vector<std::string> raw = {"id", "2147483648"};
  const auto f = views(raw);
  FieldReader r(f);
  r.int32();
  EXPECT_FALSE(r.ok());
  FieldReader r64(f);
  EXPECT_EQ(r64.int64(), 2147483648LL);  // permIds beyond 2^31 are real
  EXPECT_TRUE(r64.ok());
}

// The limit is the number of fields left after the count itself: with "a" and "b" remaining, 2
// passes and 3 fails. A refused count returns 0, so a loop driven by it does not run.
TEST(FieldReader, CountLargerThanTheMessageFails) {
  // A hostile count must not make a decoder loop over fields that are not there.
  for (const char* count : {"3", "-1", "1000000000"}) {
    const std::vector<std::string> raw = {"id", count, "a", "b"};
    const auto f = views(raw);
    FieldReader r(f);
    EXPECT_EQ(r.count(), 0u) << count;
    EXPECT_FALSE(r.ok()) << count;
  }
  const std::vector<std::string> raw = {"id", "2", "a", "b"};
  const auto f = views(raw);
  FieldReader r(f);
  EXPECT_EQ(r.count(), 2u);
  EXPECT_TRUE(r.ok());
}

TEST(FieldWriter, TypedValuesAsTheGatewayReadsThem) {
  FieldWriter w;
  // Nine chained calls give ten fields, since add_empty(2) writes two. The literal "SMART" must
  // come out as text: C++ prefers converting a pointer to bool over building a string object, so
  // changing the add overloads could turn it into "1".
  w.add(3).add(std::int64_t{9000000000}).add(1.5).add(true).add(false).add_optional(std::nullopt).add_optional(2.0)
      .add("SMART").add_empty(2);
  const std::vector<std::string> expected = {"3", "9000000000", "1.5", "1", "0", "", "2", "SMART", "", ""};
  EXPECT_EQ(w.fields(), expected);
}

}  // namespace
}  // namespace orvane::ibkr::tws
