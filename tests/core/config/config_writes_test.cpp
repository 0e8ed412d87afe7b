// The configuration file as the window's commands write it: the first save
// keeps the default hotkeys, and no write loses what the file held that
// this program does not read; the start-up load names those parts.
#include <fstream>
#include <ostream>
#include <sstream>

#include "core/config/config_toml.h"
#include "tests/core/config/test_support.h"
#include "tests/gui/shell_fixture.h"

namespace orvane::testing {
namespace {

// A file that cannot be opened reads as empty text, not as an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The dialog sends no hotkeys, theme or refresh interval. A save_config command therefore has to
// take those from the loaded configuration or the defaults, which is what the tests below depend
// on.
Json dialog_payload(const char* base_url) {
  return Json{{"broker_type", "dxtrade"}, {"base_url", base_url}, {"username", ""},    {"password", ""},
              {"gateway_address", ""},    {"client_id", nullptr}, {"account_id", "A1"}, {"allow_live", false}};
}

// Order counts, and the optional numbers are compared as optionals: an unset quantity equals only
// another unset one, not 0.
bool same_bindings(const std::vector<HotkeyBinding>& a, const std::vector<HotkeyBinding>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || a[i].action != b[i].action || a[i].quantity != b[i].quantity ||
        a[i].price_offset != b[i].price_offset) {
      return false;
    }
  }
  return true;
}

// ---- the first save ---------------------------------------------------------------

struct FirstSaveCase {
  // Becomes the last part of the test's name, so it may hold only characters that GoogleTest
  // accepts there.
  const char* name;
  const char* file;  // what is at the path before the save; nullptr for nothing
};
// GoogleTest finds this by argument lookup and prints the case by name instead of dumping its
// bytes.
void PrintTo(const FirstSaveCase& c, std::ostream* os) { *os << c.name; }

class FirstSave : public ShellTest, public ::testing::WithParamInterface<FirstSaveCase> {};

// With nothing loaded there are no bindings to keep: the saved file, the
// bindings the page gets and the file read back are the eight defaults.
TEST_P(FirstSave, KeepsTheEightDefaultHotkeys) {
  // Stays empty when there is no file, so the shell can tell "nothing there" from "there but
  // unreadable".
  std::optional<std::string> load_error;
  if (GetParam().file) {
    fs::create_directories(config_path().parent_path());
    std::ofstream(config_path()) << GetParam().file;
    // Stands for what the start-up load would report: "[broker" is seven characters long, so the
    // missing bracket belongs at column 8.
    load_error = "Failed to parse config.toml: unclosed table header at line 1, column 8";
  }
  // Starts the shell without a configuration in both cases; only the error differs.
  shell_ = gui::make_shell(gui::StartupLoad{std::nullopt, load_error}, sink_, env());
  result_of("save_config", {{"config", dialog_payload("https://dx.example")}});

  auto saved = parse_config_toml(read_file(config_path()));
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_TRUE(same_bindings(saved->hotkeys, default_hotkeys())) << read_file(config_path());
  // An empty list is valid and would be read back as "no bindings", so a first save that wrote it
  // would take the defaults away for good.
  EXPECT_EQ(read_file(config_path()).find("hotkeys = []"), std::string::npos);
  Json bound = result_of("get_hotkeys");
  // Has to stop the test on a wrong size, because the lines below index up to 7.
  ASSERT_EQ(bound.size(), 8u) << bound.dump();
  EXPECT_EQ(bound[0]["key"], "Shift+!");
  EXPECT_EQ(bound[5]["action"], "close_position");
  EXPECT_EQ(bound[6]["key"], "Ctrl+Shift+C");
  EXPECT_EQ(bound[7]["action"], "flatten_all");
}

const FirstSaveCase kFirstSaves[] = {
    {"WithNoFile", nullptr},
    {"OverAFileThatDidNotLoad", "[broker\nbase_url = \"https://mine\"\n"},
};

INSTANTIATE_TEST_SUITE_P(Shell, FirstSave, ::testing::ValuesIn(kFirstSaves),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what the program does not read -------------------------------------------------

const char* const kFileWithUnknowns =
    "[broker]\nbase_url = \"https://dx.example\"\nbase_ur = \"typo\"\n"
    "[tui]\nrefresh_ms = 250\n"
    "[risk]\nmax_order_share = 100\n"
    "[[hotkeys]]\nkey = \"F1\"\naction = \"limit_buyy\"\n"
    "[[hotkeys]]\nkey = \"F2\"\naction = \"market_buy\"\n"
    "[alerts]\nsound = \"bell\"\n";

// In the order of the file. An unknown key in [broker] or [risk] is named with its table, while
// [alerts] is named once as a whole, without its sound key.
const std::vector<std::string> kUnknownWarnings = {
    "Unknown setting broker.base_ur: ignored",
    "Unknown setting risk.max_order_share: ignored",
    "Unknown hotkey action limit_buyy: ignored",
    "Unknown setting alerts: ignored",
};

struct RewriteCase {
  const char* name;
  const char* command;
  Json args;
  // Runs on the configuration read back from disk, so a change that stayed in memory would fail.
  std::function<void(const Config&)> check;  // the change the command made
};
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

class Rewrite : public ShellTest, public ::testing::WithParamInterface<RewriteCase> {};

// Plants the file, gives the shell the same text parsed, runs one command and reads the file
// again. The command touches one setting; everything else has to survive the rewrite.
TEST_P(Rewrite, KeepsWhatTheProgramDoesNotRead) {
  fs::create_directories(config_path().parent_path());
  std::ofstream(config_path()) << kFileWithUnknowns;
  auto loaded = parse_config_toml(kFileWithUnknowns);
  ASSERT_TRUE(loaded) << loaded.error().text();
  make(*loaded);
  result_of(GetParam().command, GetParam().args);

  const std::string text = read_file(config_path());
  auto saved = parse_config_toml(text);
  ASSERT_TRUE(saved) << saved.error().text() << "\n" << text;
  // Warnings come from parsing, so getting the same four from the rewritten file shows that the
  // unread parts are still in it, in the same order.
  EXPECT_EQ(saved->unknown.warnings, kUnknownWarnings) << text;
  EXPECT_NE(text.find("max_order_share = 100"), std::string::npos) << text;
  // The planted file had "F1" in double quotes. Parts the program does not read keep their values
  // through a rewrite, not their exact bytes.
  EXPECT_NE(text.find("key = 'F1'"), std::string::npos) << text;
  EXPECT_EQ(saved->tui.refresh_ms, 250u);
  // Only F2 is a usable binding. F1, with its unknown action, stays in the file but must not turn
  // up among the hotkeys.
  ASSERT_EQ(saved->hotkeys.size(), 1u);
  EXPECT_EQ(saved->hotkeys[0].key, "F2");
  GetParam().check(*saved);
  EXPECT_EQ(result_of("get_config")["load_warnings"], Json(kUnknownWarnings));
}

const RewriteCase kRewrites[] = {
    {"ThemeChange", "save_theme", Json{{"theme", "amber"}},
     [](const Config& c) { EXPECT_EQ(c.theme, "amber"); }},
    {"DialogSave", "save_config", Json{{"config", dialog_payload("https://new.example")}},
     [](const Config& c) { EXPECT_EQ(c.broker.base_url, "https://new.example"); }},
};

INSTANTIATE_TEST_SUITE_P(Shell, Rewrite, ::testing::ValuesIn(kRewrites),
                         [](const auto& info) { return std::string(info.param.name); });

// With nothing to warn about the key is left out altogether, so a reader has to test for its
// presence and not for an empty list.
TEST_F(ShellTest, GetConfigNamesNoWarningsForAFileWithoutUnknowns) {
  make(test_config());
  EXPECT_FALSE(result_of("get_config").contains("load_warnings"));
}

// At start-up each part is a line on standard error, and the load stands.
TEST(StartupWarnings, EachUnknownPartIsALineOnStandardError) {
  // Declared before the home override so that the directory outlives it.
  TempDir home;
  ScopedHome scoped(home.path().string());
  const fs::path file = home.path() / ".config" / "orvane" / "config.toml";
  write_text(file, kFileWithUnknowns);

  ::testing::internal::CaptureStderr();
  // The capture ends before the first assertion, so failure messages are not swallowed. The exact
  // comparison below also rules out extra lines.
  gui::StartupLoad startup = gui::load_startup_config();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(startup.config.has_value()) << startup.error.value_or("");
  EXPECT_FALSE(startup.error.has_value());
  EXPECT_EQ(startup.config->unknown.warnings, kUnknownWarnings);
  EXPECT_EQ(printed,
            "[config] Unknown setting broker.base_ur: ignored\n"
            "[config] Unknown setting risk.max_order_share: ignored\n"
            "[config] Unknown hotkey action limit_buyy: ignored\n"
            "[config] Unknown setting alerts: ignored\n");
}

}  // namespace
}  // namespace orvane::testing
