/*
 * Reads typed members out of one JSON object, with each getter going through find and then
 * checking the kind of what it got. Absence and failure both come back as an empty result; only
 * the stored error tells them apart, and once it is set find answers nullptr for every name.
 */
#include "core/base/json_reader.h"

namespace orvane {

// Keeps a reference to the value, not a copy, so the value must outlive the reader and the
// pointers that raw and required return.
JsonReader::JsonReader(const Json& value, std::string_view what) : value_(value), what_(what) {
  if (!value_.is_object()) {
    error_ = what_ + ": expected an object, found " + json_kind_name(value_);
  }
}

const Json* JsonReader::find(std::string_view name, bool keep_null) {
  if (error_) return nullptr;
  const Json* found = nullptr;
  // Scans all entries, since a lookup by name would stop at the first match and miss a repeat. The
  // null test waits until after the loop, so {"a":null,"a":1} still fails as a duplicate.
  for (const auto& [key, member] : value_.get_ref<const Json::object_t&>()) {
    if (key != name) continue;
    if (found != nullptr) {
      error_ = what_ + ": duplicate member \"" + std::string(name) + "\"";
      return nullptr;
    }
    found = &member;
  }
  if (found != nullptr && found->is_null() && !keep_null) return nullptr;
  return found;
}

void JsonReader::fail(std::string_view name, std::string_view expected, const Json& found) {
  if (error_) return;
  error_ = what_ + ": member \"" + std::string(name) + "\" expected " + std::string(expected) + ", found " +
           json_kind_name(found);
}

std::optional<std::string> JsonReader::text(std::string_view name) {
  const Json* v = find(name);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) {
    fail(name, "a string", *v);
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<int64_t> JsonReader::integer(std::string_view name) {
  const Json* v = find(name);
  if (v == nullptr) return std::nullopt;
  // Empty for a non-integer as well as for an unsigned value above the int64_t maximum, so one
  // failure text serves both.
  auto i = json_integer<int64_t>(*v);
  if (!i) fail(name, "a 64-bit integer", *v);
  return i;
}

std::optional<double> JsonReader::number(std::string_view name) {
  const Json* v = find(name);
  if (v == nullptr) return std::nullopt;
  if (!v->is_number()) {
    fail(name, "a number", *v);
    return std::nullopt;
  }
  // Integers convert too, but beyond 2^53 a double may round them.
  return v->get<double>();
}

std::optional<bool> JsonReader::flag(std::string_view name) {
  const Json* v = find(name);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) {
    fail(name, "a boolean", *v);
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::vector<std::string>> JsonReader::text_list(std::string_view name) {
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
      // Reports the kind of the offending item, not of the list: ["x", 5] gives "found integer".
      fail(name, "a list of strings", item);
      return std::nullopt;
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

const Json* JsonReader::raw(std::string_view name) { return find(name); }

const Json* JsonReader::required(std::string_view name) {
  const Json* v = find(name, true);
  // find may have just recorded a duplicate, or an earlier failure may stand; neither is
  // overwritten by the missing-member text.
  if (v == nullptr && !error_) error_ = what_ + ": missing member \"" + std::string(name) + "\"";
  return v;
}

}  // namespace orvane
