// The argument check every page command passes before it runs: each named
// argument present (unless optional) and of the right JSON type. Unknown
// extra members are ignored. The commands and their argument lists are in
// gui/commands/command_table.h.
//
// Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "gui/refusal.h"

namespace orvane::gui {

enum class ArgType {
  Text,
  Number,     // any JSON number
  Integer,    // a JSON integer that fits a signed 64-bit value
  OrderSide,  // exactly the text "BUY" or "SELL"
  TextList,   // a list of texts
  Object,     // a JSON object; the command decodes it when it takes it out
};

struct ArgSpec {
  const char* name;
  ArgType type;
  bool nullable = false;  // null is accepted (and means "absent")
  bool optional = false;  // the member may be left out
};

// Nothing when `value` has the type; else why not, e.g. "expected text".
Refusal type_problem(ArgType type, const Json& value);

// The one form of every argument refusal, e.g.
// "invalid args `quantity` for command `request_short_locate`: expected an integer".
std::string arg_refusal(std::string_view command, std::string_view arg, std::string_view problem);

// Nothing when `args` fits `specs`; else one line as arg_refusal writes it.
// `args` must be an object; null counts as an empty object.
Refusal check_args(std::string_view command, const std::vector<ArgSpec>& specs, const Json& args);

}  // namespace orvane::gui
