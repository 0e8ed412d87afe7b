// get_config, save_config, save_theme and get_hotkeys against a temporary
// configuration directory and an in-memory secret store.
#include <fstream>
#include <sstream>

#include "tests/gui/shell_fixture.h"

namespace orvane::testing {
namespace {

// The content is copied unchanged, which the backup tests need for their exact comparison. A
// missing file gives empty text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What the dialog sends, with only the fields the tests vary as parameters. The theme "ignored" is
// a marker: a save has to take the theme from the held configuration, so this word must not turn
// up in an answer.
Json payload(const char* broker_type, const char* username, const char* password) {
  return Json{{"broker_type", broker_type}, {"base_url", "https://dx.example"},
              {"username", username},       {"password", password},
              {"gateway_address", ""},      {"client_id", nullptr},
              {"account_id", "A1"},         {"allow_live", false},
              {"theme", "ignored"}};
}

using ConfigCommands = ShellTest;

TEST_F(ConfigCommands, GetConfigWithoutConfigurationOrSecretsAnswersEmptyDefaults) {
  make(std::nullopt);
  // The whole object is compared, so an extra key fails the test as surely as a missing one. That
  // also shows there is no load_error or chart here.
  Json expected = {{"broker_type", "dxtrade"}, {"base_url", ""},      {"username", ""},
                   {"password", ""},         {"gateway_address", ""}, {"client_id", nullptr},
                   {"account_id", ""},       {"allow_live", false}, {"theme", nullptr}};
  expected["risk"] = {{"max_order_shares", nullptr},
                      {"max_order_notional", nullptr},
                      {"price_band_percent", nullptr},
                      {"max_daily_loss", nullptr}};
  EXPECT_EQ(result_of("get_config"), expected);
}

TEST_F(ConfigCommands, GetConfigShowsTheHeldConfigurationAndStoredCredentials) {
  // The credentials go into the secret store and not into the Config, so the name and password
  // answered below can only have come from there.
  ASSERT_TRUE(save_credentials(*store_, "trader", "s3cret").ok());
  Config config = test_config();
  config.broker.broker_type = BrokerType::Ibkr;
  config.broker.gateway_address = "127.0.0.1:4002";
  config.broker.client_id = 7;
  config.theme = "terminal";
  make(config);
  Json got = result_of("get_config");
  // The enum value reaches the page as lower-case text, the same spelling that save_config takes.
  EXPECT_EQ(got["broker_type"], "ibkr");
  EXPECT_EQ(got["username"], "trader");
  EXPECT_EQ(got["password"], "s3cret");
  EXPECT_EQ(got["gateway_address"], "127.0.0.1:4002");
  EXPECT_EQ(got["client_id"], 7);
  EXPECT_EQ(got["account_id"], "A1");
  EXPECT_EQ(got["theme"], "terminal");
}

TEST_F(ConfigCommands, SaveConfigWithCredentialsStoresThemAndWritesTheFileWithout) {
  Config held = test_config();
  // One binding that is set here by hand, so finding it in the file proves that the held hotkeys
  // were written.
  held.hotkeys = {HotkeyBinding{"Shift+Q", "market_buy", 3.0, std::nullopt}};
  held.theme = "terminal";
  make(held);
  result_of("save_config", {{"config", payload("dxtrade", "trader", "s3cret")}});

  EXPECT_EQ(store_->get("username"), "trader");
  EXPECT_EQ(store_->get("password"), "s3cret");
  std::string file = read_file(config_path());
  // Neither half of the login may reach the file; the store is their only place.
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  EXPECT_EQ(file.find("trader"), std::string::npos);
  // Hotkeys and theme are kept from the held configuration, not the payload.
  EXPECT_NE(file.find("Shift+Q"), std::string::npos);
  EXPECT_NE(file.find("terminal"), std::string::npos);
  // One save gives exactly one event. Its payload is null, so the event carries no bindings
  // itself.
  EXPECT_EQ(sink_.names(), std::vector<std::string>{"hotkeys-updated"});
  EXPECT_TRUE(sink_.events()[0].payload.is_null());
  // The next connect uses the new configuration.
  ASSERT_TRUE(call("connect").ok);
  // configs_seen lists the configurations that connects were made with, and its last entry has to
  // be the one just saved.
  EXPECT_EQ(script_->configs_seen.back().broker.base_url, "https://dx.example");
}

TEST_F(ConfigCommands, SaveConfigWithoutCredentialsKeepsTheStoredOnes) {
  ASSERT_TRUE(save_credentials(*store_, "trader", "s3cret").ok());
  make(std::nullopt);
  // An empty name and password mean that the user did not retype them. They must not overwrite
  // what the store holds.
  Json p = payload("ibkr", "", "");
  p["gateway_address"] = "10.0.0.2:4001";
  p["client_id"] = 12;
  result_of("save_config", {{"config", p}});
  EXPECT_EQ(store_->get("username"), "trader");
  EXPECT_EQ(store_->get("password"), "s3cret");
  Json got = result_of("get_config");
  EXPECT_EQ(got["broker_type"], "ibkr");
  EXPECT_EQ(got["gateway_address"], "10.0.0.2:4001");
  EXPECT_EQ(got["client_id"], 12);
  // There was no held theme to keep, and the one in the payload does not count, so the answer is
  // null.
  EXPECT_EQ(got["theme"], nullptr);
  // No configuration before: the saved file keeps the default hotkeys.
  EXPECT_EQ(result_of("get_hotkeys").size(), 8u);
}

TEST_F(ConfigCommands, SaveConfigWhoseCredentialsAreRefusedChangesNothing) {
  // The store fails on the username already. Since no file exists and no event was sent
  // afterwards, the credentials must be stored before either of those steps; a save in the other
  // order would leave half a change behind.
  store_->refuse_writes = true;
  make(test_config());
  std::string error = error_of("save_config", {{"config", payload("dxtrade", "trader", "s3cret")}});
  EXPECT_EQ(error.rfind("Failed to save credentials: config error: Failed to save username to keyring", 0), 0u)
      << error;
  EXPECT_FALSE(fs::exists(config_path()));
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(ConfigCommands, SaveConfigThatCannotWriteKeepsTheHeldConfiguration) {
  *path_fails_ = true;
  make(test_config());
  // The payload has no credentials, so the step that fails is the writing of the file. The broker
  // type is still "dxtrade" afterwards, which shows that the held configuration is replaced only
  // once the write has succeeded.
  EXPECT_EQ(error_of("save_config", {{"config", payload("ibkr", "", "")}}),
            "Failed to save config: config error: Cannot determine home directory");
  EXPECT_EQ(result_of("get_config")["broker_type"], "dxtrade");
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(ConfigCommands, SaveThemeDefaultRemovesTheThemeFromTheFile) {
  Config held = test_config();
  held.theme = "terminal";
  make(held);
  result_of("save_theme", {{"theme", "amber"}});
  EXPECT_NE(read_file(config_path()).find("theme = \"amber\""), std::string::npos);
  // "default" is not stored as a theme name. It removes the key, and get_config then answers null.
  result_of("save_theme", {{"theme", "default"}});
  EXPECT_EQ(read_file(config_path()).find("theme"), std::string::npos);
  EXPECT_EQ(result_of("get_config")["theme"], nullptr);
}

TEST_F(ConfigCommands, SaveThemeWithoutConfigurationSavesNothing) {
  make(std::nullopt);
  // The command itself succeeds; with no configuration to add the theme to, it does not create a
  // file holding a theme alone.
  result_of("save_theme", {{"theme", "amber"}});
  EXPECT_FALSE(fs::exists(config_path()));
}

TEST_F(ConfigCommands, GetHotkeysAnswersTheHeldBindings) {
  make(test_config());
  Json keys = result_of("get_hotkeys");
  ASSERT_EQ(keys.size(), 8u);
  // The position matters as well as the content: bindings are answered in the order they are held.
  EXPECT_EQ(keys[2], (Json{{"key", "Alt+1"}, {"action", "limit_sell"}, {"quantity", 1.0}, {"price_offset", 0.05}}));
  // Numbers that are not set are answered as null and not left out, so every binding has the same
  // four keys.
  EXPECT_EQ(keys[4], (Json{{"key", "Shift+C"}, {"action", "close_half"}, {"quantity", nullptr},
                          {"price_offset", nullptr}}));
}

TEST_F(ConfigCommands, GetHotkeysWithoutConfigurationIsEmpty) {
  make(std::nullopt);
  // An empty list and not null, so the page can go through it without a special case.
  EXPECT_EQ(result_of("get_hotkeys"), Json::array());
}

// A file the start-up load could not use: the page is told why, and the
// first save keeps the user's text as config.toml.bak.
class FailedLoad : public ShellTest {
 protected:
  const std::string broken_ = "theme = \"amber\"\n[broker\nbase_url = \"https://mine\"\n";
  const std::string why_ = "Failed to parse config.toml: unclosed table header at line 2, column 8";

  // The file on disk and the failed StartupLoad are both set up by hand, so these tests do not
  // depend on the parser's wording. The stream is a temporary and closes at the end of its
  // statement, before the shell is made.
  void make_after_failed_load() {
    fs::create_directories(config_path().parent_path());
    std::ofstream(config_path()) << broken_;
    shell_ = gui::make_shell(gui::StartupLoad{std::nullopt, why_}, sink_, env());
  }
  // The suffix is added to the full name and replaces nothing: config.toml becomes
  // config.toml.bak.
  fs::path backup_path() const { return config_path().string() + ".bak"; }
};

TEST_F(FailedLoad, GetConfigAndConnectSayWhy) {
  make_after_failed_load();
  Json got = result_of("get_config");
  EXPECT_EQ(got["load_error"], why_);
  EXPECT_EQ(got["base_url"], "");
  EXPECT_EQ(error_of("connect"), "No config loaded (" + why_ + "). Press Escape to configure.");
  // The connect is refused before any configuration is handed on.
  EXPECT_TRUE(script_->configs_seen.empty());
}

TEST_F(FailedLoad, FirstSaveKeepsTheFileAsBackupAndLaterSavesLeaveIt) {
  make_after_failed_load();
  Json first = result_of("save_config", {{"config", payload("dxtrade", "", "")}});
  // A save normally answers null. It answers the path of the backup only when it made one, so the
  // page can tell the user.
  EXPECT_EQ(first, (Json{{"backup", backup_path().string()}}));
  EXPECT_EQ(read_file(backup_path()), broken_);
  EXPECT_NE(read_file(config_path()).find("https://dx.example"), std::string::npos);
  // After a save that worked the held configuration is good again, and the old reason goes.
  EXPECT_FALSE(result_of("get_config").contains("load_error"));

  // By now the file is the program's own. Copying it again would replace the user's text with the
  // first save's output, so the second save makes no copy.
  Json second = result_of("save_config", {{"config", payload("ibkr", "", "")}});
  EXPECT_TRUE(second.is_null());
  EXPECT_EQ(read_file(backup_path()), broken_);  // not the first save's file
  EXPECT_NE(read_file(config_path()).find("ibkr"), std::string::npos);
}

TEST_F(FailedLoad, SaveThatCannotKeepTheFileWritesNothing) {
  // A directory in the place of the file makes the copy fail, and a save that cannot keep the old
  // content must not go on to write.
  fs::create_directories(config_path() / "inside");  // "the file" is a directory
  shell_ = gui::make_shell(gui::StartupLoad{std::nullopt, why_}, sink_, env());
  std::string error = error_of("save_config", {{"config", payload("dxtrade", "", "")}});
  EXPECT_EQ(error.rfind("Failed to save config: config error: Failed to keep a copy of " + config_path().string(), 0),
            0u)
      << error;
  EXPECT_TRUE(fs::is_directory(config_path() / "inside"));
  EXPECT_FALSE(fs::exists(backup_path()));
  // The failed save changes nothing in memory either: the reason is still shown and no event is
  // sent.
  EXPECT_EQ(result_of("get_config")["load_error"], why_);
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(ConfigCommands, SaveAfterAGoodLoadAnswersNothingAndKeepsNoCopy) {
  make(test_config());
  EXPECT_FALSE(result_of("get_config").contains("load_error"));
  // The counterpart to FailedLoad: without a failed load there is nothing to preserve, so the
  // answer is null.
  EXPECT_TRUE(result_of("save_config", {{"config", payload("dxtrade", "", "")}}).is_null());
  EXPECT_FALSE(fs::exists(config_path().string() + ".bak"));
}

// The start-up load itself, at a scoped HOME: no file is a first run (no
// message); a broken file names itself, its line and column.
TEST(StartupLoad, ReportsABrokenFileButNotAMissingOne) {
  char tmpl[] = "/tmp/orvane-startup-XXXXXX";
  const fs::path home = ::mkdtemp(tmpl);
  const char* old_home = std::getenv("HOME");
  // The value is copied because setenv may invalidate what getenv pointed to. From here on
  // old_home only tells whether the variable was set at all.
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);

  gui::StartupLoad missing = gui::load_startup_config();
  EXPECT_FALSE(missing.config.has_value());
  // The message is evaluated only when the check fails, and then the error has a value, so the
  // dereference is allowed.
  EXPECT_FALSE(missing.error.has_value()) << *missing.error;

  const fs::path file = home / ".config" / "orvane" / "config.toml";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "theme = \"amber\"\n[broker\n";
  gui::StartupLoad broken = gui::load_startup_config();
  EXPECT_FALSE(broken.config.has_value());
  ASSERT_TRUE(broken.error.has_value());
  // The message is built from the real path under the temporary home, so the expected prefix is
  // too.
  EXPECT_EQ(broken.error->rfind("Failed to parse " + file.string() + ": ", 0), 0u) << *broken.error;
  EXPECT_NE(broken.error->find("line 2, column"), std::string::npos) << *broken.error;

  // A variable that was not set has to be removed again; setting it to empty text would not be the
  // same for later tests.
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
  else ::unsetenv("HOME");
  fs::remove_all(home);
}

}  // namespace
}  // namespace orvane::testing
