/*
 * Checks a call's JSON against the argument list its caller passes in. check_args goes through the
 * list in order and returns at the first misfit; type_problem finds the reason for one value and
 * arg_refusal puts the command and argument names around it.
 */
#include "gui/commands/command_args.h"

#include <cstdint>

#include "core/order_terms.h"

namespace orvane::gui {

Refusal type_problem(ArgType type, const Json& v) {
  switch (type) {
    case ArgType::Text:
      if (!v.is_string()) return "expected text";
      break;
    case ArgType::Number:
      if (!v.is_number()) return "expected a number";
      break;
    case ArgType::Integer:
      if (!json_integer<int64_t>(v)) return "expected an integer";
      break;
    case ArgType::OrderSide:
      // get throws on anything but a string, so that test comes first.
      if (!v.is_string() || !parse_side(v.get<std::string>())) return R"(expected "BUY" or "SELL")";
      break;
    case ArgType::TextList:
      if (!v.is_array()) return "expected a list of text";
      for (const Json& item : v) {
        if (!item.is_string()) return "expected a list of text";
      }
      break;
    case ArgType::Object:
      if (!v.is_object()) return "expected an object";
      break;
  }
  return std::nullopt;
}

std::string arg_refusal(std::string_view command, std::string_view arg, std::string_view problem) {
  std::string out = "invalid args `";
  out.append(arg).append("` for command `").append(command).append("`: ").append(problem);
  return out;
}

Refusal check_args(std::string_view command, const std::vector<ArgSpec>& specs, const Json& args) {
  if (!args.is_null() && !args.is_object()) {
    return "invalid args for command `" + std::string(command) + "`: expected an object of named arguments";
  }
  for (const ArgSpec& arg : specs) {
    auto it = args.is_object() ? args.find(arg.name) : args.end();
    // For null args each argument is missing: a list of optional ones passes, the first required
    // one is refused.
    if (!args.is_object() || it == args.end()) {
      if (arg.optional) continue;
      return arg_refusal(command, arg.name, std::string("missing required key ") + arg.name);
    }
    // Null where it is not allowed goes on to type_problem and is refused there as a wrong type.
    if (it->is_null() && arg.nullable) continue;
    if (std::optional<std::string> problem = type_problem(arg.type, *it)) {
      return arg_refusal(command, arg.name, *problem);
    }
  }
  return std::nullopt;
}

}  // namespace orvane::gui
