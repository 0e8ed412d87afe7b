/*
 * Turns a page command into a task on the runtime and one answer to the page. invoke finds the
 * command's entry, checks the arguments, lets the matching function in bodies() take them out and
 * build the task, and spawns run_and_reply, which awaits that task and hands over its outcome.
 * Refusals and get_version are answered inside invoke, on the caller's thread. The functions in
 * bodies() do not check what they read, so check_args has to pass first.
 */
#include "gui/command_router.h"

#include <functional>
#include <map>

#include "gui/command_args.h"
#include "gui/commands/commands.h"
#include "gui/version.h"

namespace orvane::gui {

namespace {

using Body = std::function<Task<CommandOutcome>(ShellContext, const Json&)>;

// Throws when the member is missing or not a string; for a required Text argument check_args has
// ruled out both.
std::string text(const Json& args, const char* name) { return args.at(name).get<std::string>(); }

std::optional<double> optional_number(const Json& args, const char* name) {
  auto it = args.find(name);
  // Left out and null come to the same thing for the command: no value.
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->get<double>();
}

// place_order and check_order take the same arguments.
commands::PlaceOrderArgs order_args(const Json& a) {
  // The side can be dereferenced because check_args refused any text parse_side does not know. The
  // clock pair is read here, on invoke's thread, before the task is spawned.
  return {text(a, "symbol"), *parse_side(text(a, "side")), OrderType::parse(text(a, "orderType")),
          a.at("quantity").get<double>(), optional_number(a, "price"), TimeInForce::parse(text(a, "tif")),
          optional_number(a, "keyTime"), ClockPair::now()};
}

// Arguments are already checked against command_args' table; these only
// take them out.
const std::map<std::string, Body>& bodies() {
  namespace c = commands;
  // The keys must match the names in command_args' table. close_window and get_version have no
  // entry here; invoke deals with both.
  static const std::map<std::string, Body> table = {
      {"connect", [](ShellContext ctx, const Json&) { return c::connect(ctx); }},
      {"disconnect", [](ShellContext ctx, const Json&) { return c::disconnect(ctx); }},
      {"switch_account", [](ShellContext ctx, const Json& a) { return c::switch_account(ctx, text(a, "accountId")); }},
      {"get_state", [](ShellContext ctx, const Json&) { return c::get_state(ctx); }},
      {"get_config", [](ShellContext ctx, const Json&) { return c::get_config(ctx); }},
      {"save_config",
       [](ShellContext ctx, const Json& a) { return c::save_config(ctx, decode_config_payload(a.at("config")).value()); }},
      {"save_theme", [](ShellContext ctx, const Json& a) { return c::save_theme(ctx, text(a, "theme")); }},
      {"search_symbol", [](ShellContext ctx, const Json& a) { return c::search_symbol(ctx, text(a, "query")); }},
      {"place_order", [](ShellContext ctx, const Json& a) { return c::place_order(ctx, order_args(a)); }},
      {"cancel_order", [](ShellContext ctx, const Json& a) { return c::cancel_order(ctx, text(a, "orderChainId")); }},
      {"close_position",
       [](ShellContext ctx, const Json& a) {
         return c::close_position(ctx, text(a, "positionCode"), text(a, "symbol"));
       }},
      {"get_hotkeys", [](ShellContext ctx, const Json&) { return c::get_hotkeys(ctx); }},
      {"close_symbol_position",
       [](ShellContext ctx, const Json& a) {
         return c::close_symbol_position(ctx, text(a, "symbol"), a.at("fraction").get<double>(),
                                         optional_number(a, "price"), optional_number(a, "keyTime"),
                                         ClockPair::now());
       }},
      {"get_short_locate_destinations",
       [](ShellContext ctx, const Json&) { return c::get_short_locate_destinations(ctx); }},
      {"request_short_locate",
       [](ShellContext ctx, const Json& a) {
         return c::request_short_locate(ctx, text(a, "symbol"), a.at("quantity").get<int64_t>(),
                                        text(a, "destination"));
       }},
      {"accept_short_locate",
       [](ShellContext ctx, const Json& a) { return c::accept_short_locate(ctx, text(a, "locateId")); }},
      {"decline_short_locate",
       [](ShellContext ctx, const Json& a) { return c::decline_short_locate(ctx, text(a, "locateId")); }},
      {"subscribe_quotes",
       [](ShellContext ctx, const Json& a) {
         return c::subscribe_quotes(ctx, a.at("symbols").get<std::vector<std::string>>());
       }},
      {"refresh", [](ShellContext ctx, const Json&) { return c::refresh(ctx); }},
      {"get_risk_status", [](ShellContext ctx, const Json&) { return c::get_risk_status(ctx); }},
      {"check_order", [](ShellContext ctx, const Json& a) { return c::check_order(ctx, order_args(a)); }},
  };
  return table;
}

std::string exception_text(std::exception_ptr e) {
  try {
    // Rethrowing is the way to learn the type behind the pointer: runtime_error("boom") reads
    // "Internal error: boom", and something not derived from std::exception gives the bare text.
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string("Internal error: ") + ex.what();
  } catch (...) {
    return "Internal error";
  }
}

// Runs a command body and replies exactly once, whatever the body does.
Task<void> run_and_reply(Task<CommandOutcome> body, Reply reply) {
  CommandOutcome outcome;
  try {
    outcome = co_await std::move(body);
  } catch (...) {
    outcome = CommandOutcome::fail(exception_text(std::current_exception()));
  }
  // Outside the try, so that an exception from reply itself cannot lead to a second reply.
  reply(std::move(outcome));
}

}  // namespace

void CommandRouter::invoke(const std::string& command, const Json& args, Reply reply) {
  const CommandSpec* spec = find_command(command);
  if (spec == nullptr) return reply(CommandOutcome::fail("command " + command + " not found"));
  if (std::optional<std::string> problem = check_args(*spec, args)) return reply(CommandOutcome::fail(*problem));
  if (command == "get_version") return reply(CommandOutcome::value(Json(kVersion)));
  auto body = bodies().find(command);
  // Only close_window gets this far without an entry.
  if (body == bodies().end()) return reply(CommandOutcome::fail(command + " is handled by the window itself"));

  std::optional<Task<CommandOutcome>> task;
  try {
    // Building the task can throw before there is anything to await, hence the catch. The JSON
    // passed in is a temporary that ends with this statement, so a body has to copy out what its
    // task will need; null becomes an empty object because the lookups expect one.
    task.emplace(body->second(ctx_, args.is_null() ? Json::object() : args));
  } catch (...) {
    return reply(CommandOutcome::fail(exception_text(std::current_exception())));
  }
  // reply is copied into the task rather than moved, so it can still answer here when spawn turns
  // the task away.
  if (!ctx_.rt.spawn(run_and_reply(std::move(*task), reply))) {
    reply(CommandOutcome::fail("The application is shutting down"));
  }
}

}  // namespace orvane::gui
