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

}  // namespace orvane
