/*
 * Tests header names against an allowed character set and values against three forbidden bytes.
 */
#include "core/net/header_check.h"

#include <string_view>

namespace orvane::net {

bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  constexpr std::string_view kTokenPunct = "!#$%&'*+-.^_`|~";
  for (unsigned char c : name) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && kTokenPunct.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

bool is_valid_header_value(std::string_view value) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace orvane::net
