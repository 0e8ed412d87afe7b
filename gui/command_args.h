// The argument check every page command passes before it runs: each named
// argument present (unless optional) and of the right JSON type. Unknown
// extra members are ignored.
//
// Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace orvane::gui {

enum class ArgType {
  Text,
  Number,         // any JSON number
  Integer,        // a JSON integer that fits a signed 64-bit value
  OrderSide,      // exactly the text "BUY" or "SELL"
  TextList,       // a list of texts
  ConfigPayload,  // an object that decodes as the configuration dialog's payload
};

struct ArgSpec {
  const char* name;
  ArgType type;
  bool nullable = false;  // null is accepted (and means "absent")
  bool optional = false;  // the member may be left out
};

struct CommandSpec {
  const char* name;
  std::vector<ArgSpec> args;
};

// The 23 commands the page may invoke, in the order the shell registers them.
const std::vector<CommandSpec>& command_specs();
const CommandSpec* find_command(const std::string& name);

// Nothing when `args` fits `spec`; else one line, e.g.
// "invalid args `quantity` for command `request_short_locate`: expected an integer".
// `args` must be an object; null counts as an empty object.
std::optional<std::string> check_args(const CommandSpec& spec, const Json& args);

}  // namespace orvane::gui
