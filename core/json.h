// The JSON value type used across the core, and a strict parser.
//
// Records decode from this type and encode to it; member order of encoded
// objects is the order of insertion, which the record encoders fix.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace orvane {

using Json = nlohmann::ordered_json;

// Parses text into a Json value. Unlike a plain parse, an object that names
// the same member twice is not silently collapsed: the object is marked so
// that a record decoder reading it fails (see has_duplicate_member). Other
// values in the same document decode normally. Malformed text gives a Json
// error.
Result<Json> parse_json(std::string_view text);

// True when `object` was marked by parse_json as naming `member` twice.
bool has_duplicate_member(const Json& object, std::string_view member);

// Compact JSON text of a value, as the page and the brokers expect it.
std::string dump_json(const Json& value);

}  // namespace orvane
