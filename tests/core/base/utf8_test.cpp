/*
 * Table test for first_chars, which cuts a text to its first n characters. The count is in UTF-8
 * characters, not bytes: with n = 2, three two-byte characters give four bytes back, not two.
 * Texts shorter than n come back whole and n = 0 gives an empty string.
 */
#include "core/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

struct CutCase {
  const char* name;
  std::string text;
  std::size_t n;
  std::string expected;
};

class FirstChars : public ::testing::TestWithParam<CutCase> {};

TEST_P(FirstChars, CutsWholeCharacters) {
  EXPECT_EQ(first_chars(GetParam().text, GetParam().n), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstChars,
    ::testing::Values(CutCase{"ascii_cut", "abc", 2, "ab"},
                      CutCase{"two_byte_characters_kept_whole", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
                      CutCase{"three_byte_character_kept_whole", "\xE2\x80\x94x", 1, "\xE2\x80\x94"},
                      CutCase{"shorter_text_whole", "short", 200, "short"},
                      CutCase{"long_text_cut_to_n", std::string(300, 'x'), 200, std::string(200, 'x')},
                      CutCase{"zero_is_empty", "\xC3\xA9x", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
