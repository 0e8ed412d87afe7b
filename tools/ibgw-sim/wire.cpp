/*
 * Converts between raw bytes and text fields in both directions. Outgoing fields are spelled by
 * the format functions and packed by the framing functions; incoming bytes collect in a
 * FrameReader, whose payloads are split into a Message and then read field by field through a
 * Cursor. Cursor reads share one position and one error slot, so they must follow the order of the
 * message layout. Failures come back as an empty optional or a recorded reason, not as exceptions.
 */
#include "tools/ibgw-sim/wire.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ibsim::wire {

namespace {

void put_length(std::string& out, std::size_t length) {
  out.push_back(static_cast<char>((length >> 24) & 0xFF));
  out.push_back(static_cast<char>((length >> 16) & 0xFF));
  out.push_back(static_cast<char>((length >> 8) & 0xFF));
  out.push_back(static_cast<char>(length & 0xFF));
}

std::uint32_t read_length(const std::string& buffer) {
  // The step through unsigned char matters where char is signed: a byte of 0x80 or more would
  // otherwise sign-extend and set the higher bits of the length.
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[i])); };
  return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

std::string shortest(double value, std::chars_format format) {
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, format);
  if (ec != std::errc()) return "0";
  return std::string(buf.data(), end);
}

// "1.5e-04" -> "1.5E-4", "1e+07" -> "1.0E7": Java's computerized notation.
std::string java_scientific(double value) {
  std::string s = shortest(value, std::chars_format::scientific);
  auto e = s.find('e');
  std::string mantissa = s.substr(0, e);
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  // stoi drops the plus sign and zero padding that to_chars writes, so "-04" becomes -4 and "+07"
  // becomes 7.
  int exponent = std::stoi(s.substr(e + 1));
  return mantissa + "E" + std::to_string(exponent);
}

void append_utf16_escape(std::string& out, unsigned unit) {
  char buf[8];
  // The mask keeps the result at four hex digits, so the six characters and the terminator fit in
  // the buffer.
  std::snprintf(buf, sizeof buf, "\\u%04x", unit & 0xFFFF);
  out += buf;
}

}  // namespace

// The fields "9" and "1" give a four-byte payload, 9 NUL 1 NUL, behind the prefix 00 00 00 04.
std::string frame(const Message& fields) {
  std::string payload;
  for (const auto& f : fields) {
    payload += f;
    payload.push_back('\0');
  }
  return frame_raw(payload);
}

std::string frame_raw(std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 4);
  put_length(out, payload.size());
  out.append(payload);
  return out;
}

// Consumes nothing until a whole frame is buffered: a length of 3 needs 7 bytes. One append may
// complete several frames, so call it until it answers nullopt. Corruption is permanent, since the
// next frame boundary can no longer be found.
std::optional<std::string> FrameReader::next() {
  if (corrupt_ || buffer_.size() < 4) return std::nullopt;
  std::uint32_t length = read_length(buffer_);
  if (length > kMaxFrameLength) {
    corrupt_ = true;
    return std::nullopt;
  }
  if (buffer_.size() < 4 + static_cast<std::size_t>(length)) return std::nullopt;
  std::string payload = buffer_.substr(4, length);
  buffer_.erase(0, 4 + static_cast<std::size_t>(length));
  return payload;
}

std::optional<Message> split_fields(std::string_view payload) {
  // The final NUL guarantees that every find below succeeds. Empty fields survive: "a", NUL, NUL
  // yields "a" and "".
  if (payload.empty() || payload.back() != '\0') return std::nullopt;
  Message fields;
  std::size_t start = 0;
  while (start < payload.size()) {
    std::size_t nul = payload.find('\0', start);
    fields.emplace_back(payload.substr(start, nul - start));
    start = nul + 1;
  }
  return fields;
}

std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Zero is handled before the range test, which would send it to scientific notation.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  double magnitude = std::fabs(value);
  if (magnitude >= 1e-3 && magnitude < 1e7) {
    std::string s = shortest(value, std::chars_format::fixed);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  return java_scientific(value);
}

std::string format_optional(std::optional<double> value) {
  return value ? format_double(*value) : std::string(kUnsetDouble);
}

std::string format_decimal(double value) {
  // The bound keeps the cast within long long and also turns away infinity; NaN already fails the
  // equality.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  return shortest(value, std::chars_format::fixed);
}

std::string escape_non_ascii(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + extra >= utf8.size()) {
      out += "?";  // a stray continuation byte or a truncated sequence
      ++i;
      continue;
    }
    unsigned cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      append_utf16_escape(out, 0xD800 + (cp >> 10));
      append_utf16_escape(out, 0xDC00 + (cp & 0x3FF));
    } else {
      append_utf16_escape(out, cp);
    }
  }
  return out;
}

std::optional<std::int64_t> parse_int(std::string_view text) {
  // from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing text such as "12a"; a value too large for 64 bits fails through
  // ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_double(std::string_view text) {
  if (text == "Infinity") return INFINITY;
  if (text == "-Infinity") return -INFINITY;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The position advances even past the end, so later reads keep counting fields. The pointer refers
// into the caller's Message, which must outlive the cursor.
const std::string* Cursor::take() {
  if (pos_ >= fields_.size()) {
    fail("message ends before field " + std::to_string(pos_));
    ++pos_;
    return nullptr;
  }
  return &fields_[pos_++];
}

std::string Cursor::str() {
  const std::string* f = take();
  return f ? *f : std::string();
}

std::int64_t Cursor::integer() {
  const std::string* f = take();
  if (!f || f->empty()) return 0;
  auto v = parse_int(*f);
  if (!v) {
    // take() has already moved on, hence the minus one.
    fail("field " + std::to_string(pos_ - 1) + " is not an integer: \"" + *f + "\"");
    return 0;
  }
  return *v;
}

bool Cursor::boolean() {
  const std::string* f = take();
  if (!f || f->empty()) return false;
  if (*f == "1" || *f == "true") return true;
  if (*f == "0" || *f == "false") return false;
  fail("field " + std::to_string(pos_ - 1) + " is not a boolean: \"" + *f + "\"");
  return false;
}

std::optional<double> Cursor::number() {
  const std::string* f = take();
  // The sentinel is matched as text before parsing, because it would otherwise parse as an
  // ordinary number.
  if (!f || f->empty() || *f == kUnsetDouble) return std::nullopt;
  auto v = parse_double(*f);
  if (!v) {
    fail("field " + std::to_string(pos_ - 1) + " is not a number: \"" + *f + "\"");
    return std::nullopt;
  }
  return v;
}

void Cursor::skip(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) take();
}

void Cursor::expect_end() {
  // With five fields and the position at 3, this reports 2 unexpected fields after field 2.
  // Reading past the end was already recorded by take().
  if (pos_ < fields_.size()) {
    fail(std::to_string(fields_.size() - pos_) + " unexpected field(s) after field " + std::to_string(pos_ - 1));
  }
}

void Cursor::fail(std::string reason) {
  // Only the first reason is kept, as later failures often just follow from it. ok() tests for an
  // empty string, so a reason must not be empty.
  if (error_.empty()) error_ = std::move(reason);
}

}  // namespace ibsim::wire
