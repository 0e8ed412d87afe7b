/*
 * Converts message fields between text and typed values. Reads go through take(), which moves pos_
 * one field forward and refuses once an error is set; the typed getters add parsing and range
 * checks and answer zero, empty or nullopt after a failure. The writer appends strings in call
 * order, so users of both classes must follow the field order of the message layout.
 */
#include "core/ibkr/tws/fields.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace orvane::ibkr::tws {

std::optional<std::int64_t> parse_int64(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    // from_chars accepts no leading plus sign, so it is removed first; the next check keeps "+-5"
    // from passing as -5.
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "12x" gives 12 with ec clear but end short of the text, while a value
  // beyond 64 bits sets ec.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_double(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string format_double(double value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc{}) return "0";
  return std::string(buf, end);
}

// --- FieldReader -------------------------------------------------------------

void FieldReader::fail(std::string reason) {
  if (error_.empty()) error_ = std::move(reason);
}

std::optional<std::string_view> FieldReader::take() {
  if (!ok()) return std::nullopt;
  if (pos_ >= fields_.size()) {
    fail("message ends before field " + std::to_string(pos_));
    return std::nullopt;
  }
  return fields_[pos_++];
}

std::string FieldReader::str() {
  const auto f = take();
  return f ? std::string(*f) : std::string();
}

std::int64_t FieldReader::int64() {
  const auto f = take();
  if (!f || f->empty()) return 0;
  const auto v = parse_int64(*f);
  if (!v) {
    fail("field " + std::to_string(pos_ - 1) + " is not an integer: '" + std::string(*f) + "'");
    return 0;
  }
  return *v;
}

std::int32_t FieldReader::int32() {
  // Kept for the error text, since int64() advances pos_. When int64() itself fails it gives 0,
  // which passes the range test and leaves the first error in place.
  const std::size_t at = pos_;
  const std::int64_t v = int64();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    fail("field " + std::to_string(at) + " does not fit a 32-bit integer");
    return 0;
  }
  return static_cast<std::int32_t>(v);
}

std::optional<std::int32_t> FieldReader::optional_int32() {
  // Looks at the field before int32() consumes it, because int32() gives 0 for both "" and "0";
  // here "" becomes nullopt and "0" stays 0.
  const bool empty = ok() && pos_ < fields_.size() && fields_[pos_].empty();
  const std::int32_t v = int32();
  if (empty || v == kUnsetInt || !ok()) return std::nullopt;
  return v;
}

double FieldReader::number() {
  const auto f = take();
  if (!f || f->empty()) return 0;
  const auto v = parse_double(*f);
  if (!v) {
    fail("field " + std::to_string(pos_ - 1) + " is not a number: '" + std::string(*f) + "'");
    return 0;
  }
  return *v;
}

std::optional<double> FieldReader::optional_number() {
  const bool empty = ok() && pos_ < fields_.size() && fields_[pos_].empty();
  const double v = number();
  // NaN needs its own test because it compares unequal to everything, itself included.
  if (empty || !ok() || v == std::numeric_limits<double>::max() || std::isnan(v)) return std::nullopt;
  return v;
}

bool FieldReader::flag() { return int64() != 0; }

std::size_t FieldReader::count() {
  const std::size_t at = pos_;
  const std::int64_t n = int64();
  // Testing for negatives first keeps the cast from wrapping. remaining() no longer includes the
  // count field: for {id, "3", "a", "b"} two fields are left, so 3 fails.
  if (n < 0 || static_cast<std::uint64_t>(n) > remaining()) {
    fail("field " + std::to_string(at) + " holds an impossible count " + std::to_string(n));
    return 0;
  }
  return static_cast<std::size_t>(n);
}

void FieldReader::skip(std::size_t n) {
  for (std::size_t i = 0; i < n && ok(); ++i) take();
}

// --- FieldWriter -------------------------------------------------------------

FieldWriter& FieldWriter::add(std::string_view text) {
  fields_.emplace_back(text);
  return *this;
}

FieldWriter& FieldWriter::add(std::int64_t value) {
  fields_.push_back(std::to_string(value));
  return *this;
}

FieldWriter& FieldWriter::add(double value) {
  fields_.push_back(format_double(value));
  return *this;
}

FieldWriter& FieldWriter::add_optional(std::optional<double> value) {
  // Infinity and NaN also go out as empty fields, not as the words format_double would give.
  if (value && std::isfinite(*value)) return add(*value);
  return add_empty();
}

FieldWriter& FieldWriter::add_empty(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) fields_.emplace_back();
  return *this;
}

}  // namespace orvane::ibkr::tws
