// A JSON document written in a test, parsed as the core parses broker text
// (a repeated member stays visible to the decoders). Malformed text fails the
// test that wrote it and gives null.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/base/json.h"

namespace orvane::testing {

inline Json json_text(const std::string& text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : Json();
}

}  // namespace orvane::testing
