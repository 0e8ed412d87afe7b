// The JSON value type used across the core, and a strict parser.
//
// Records decode from this type and encode to it; member order of encoded
// objects is the order of insertion, which the record encoders fix.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/base/error.h"

namespace orvane {

using Json = nlohmann::ordered_json;

// Parses text into a Json value. Unlike a plain parse, an object that names
// the same member twice is not silently collapsed: the object keeps every
// entry, in the order received, and that repeated entry is the mark a record
// decoder finds (see has_duplicate_member) and fails on. Lookups by name
// (find, at, value, operator[]) see the first entry; dump_json writes both.
// Other values in the same document decode normally. Malformed text, and
// documents nested deeper than 128 levels, give a Json error. Never throws;
// safe from any thread.
Result<Json> parse_json(std::string_view text);

// True when `object` (as parsed by parse_json) names `member` more than once.
// False for anything that is not an object.
bool has_duplicate_member(const Json& object, std::string_view member);

// Compact JSON text of a value, as the page and the brokers expect it.
// Non-finite numbers are written as null; invalid UTF-8 in a string is
// replaced by U+FFFD instead of failing.
std::string dump_json(const Json& value);

// The name of a value's kind for error texts ("string", "integer",
// "floating-point number", ...).
const char* json_kind_name(const Json& value);

// A JSON integer that fits `Int`, else nothing. Only numbers written without
// fraction or exponent count: 1.0 and 1e3 are floating-point and refused, so
// a sender that means a count has to write one.
template <class Int>
std::optional<Int> json_integer(const Json& value) {
  static_assert(std::is_integral_v<Int> && std::is_signed_v<Int>);
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
    return static_cast<Int>(u);
  }
  if (value.is_number_integer()) {
    auto i = value.get<int64_t>();
    if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) return std::nullopt;
    return static_cast<Int>(i);
  }
  return std::nullopt;
}

}  // namespace orvane
