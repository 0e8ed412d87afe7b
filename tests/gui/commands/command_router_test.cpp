// The router's gate: the fixed command list and the argument check that
// runs before any command.
#include "gui/commands/command_table.h"
#include "tests/gui/shell_fixture.h"

namespace orvane::testing {
namespace {

using CommandRouting = ShellTest;

// Comparing whole vectors checks names, order and count together, so a command that is added,
// removed or moved must be changed here too.
TEST(CommandList, HasTheFixedCommandsInOrder) {
  std::vector<std::string> names;
  for (const auto& spec : gui::command_specs()) names.push_back(spec.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "connect", "disconnect", "switch_account", "get_state", "close_window", "get_config",
                       "save_config", "save_theme", "search_symbol", "place_order", "cancel_order",
                       "cancel_held_stop",
                       "close_position", "get_hotkeys", "close_symbol_position", "cancel_all", "flatten_all",
                       "cancel_symbol", "flatten_symbol", "protection_preview", "get_arming", "get_version",
                       "get_short_locate_destinations", "request_short_locate", "accept_short_locate",
                       "decline_short_locate", "subscribe_quotes", "refresh", "get_risk_status",
                       "check_order", "page_log", "open_chart", "close_chart", "save_chart_open"}));
}

TEST_F(CommandRouting, UnknownCommandIsRefused) {
  make(std::nullopt);
  EXPECT_EQ(error_of("delete_everything"), "command delete_everything not found");
  // Names are matched by exact case: "connect" is a command and "Connect" is not.
  EXPECT_EQ(error_of("Connect"), "command Connect not found");
}

TEST_F(CommandRouting, VersionAndWindowCommands) {
  make(std::nullopt);
  EXPECT_EQ(result_of("get_version"), "0.9.114 (ec5463a5)");
  EXPECT_FALSE(call("close_window").ok);  // the window host answers it, never the router
}

// One call and the exact refusal it should get.
struct ArgCase {
  const char* command;
  Json args;
  const char* error;  // nullptr: accepted
};

TEST_F(CommandRouting, ArgumentsAreCheckedBeforeTheCommandRuns) {
  // The shell has no configuration, so a command may well fail after its arguments were accepted.
  // The loop below therefore looks only at the kind of error for the accepted rows.
  make(std::nullopt);
  const Json order = {{"symbol", "AAPL"}, {"side", "BUY"}, {"orderType", "LIMIT"},
                      {"quantity", 5},    {"price", 1.5},  {"tif", "DAY"}};
  // Both helpers take the object by value and return the changed copy, so `order` and `locate`
  // stay complete and each row differs from them in one key.
  auto without = [](Json j, const char* key) {
    j.erase(key);
    return j;
  };
  auto with = [](Json j, const char* key, Json v) {
    j[key] = std::move(v);
    return j;
  };
  const Json locate = {{"symbol", "GME"}, {"quantity", 100}, {"destination", "LOCA"}};
  // The rows mark the edges of the check. A price of null is accepted for place_order but a
  // missing price is not, while close_symbol_position takes either. Sides are matched by exact
  // case. An integer must have no fraction and must fit a signed 64-bit value: 100.5, 1e30 and
  // 18446744073709551615 (2^64 - 1) are refused, but -5 passes, so the sign is not this check's
  // concern. Unknown keys such as "extra" are ignored, and a list is judged by each element, so
  // one number among the symbols refuses it.
  const ArgCase cases[] = {
      {"switch_account", Json::object(),
       "invalid args `accountId` for command `switch_account`: missing required key accountId"},
      {"switch_account", {{"accountId", 5}}, "invalid args `accountId` for command `switch_account`: expected text"},
      {"switch_account", {{"accountId", nullptr}},
       "invalid args `accountId` for command `switch_account`: expected text"},
      {"place_order", with(order, "quantity", "5"),
       "invalid args `quantity` for command `place_order`: expected a number"},
      {"place_order", with(order, "price", "1.5"), "invalid args `price` for command `place_order`: expected a number"},
      {"place_order", without(order, "price"),
       "invalid args `price` for command `place_order`: missing required key price"},
      {"place_order", with(order, "price", nullptr), nullptr},
      {"place_order", without(order, "tif"), "invalid args `tif` for command `place_order`: missing required key tif"},
      {"place_order", with(order, "side", "SELL"), nullptr},
      {"place_order", with(order, "side", "buy"),
       R"(invalid args `side` for command `place_order`: expected "BUY" or "SELL")"},
      {"place_order", with(order, "side", 1),
       R"(invalid args `side` for command `place_order`: expected "BUY" or "SELL")"},
      {"close_symbol_position", {{"symbol", "AAPL"}, {"fraction", 0.5}}, nullptr},
      {"close_symbol_position", {{"symbol", "AAPL"}, {"fraction", 0.5}, {"price", nullptr}}, nullptr},
      {"close_symbol_position", {{"symbol", "AAPL"}, {"fraction", "half"}},
       "invalid args `fraction` for command `close_symbol_position`: expected a number"},
      {"request_short_locate", with(locate, "quantity", 100.5),
       "invalid args `quantity` for command `request_short_locate`: expected an integer"},
      {"request_short_locate", with(locate, "quantity", 1e30),
       "invalid args `quantity` for command `request_short_locate`: expected an integer"},
      {"request_short_locate", with(locate, "quantity", 18446744073709551615ull),
       "invalid args `quantity` for command `request_short_locate`: expected an integer"},
      {"request_short_locate", with(locate, "quantity", -5), nullptr},
      {"subscribe_quotes", {{"symbols", "AAPL"}},
       "invalid args `symbols` for command `subscribe_quotes`: expected a list of text"},
      {"subscribe_quotes", {{"symbols", {"AAPL", 3}}},
       "invalid args `symbols` for command `subscribe_quotes`: expected a list of text"},
      {"save_config", {{"config", "x"}}, "invalid args `config` for command `save_config`: expected an object"},
      {"save_theme", Json::array(), "invalid args for command `save_theme`: expected an object of named arguments"},
      {"get_state", nullptr, nullptr},  // no arguments at all is fine
      {"get_state", {{"extra", 1}}, nullptr},
  };
  for (const ArgCase& c : cases) {
    // All rows share the assertions below; the trace adds the command and its arguments to a
    // failure.
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    gui::CommandOutcome out = call(c.command, c.args);
    // A refusal must match word for word. An accepted row must only avoid the "invalid args" text,
    // whatever else the command answers.
    if (c.error) {
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.error, c.error);
    } else if (!out.ok) {
      // Accepted by the check; the command itself may still refuse.
      EXPECT_EQ(out.error.find("invalid args"), std::string::npos) << out.error;
    }
  }
  // Nothing reached a broker.
  EXPECT_TRUE(broker().calls().empty());
}

TEST_F(CommandRouting, ConfigPayloadIsDecodedStrictly) {
  make(std::nullopt);
  // The other four members have the right type, so allow_live, given as text, is the one fault the
  // decoder can report.
  Json config = {{"base_url", "u"}, {"username", ""}, {"password", ""}, {"account_id", ""}, {"allow_live", "yes"}};
  std::string error = error_of("save_config", {{"config", config}});
  EXPECT_EQ(error.rfind("invalid args `config` for command `save_config`: ", 0), 0u) << error;
  // The exact wording after the prefix is left open. It has to name the key and stay on one line.
  EXPECT_NE(error.find("allow_live"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  // The payload is decoded before anything is saved, so a bad one leaves no file.
  EXPECT_FALSE(fs::exists(config_path()));
}

}  // namespace
}  // namespace orvane::testing
