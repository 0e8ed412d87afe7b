// save_chart_open and the [tui] chart setting it writes: kept in the file,
// answered by get_config, read back at the next start.
#include <fstream>
#include <sstream>

#include "core/config/config_toml.h"
#include "tests/gui/shell_fixture.h"

namespace orvane::testing {
namespace {

// A file that cannot be opened reads as empty text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using ChartSetting = ShellTest;

TEST_F(ChartSetting, OpenIsWrittenUnderTuiAnsweredByGetConfigAndReadBack) {
  Config held = test_config();
  // The theme has nothing to do with the chart. It is set so that the test can see whether the
  // save keeps other settings.
  held.theme = "terminal";
  make(held);
  EXPECT_EQ(result_of("get_config")["chart"], false);

  EXPECT_TRUE(result_of("save_chart_open", {{"open", true}}).is_null());
  const std::string file = read_file(config_path());
  // The saved text goes through the parser itself, so the test covers reading the setting back and
  // not just how it is spelled.
  auto loaded = parse_config_toml(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_TRUE(loaded.value().tui.chart);
  EXPECT_EQ(loaded.value().theme, "terminal") << "the rest of the file stays";
  EXPECT_EQ(result_of("get_config")["chart"], true);

  result_of("save_chart_open", {{"open", false}});
  EXPECT_EQ(read_file(config_path()).find("chart"), std::string::npos) << "closed is the default, not written";
  EXPECT_EQ(result_of("get_config")["chart"], false);
}

TEST_F(ChartSetting, AnythingButABooleanIsRefusedAndNothingIsWritten) {
  make(test_config());
  // Missing, text, number and null all get the same message; 1 does not pass for true.
  for (const Json& args : {Json::object(), Json{{"open", "true"}}, Json{{"open", 1}}, Json{{"open", nullptr}}}) {
    EXPECT_EQ(error_of("save_chart_open", args),
              "invalid args `open` for command `save_chart_open`: expected true or false")
        << args.dump();
  }
  // Looked at after all four refusals, so none of them created the file.
  EXPECT_FALSE(fs::exists(config_path()));
}

TEST_F(ChartSetting, WithoutConfigurationNothingIsSavedOrAnswered) {
  make(std::nullopt);
  // The command succeeds with an empty answer although it has nowhere to save. get_config then
  // leaves the key out instead of answering false.
  EXPECT_TRUE(result_of("save_chart_open", {{"open", true}}).is_null());
  EXPECT_FALSE(fs::exists(config_path()));
  EXPECT_FALSE(result_of("get_config").contains("chart"));
}

TEST_F(ChartSetting, AFileThatCannotBeWrittenIsSaid) {
  make(test_config());
  *path_fails_ = true;
  EXPECT_EQ(error_of("save_chart_open", {{"open", true}}), "Failed to save config: config error: Cannot determine home directory");
}

TEST(ChartSettingFile, ChartMustBeABoolean) {
  // A table with nothing under it is valid, so base alone shows that a missing key means closed.
  const std::string base = "[broker]\nbase_url = \"https://dx.example\"\n[tui]\n";
  EXPECT_TRUE(parse_config_toml(base + "chart = true\n").value().tui.chart);
  EXPECT_FALSE(parse_config_toml(base).value().tui.chart);
  auto wrong = parse_config_toml(base + "chart = \"yes\"\n");
  ASSERT_FALSE(wrong.ok());
  // The message names the full key and both types, so a user can find the wrong entry.
  EXPECT_EQ(wrong.error().message(), "config error: invalid type for `tui.chart`: expected a boolean, found a string");
}

}  // namespace
}  // namespace orvane::testing
