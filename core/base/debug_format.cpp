/*
 * Appends the leaf values of the debug form to a caller's string: quoted text, numbers, booleans
 * and JSON. The header's container templates reach these overloads for such elements.
 */
#include "core/base/debug_format.h"

#include <array>
#include <cmath>

namespace orvane {

void debug_append(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the c < 0x20 test;
    // unsigned, they reach the plain append and multi-byte UTF-8 stays intact.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void debug_append(std::string& out, const std::string& text) { debug_append(out, std::string_view(text)); }
void debug_append(std::string& out, const char* text) { debug_append(out, std::string_view(text)); }

void debug_append(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else {
    std::array<char, 64> buf{};
    // Takes finite values only, hence the branches above, and writes no terminating null, so the
    // returned end sets the length.
    char* end = nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), value);
    out.append(buf.data(), end);
  }
}

void debug_append(std::string& out, int64_t value) { out += std::to_string(value); }
void debug_append(std::string& out, int32_t value) { out += std::to_string(value); }
void debug_append(std::string& out, uint64_t value) { out += std::to_string(value); }
void debug_append(std::string& out, bool value) { out += value ? "true" : "false"; }
void debug_append(std::string& out, const Json& value) { out += dump_json(value); }

}  // namespace orvane
