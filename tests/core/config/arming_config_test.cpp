// The arming settings of the trading hotkeys in [tui]: armed on connect
// and no focus timer unless the file says otherwise; bad values fail with
// the reader's usual error; what was set survives a save.
#include <gtest/gtest.h>

#include "core/config/config.h"
#include "core/config/config_toml.h"

namespace orvane {
namespace {

// Supplies the one required key, so that whatever fails below comes from the [tui] lines appended
// to it.
constexpr const char* kBase = "[broker]\nbase_url = \"https://dx.example\"\n";

TEST(ArmingConfigTest, WithoutTheKeysArmedOnConnectNoTimerAndNothingWritten) {
  auto config = parse_config_toml(std::string(kBase) + "[tui]\nrefresh_ms = 100\n");
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_TRUE(config->tui.arm_on_connect);
  EXPECT_EQ(config->tui.disarm_after_unfocus_s, std::nullopt);
  auto text = render_config_toml(*config);
  ASSERT_TRUE(text);
  // Both key names contain "arm", so this one search shows that neither is written while it holds
  // its default.
  EXPECT_EQ(text->find("arm"), std::string::npos) << *text;
}

TEST(ArmingConfigTest, SetValuesReadAndSurviveASave) {
  auto config = parse_config_toml(std::string(kBase) + "[tui]\narm_on_connect = false\ndisarm_after_unfocus_s = 30\n");
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_FALSE(config->tui.arm_on_connect);
  EXPECT_EQ(config->tui.disarm_after_unfocus_s, 30.0);
  // No warnings means that both keys were recognised and not kept as unknown ones.
  EXPECT_TRUE(config->unknown.warnings.empty());

  auto text = render_config_toml(*config);
  ASSERT_TRUE(text);
  // Parses the rendered text again, so writer and reader are checked against each other. On
  // failure the text itself is printed.
  auto again = parse_config_toml(*text);
  ASSERT_TRUE(again) << again.error().text() << "\n" << *text;
  EXPECT_FALSE(again->tui.arm_on_connect);
  EXPECT_EQ(again->tui.disarm_after_unfocus_s, 30.0);
}

TEST(ArmingConfigTest, InvalidValuesFailWithTheKeyNamed) {
  // Shared by the rows whose value is a number but not a positive one. TOML accepts nan as a
  // float, and since nan <= 0 is false, the range check has to be one that nan does not slip
  // through.
  const char* kSeconds = "invalid value for `tui.disarm_after_unfocus_s`: expected a positive number of seconds";
  struct Case {
    const char* line;
    std::string error;
  } cases[] = {
      {"disarm_after_unfocus_s = 0", kSeconds},
      {"disarm_after_unfocus_s = -5", kSeconds},
      {"disarm_after_unfocus_s = nan", kSeconds},
      {"disarm_after_unfocus_s = \"30\"",
       "invalid type for `tui.disarm_after_unfocus_s`: expected a number, found a string"},
      {"arm_on_connect = \"no\"", "invalid type for `tui.arm_on_connect`: expected a boolean, found a string"},
  };
  for (const Case& c : cases) {
    // The row's line is placed in the [tui] table, which is why the errors name the key with the
    // "tui." prefix although the line does not contain it.
    auto config = parse_config_toml(std::string(kBase) + "[tui]\n" + c.line + "\n");
    ASSERT_FALSE(config) << c.line;
    EXPECT_EQ(config.error().text(), c.error) << c.line;
  }
}

}  // namespace
}  // namespace orvane
