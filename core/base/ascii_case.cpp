/*
 * The two whole-string conversions and the comparison all work byte by byte through a pair of
 * local helpers, so length never changes.
 */
#include "core/base/ascii_case.h"

namespace orvane {

namespace {

char upper_of(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// 'Q' is 81, and 81 - 65 + 97 gives 113, 'q'.
char lower_of(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_of(c);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_of(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Must come first: the loop indexes b by a's length.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_of(a[i]) != lower_of(b[i])) return false;
  }
  return true;
}

}  // namespace orvane
