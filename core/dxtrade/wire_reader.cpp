/*
 * Reads typed members out of one JSON object and remembers the first thing that goes wrong. The
 * constructor checks that the value is an object, and every getter then looks its member up
 * through find, which finds nothing once error_ is set. A caller can therefore read many members
 * in a row and check for an error once at the end. An empty result by itself may mean absent, null
 * or failed; only error_ tells these apart.
 */
#include "core/dxtrade/wire_reader.h"

#include <limits>

namespace orvane::dxtrade {

const char* json_kind_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "boolean";
    // Signed and unsigned storage is a detail of the JSON library, so both read as "integer" in
    // messages.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating-point number";
    default: return "other value";
  }
}

std::optional<int64_t> json_to_int64(const Json& value) {
  // is_number_integer() is true for unsigned values as well, hence the second test. Unsigned ones
  // go through the range check below, so 9223372036854775808 gives nothing instead of wrapping to
  // a negative number. A float such as 5.0 also gives nothing.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
  }
  return std::nullopt;
}

WireReader::WireReader(const Json& value, std::string_view what) : value_(value), what_(what) {
  if (!value_.is_object()) {
    error_ = what_ + ": expected an object, found " + json_kind_name(value_);
  }
}

const Json* WireReader::find(std::string_view name, bool keep_null) {
  // This also guards get_ref below, which throws when the value is not an object.
  if (error_) return nullptr;
  const Json* found = nullptr;
  // The loop goes on after a match so that a second member of the same name is noticed and
  // refused.
  for (const auto& [key, member] : value_.get_ref<const Json::object_t&>()) {
    if (key != name) continue;
    if (found != nullptr) {
      error_ = what_ + ": duplicate member \"" + std::string(name) + "\"";
      return nullptr;
    }
    found = &member;
  }
  // Null counts as absent for the optional getters; required() passes keep_null and gets the null
  // itself.
  if (found != nullptr && found->is_null() && !keep_null) return nullptr;
  return found;
}

void WireReader::fail(std::string_view name, std::string_view expected, const Json& found) {
  if (error_) return;
  error_ = what_ + ": member \"" + std::string(name) + "\" expected " + std::string(expected) + ", found " +
           json_kind_name(found);
}

std::optional<std::string> WireReader::text(std::string_view name) {
  const Json* v = find(name);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) {
    fail(name, "a string", *v);
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<int64_t> WireReader::integer(std::string_view name) {
  const Json* v = find(name);
  if (v == nullptr) return std::nullopt;
  auto i = json_to_int64(*v);
  // An unsigned value above the int64_t maximum fails here too, not only a value of another kind.
  if (!i) fail(name, "a 64-bit integer", *v);
  return i;
}

std::optional<double> WireReader::number(std::string_view name) {
  const Json* v = find(name);
  if (v == nullptr) return std::nullopt;
  if (!v->is_number()) {
    fail(name, "a number", *v);
    return std::nullopt;
  }
  // Integers are accepted and converted, so one beyond 2^53 may lose its lowest digits.
  return v->get<double>();
}

std::optional<bool> WireReader::flag(std::string_view name) {
  const Json* v = find(name);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) {
    fail(name, "a boolean", *v);
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::vector<std::string>> WireReader::text_list(std::string_view name) {
  const Json* v = find(name);
  if (v == nullptr) return std::nullopt;
  if (!v->is_array()) {
    fail(name, "a list of strings", *v);
    return std::nullopt;
  }
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    if (!item.is_string()) {
      // The message names the kind of the offending item, not of the list: ["a", 3] reports "found
      // integer". The strings gathered so far are discarded.
      fail(name, "a list of strings", item);
      return std::nullopt;
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

const Json* WireReader::raw(std::string_view name) { return find(name); }

const Json* WireReader::required(std::string_view name) {
  const Json* v = find(name, true);
  // find may have failed on a duplicate or an earlier error; the test keeps that error from being
  // replaced by "missing member".
  if (v == nullptr && !error_) error_ = what_ + ": missing member \"" + std::string(name) + "\"";
  return v;
}

}  // namespace orvane::dxtrade
