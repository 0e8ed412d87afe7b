// The [risk] table: optional limits, absent meaning off; files without it
// read and write as before; bad values fail with the reader's usual error.
#include <gtest/gtest.h>

#include "core/config/config.h"
#include "core/config/config_toml.h"

namespace orvane {
namespace {

// Feeds small TOML texts to parse_config_toml and checks either the risk member or the exact error
// text, then passes parsed configs to render_config_toml to check what gets written back. Each
// handwritten text carries kBase, so the risk part is all that differs between them. Error texts
// are compared whole, so a reworded reader message fails here.
constexpr const char* kBase = "[broker]\nbase_url = \"https://dx.example\"\n";

TEST(RiskConfigTest, AbsentTableMeansEveryLimitOffAndNoTableIsWritten) {
  auto config = parse_config_toml(kBase);
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->risk, RiskConfig{});
  auto text = render_config_toml(*config);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("[risk]"), std::string::npos) << *text;
}

TEST(RiskConfigTest, LimitsReadAsNumbersAndSurviveASave) {
  auto config = parse_config_toml(std::string(kBase) +
                                  "[risk]\nmax_order_shares = 1000\nprice_band_percent = 2.5\n"
                                  "max_daily_loss = 1500\n");
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->risk.max_order_shares, 1000.0);
  EXPECT_EQ(config->risk.max_order_notional, std::nullopt);
  EXPECT_EQ(config->risk.price_band_percent, 2.5);
  EXPECT_EQ(config->risk.max_daily_loss, 1500.0);

  auto text = render_config_toml(*config);
  ASSERT_TRUE(text);
  // One search string spans the header and three keys, so it also pins their order and shows that
  // the unset max_order_notional leaves no line between them. The integer 1000 comes out as
  // 1000.0.
  EXPECT_NE(text->find("[risk]\nmax_order_shares = 1000.0\nprice_band_percent = 2.5\nmax_daily_loss = 1500.0\n"),
            std::string::npos)
      << *text;
  auto again = parse_config_toml(*text);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->risk, config->risk);
}

TEST(RiskConfigTest, InvalidValuesFailWithTheKeyNamed) {
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {"max_order_shares = 0", "invalid value for `risk.max_order_shares`: expected a positive number"},
      {"max_daily_loss = -500", "invalid value for `risk.max_daily_loss`: expected a positive number"},
      {"price_band_percent = nan", "invalid value for `risk.price_band_percent`: expected a positive number"},
      {"max_order_notional = inf", "invalid value for `risk.max_order_notional`: expected a positive number"},
      {"max_order_shares = \"1000\"", "invalid type for `risk.max_order_shares`: expected a number, found a string"},
  };
  // Each line stands alone under [risk], so the error can only come from it.
  for (const Case& c : cases) {
    auto config = parse_config_toml(std::string(kBase) + "[risk]\n" + c.line + "\n");
    ASSERT_FALSE(config) << c.line;
    EXPECT_EQ(config.error().text(), c.error) << c.line;
  }
  // The bare key has to come before kBase: after the [broker] header TOML would read it as
  // broker.risk.
  auto not_a_table = parse_config_toml(std::string("risk = 5\n") + kBase);
  ASSERT_FALSE(not_a_table);
  EXPECT_EQ(not_a_table.error().text(), "invalid type for `risk`: expected a table, found an integer");
}

}  // namespace
}  // namespace orvane
