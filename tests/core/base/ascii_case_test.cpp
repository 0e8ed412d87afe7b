/*
 * Checks, from tables whose row names are printed on failure, that case conversion and case-blind
 * comparison affect ASCII letters alone.
 */
#include "core/base/ascii_case.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(AsciiCase, OnlyTheAsciiLettersChange) {
  struct Case {
    const char* name;
    // A std::string, not a char pointer, so that the row with a NUL byte keeps all three of its
    // bytes.
    std::string text;
    std::string upper;
    std::string lower;
  } cases[] = {
      {"empty", "", "", ""},
      {"a symbol", "brk.b", "BRK.B", "brk.b"},
      {"mixed with digits and marks", "Get /a-Z_09", "GET /A-Z_09", "get /a-z_09"},
      {"the letters' neighbours stay", "@[`{", "@[`{", "@[`{"},
      {"UTF-8 passes through", "caf\xc3\xa9 \xc3\x89", "CAF\xc3\xa9 \xc3\x89", "caf\xc3\xa9 \xc3\x89"},
      {"a NUL byte stays", std::string("a\0b", 3), std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_upper(c.text), c.upper) << c.name;
    EXPECT_EQ(ascii_lower(c.text), c.lower) << c.name;
  }
}

TEST(AsciiCase, EqualsIgnoringTheCaseOfAsciiLettersOnly) {
  // "[" (0x5B) and "{" (0x7B) differ only in bit 0x20, just as "A" and "a" do, so a comparison
  // that simply ignored that bit would fail that row. The last bytes of the UTF-8 pair differ the
  // same way.
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"same text", "Content-Type", "Content-Type", true},
      {"other case", "content-type", "CONTENT-TYPE", true},
      {"other length", "Host", "Hosts", false},
      {"other letter", "Host", "Hist", false},
      {"non-letters keep their case", "[", "{", false},
      {"UTF-8 is compared as it is", "\xc3\xa9", "\xc3\x89", false},
      {"both empty", "", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.name;
}

}  // namespace
}  // namespace orvane
