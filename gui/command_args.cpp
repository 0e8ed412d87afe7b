/*
 * Holds the table of page commands with the arguments each one takes, and checks a call's JSON
 * against an entry of it. find_command picks the entry by name; check_args then goes through its
 * arguments in order and stops at the first problem, leaving the type of a present value to
 * type_problem. The table is built once, on first use, so the pointers find_command returns stay
 * good while the program runs.
 */
#include "gui/command_args.h"

#include <cstdint>
#include <limits>

#include "core/config.h"
#include "core/order_terms.h"

namespace orvane::gui {

const std::vector<CommandSpec>& command_specs() {
  using T = ArgType;
  // check_order judges exactly what place_order would send.
  static const std::vector<ArgSpec> order_args = {{"symbol", T::Text},   {"side", T::OrderSide},    {"orderType", T::Text},
                                                  {"quantity", T::Number}, {"price", T::Number, true}, {"tif", T::Text}};
  // The page stamps an order with its key press so the order's timeline starts there.
  const auto with_key_time = [](std::vector<ArgSpec> args) {
    // The list came in by value, so order_args keeps its six entries and check_order does not list
    // keyTime. The two flags let the page send null or leave the member out.
    args.push_back({"keyTime", T::Number, true, true});
    return args;
  };
  // An argument reads {name, type, nullable, optional}. The price of place_order is nullable only:
  // the key must be there, though its value may be null.
  static const std::vector<CommandSpec> specs = {
      {"connect", {}},
      {"disconnect", {}},
      {"switch_account", {{"accountId", T::Text}}},
      {"get_state", {}},
      {"close_window", {}},
      {"get_config", {}},
      {"save_config", {{"config", T::ConfigPayload}}},
      {"save_theme", {{"theme", T::Text}}},
      {"search_symbol", {{"query", T::Text}}},
      {"place_order", with_key_time(order_args)},
      {"cancel_order", {{"orderChainId", T::Text}}},
      {"close_position", {{"positionCode", T::Text}, {"symbol", T::Text}}},
      {"get_hotkeys", {}},
      {"close_symbol_position",
       {{"symbol", T::Text},
        {"fraction", T::Number},
        {"price", T::Number, true, true},
        {"keyTime", T::Number, true, true}}},
      {"get_version", {}},
      {"get_short_locate_destinations", {}},
      {"request_short_locate", {{"symbol", T::Text}, {"quantity", T::Integer}, {"destination", T::Text}}},
      {"accept_short_locate", {{"locateId", T::Text}}},
      {"decline_short_locate", {{"locateId", T::Text}}},
      {"subscribe_quotes", {{"symbols", T::TextList}}},
      {"refresh", {}},
      {"get_risk_status", {}},
      {"check_order", order_args},
  };
  return specs;
}

const CommandSpec* find_command(const std::string& name) {
  for (const CommandSpec& spec : command_specs()) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

namespace {

bool fits_int64(const Json& v) {
  // is_number_integer is true of unsigned values as well, so these are measured first:
  // 9223372036854775807 fits, one more does not. A value written 5.0 is a floating-point number
  // and is refused.
  if (v.is_number_unsigned()) return v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return v.is_number_integer();
}

// Nothing when `v` has the type; else why not.
std::optional<std::string> type_problem(ArgType type, const Json& v) {
  switch (type) {
    case ArgType::Text:
      if (!v.is_string()) return "expected text";
      break;
    case ArgType::Number:
      if (!v.is_number()) return "expected a number";
      break;
    case ArgType::Integer:
      if (!fits_int64(v)) return "expected an integer";
      break;
    case ArgType::OrderSide:
      // The string test must come first, since get throws on any other JSON type.
      if (!v.is_string() || !parse_side(v.get<std::string>())) return R"(expected "BUY" or "SELL")";
      break;
    case ArgType::TextList:
      if (!v.is_array()) return "expected a list of text";
      for (const Json& item : v) {
        if (!item.is_string()) return "expected a list of text";
      }
      break;
    case ArgType::ConfigPayload:
      if (!v.is_object()) return "expected an object";
      if (Result<ConfigPayload> decoded = decode_config_payload(v); !decoded) return decoded.error().text();
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_args(const CommandSpec& spec, const Json& args) {
  std::string command = spec.name;
  if (!args.is_null() && !args.is_object()) {
    return "invalid args for command `" + command + "`: expected an object of named arguments";
  }
  for (const ArgSpec& arg : spec.args) {
    std::string prefix = "invalid args `" + std::string(arg.name) + "` for command `" + command + "`: ";
    auto it = args.is_object() ? args.find(arg.name) : args.end();
    // Null args have no members, so each argument counts as left out: get_state passes, save_theme
    // is told "missing required key theme".
    if (!args.is_object() || it == args.end()) {
      if (arg.optional) continue;
      return prefix + "missing required key " + arg.name;
    }
    // A null that is not allowed falls through to type_problem, which refuses it like any other
    // wrong type.
    if (it->is_null() && arg.nullable) continue;
    if (std::optional<std::string> problem = type_problem(arg.type, *it)) return prefix + *problem;
  }
  return std::nullopt;
}

}  // namespace orvane::gui
