/*
 * Ties each command name to its argument list and to the function that starts it. The router looks
 * an entry up with find_command, checks the call against the list and then calls start, which
 * takes typed values out of the JSON and passes them to the command. The helpers that do so throw
 * on a wrong type, so start relies on the check having passed. A start may still refuse by
 * returning an error instead of a task, as start_save_config does.
 */
#include "gui/commands/command_table.h"

#include "core/order_terms.h"
#include "gui/commands/chart_commands.h"
#include "gui/commands/commands.h"
#include "gui/commands/config_payload.h"
#include "gui/commands/page_log.h"
#include "gui/commands/protection.h"
#include "gui/version.h"

namespace orvane::gui {

namespace {

// For required Text arguments only: at throws when the member is missing, get when it is null or
// no string.
std::string text(const Json& args, const char* name) { return args.at(name).get<std::string>(); }

std::optional<std::string> optional_text(const Json& args, const char* name) {
  // Left out and null give the same empty result, so protection_preview need not tell them apart.
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> optional_number(const Json& args, const char* name) {
  // Empty for a price sent as null as well as for a keyTime left out; 0 is a value and is passed
  // on as 0.
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->get<double>();
}

// check_order judges exactly what place_order would send, so both take
// the same order. Only a sent order has a timeline, which starts at the
// page's key press when the page stamped one: its time (keyTime, epoch ms)
// and its age when the page sent the command (keyAge, ms).
enum class KeyTime { Read, Ignored };

// The two are read independently, so either may be empty while the other is set.
KeyStamp key_stamp(const Json& a) { return {optional_number(a, "keyTime"), optional_number(a, "keyAge")}; }

std::vector<ArgSpec> order_args(KeyTime key_time) {
  using T = ArgType;
  std::vector<ArgSpec> args = {{"symbol", T::Text},     {"side", T::OrderSide},      {"orderType", T::Text},
                               {"quantity", T::Number}, {"price", T::Number, true}, {"tif", T::Text}};
  if (key_time == KeyTime::Read) {
    // Listed for a sent order alone. Since unlisted members are ignored, a check_order call that
    // carries keyTime still passes the argument check.
    args.push_back({"keyTime", T::Number, true, true});
    args.push_back({"keyAge", T::Number, true, true});
  }
  // These follow for either command, and each may be null or left out; read_order reads them
  // whatever key_time says.
  for (const char* exit : {"stopOffset", "targetOffset", "referencePrice"}) args.push_back({exit, T::Number, true, true});
  return args;
}

commands::PlaceOrderArgs read_order(const Json& a, KeyTime key_time) {
  // The argument check accepted the side by parse_side's own verdict, which makes the dereference
  // valid. key_time must be the value order_args got for the same command: with Read for
  // check_order, a keyTime that was not checked would reach get, which throws on a text.
  commands::PlaceOrderArgs order{text(a, "symbol"),
                                 *parse_side(text(a, "side")),
                                 OrderType::parse(text(a, "orderType")),
                                 a.at("quantity").get<double>(),
                                 optional_number(a, "price"),
                                 TimeInForce::parse(text(a, "tif")),
                                 key_time == KeyTime::Read ? key_stamp(a) : KeyStamp{},
                                 ClockPair::now(),
                                 optional_number(a, "stopOffset"),
                                 optional_number(a, "targetOffset"),
                                 optional_number(a, "referencePrice")};
  return order;
}

// The configuration dialog's payload, decoded here once: a member of the
// wrong type is refused before the command runs.
Result<Task<CommandOutcome>> start_save_config(const ShellContext& ctx, const Json& a) {
  // The argument check saw to it that config is there and is an object; its members are judged
  // here, on the caller's thread, before any task exists.
  Result<ConfigPayload> payload = decode_config_payload(a.at("config"));
  if (!payload) return Error::configuration(arg_refusal("save_config", "config", payload.error().text()));
  return commands::save_config(ctx, std::move(payload).value());
}

// A coroutine around a constant, so that get_version fits the table like the rest and its answer
// comes through the runtime.
Task<CommandOutcome> version() { co_return CommandOutcome::value(Json(kVersion)); }

}  // namespace

const std::vector<CommandSpec>& command_specs() {
  namespace c = commands;
  using T = ArgType;
  using Ctx = const ShellContext&;
  using Args = const Json&;
  // Built on the first call, once even when several threads arrive together, and not changed
  // after. close_window has no start, which the router answers with a refusal. save_chart_open
  // lists no argument because no ArgType stands for a boolean; its start function checks open
  // itself, so passing the argument check says nothing about it.
  static const std::vector<CommandSpec> specs = {
      {"connect", {}, [](Ctx ctx, Args) { return c::connect(ctx); }},
      {"disconnect", {}, [](Ctx ctx, Args) { return c::disconnect(ctx); }},
      {"switch_account", {{"accountId", T::Text}},
       [](Ctx ctx, Args a) { return c::switch_account(ctx, text(a, "accountId")); }},
      {"get_state", {}, [](Ctx ctx, Args) { return c::get_state(ctx); }},
      {"close_window", {}, nullptr},
      {"get_config", {}, [](Ctx ctx, Args) { return c::get_config(ctx); }},
      {"save_config", {{"config", T::Object}}, start_save_config},
      {"save_theme", {{"theme", T::Text}}, [](Ctx ctx, Args a) { return c::save_theme(ctx, text(a, "theme")); }},
      {"search_symbol", {{"query", T::Text}},
       [](Ctx ctx, Args a) { return c::search_symbol(ctx, text(a, "query")); }},
      {"place_order", order_args(KeyTime::Read),
       [](Ctx ctx, Args a) { return c::place_order(ctx, read_order(a, KeyTime::Read)); }},
      {"cancel_order", {{"orderChainId", T::Text}},
       [](Ctx ctx, Args a) { return c::cancel_order(ctx, text(a, "orderChainId")); }},
      {"cancel_held_stop", {{"id", T::Text}}, [](Ctx ctx, Args a) { return c::cancel_held_stop(ctx, text(a, "id")); }},
      {"close_position", {{"positionCode", T::Text}, {"symbol", T::Text}},
       [](Ctx ctx, Args a) { return c::close_position(ctx, text(a, "positionCode"), text(a, "symbol")); }},
      {"get_hotkeys", {}, [](Ctx ctx, Args) { return c::get_hotkeys(ctx); }},
      {"close_symbol_position",
       {{"symbol", T::Text},
        {"fraction", T::Number},
        {"price", T::Number, true, true},
        {"keyTime", T::Number, true, true},
        {"keyAge", T::Number, true, true}},
       [](Ctx ctx, Args a) {
         return c::close_symbol_position(ctx, text(a, "symbol"), a.at("fraction").get<double>(),
                                         optional_number(a, "price"), key_stamp(a),
                                         ClockPair::now());
       }},
      {"cancel_all", {}, [](Ctx ctx, Args) { return c::cancel_all(ctx); }},
      {"flatten_all", {}, [](Ctx ctx, Args) { return c::flatten_all(ctx); }},
      {"cancel_symbol", {{"symbol", T::Text}},
       [](Ctx ctx, Args a) { return c::cancel_symbol(ctx, text(a, "symbol")); }},
      {"flatten_symbol", {{"symbol", T::Text}},
       [](Ctx ctx, Args a) { return c::flatten_symbol(ctx, text(a, "symbol")); }},
      {"protection_preview", {{"action", T::Text}, {"symbol", T::Text, true, true}},
       [](Ctx ctx, Args a) { return c::protection_preview(ctx, text(a, "action"), optional_text(a, "symbol")); }},
      {"get_arming", {}, [](Ctx ctx, Args) { return c::get_arming(ctx); }},
      {"get_version", {}, [](Ctx, Args) { return version(); }},
      {"get_short_locate_destinations", {}, [](Ctx ctx, Args) { return c::get_short_locate_destinations(ctx); }},
      {"request_short_locate", {{"symbol", T::Text}, {"quantity", T::Integer}, {"destination", T::Text}},
       [](Ctx ctx, Args a) {
         // Integer admits only values in the signed 64-bit range, so this conversion cannot wrap.
         return c::request_short_locate(ctx, text(a, "symbol"), a.at("quantity").get<int64_t>(),
                                        text(a, "destination"));
       }},
      {"accept_short_locate", {{"locateId", T::Text}},
       [](Ctx ctx, Args a) { return c::accept_short_locate(ctx, text(a, "locateId")); }},
      {"decline_short_locate", {{"locateId", T::Text}},
       [](Ctx ctx, Args a) { return c::decline_short_locate(ctx, text(a, "locateId")); }},
      {"subscribe_quotes", {{"symbols", T::TextList}},
       [](Ctx ctx, Args a) { return c::subscribe_quotes(ctx, a.at("symbols").get<std::vector<std::string>>()); }},
      {"refresh", {}, [](Ctx ctx, Args) { return c::refresh(ctx); }},
      {"get_risk_status", {}, [](Ctx ctx, Args) { return c::get_risk_status(ctx); }},
      {"check_order", order_args(KeyTime::Ignored),
       [](Ctx ctx, Args a) { return c::check_order(ctx, read_order(a, KeyTime::Ignored)); }},
      {"page_log", {{"tag", T::Text}, {"text", T::Text}},
       [](Ctx, Args a) { return c::page_log(text(a, "tag"), text(a, "text")); }},
      {"open_chart", {{"symbol", T::Text}}, [](Ctx ctx, Args a) { return c::open_chart(ctx, text(a, "symbol")); }},
      {"close_chart", {}, [](Ctx ctx, Args) { return c::close_chart(ctx); }},
      {"save_chart_open", {}, c::start_save_chart_open},
  };
  return specs;
}

const CommandSpec* find_command(std::string_view name) {
  // Compares whole names, case included. The pointer leads into the static table, so the caller
  // may keep it; null means an unknown name.
  for (const CommandSpec& spec : command_specs()) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

}  // namespace orvane::gui
