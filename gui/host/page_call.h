// Reading one call of the page: the body the window receives on
// orvane://app/bridge/command, {"command": text, "args": object}.
//
// The whole body is read strictly: malformed JSON, nesting deeper than
// core/base/json.h's limit and an object anywhere in it that names a member twice
// are refused, so that no later reader can take a different one of two
// values than the check before it did. "args" left out or null is an empty
// object. Members beyond these two are ignored.
//
// Pure; safe from any thread. The window host and the page-call fuzz
// target read calls only through this function.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/json.h"

namespace orvane::gui {

struct PageCall {
  std::string command;
  Json args;  // an object, or whatever else the page sent (the router refuses it)
};

// The call, or a Json error saying what is wrong with the body, e.g.
// `duplicate member "quantity"` or
// `page call: member "command" expected a string, found integer`.
Result<PageCall> parse_page_call(std::string_view body);

}  // namespace orvane::gui
