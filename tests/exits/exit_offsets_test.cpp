// A hotkey binding's stop and take-profit offsets: read from the file and
// from the page's form, refused unless positive, kept by a save.
#include <gtest/gtest.h>

#include "core/config/config.h"
#include "core/config/config_toml.h"
#include "gui/commands/config_payload.h"

namespace orvane {
namespace {

// The tests take a hotkey binding's two optional offsets through TOML parsing and rendering,
// through the page's JSON form, and through the merge of a dialog's payload into the configuration
// already held. An offset that is not set stays std::nullopt and is left out of what is written,
// while one that is set must be positive or the input is refused with an error naming the field.
// The TOML cases build on this base text, to which with_binding appends one hotkey table.
constexpr const char* kBase = "[broker]\nbase_url = \"https://dx.example\"\n";

std::string with_binding(const std::string& lines) {
  // The given lines continue the binding's table, so they need their own line ends; a further
  // [[hotkeys]] header after them begins the binding with index 1.
  return std::string(kBase) + "[[hotkeys]]\nkey = \"Shift+!\"\naction = \"limit_buy\"\n" + lines;
}

TEST(ExitOffsets, ReadFromTheFileAndWrittenBackOnlyWhenSet) {
  auto config = parse_config_toml(with_binding("stop_offset = 0.5\ntarget_offset = 1\n") +
                                  "[[hotkeys]]\nkey = \"Alt+1\"\naction = \"limit_sell\"\n");
  ASSERT_TRUE(config) << config.error().text();
  ASSERT_EQ(config->hotkeys.size(), 2u);
  EXPECT_EQ(config->hotkeys[0].stop_offset, 0.5);
  EXPECT_EQ(config->hotkeys[0].target_offset, 1.0);
  EXPECT_EQ(config->hotkeys[1].stop_offset, std::nullopt);
  // Both offsets have to be known keys; one the parser did not recognise would be expected to
  // leave a warning here.
  EXPECT_TRUE(config->unknown.warnings.empty());

  auto text = render_config_toml(*config);
  ASSERT_TRUE(text);
  // The whole number 1 in the input is held as a floating value, so it is written back as 1.0.
  EXPECT_NE(text->find("action = \"limit_buy\"\nstop_offset = 0.5\ntarget_offset = 1.0\n"), std::string::npos)
      << *text;
  // The search starts at the second binding's key because the first one rightly has a stop_offset
  // line.
  EXPECT_EQ(text->find("stop_offset", text->find("Alt+1")), std::string::npos) << *text;
  auto again = parse_config_toml(*text);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->hotkeys[0].stop_offset, 0.5);
  EXPECT_EQ(again->hotkeys[0].target_offset, 1.0);
}

TEST(ExitOffsets, FileValuesThatAreNoDistanceAreRefusedByName) {
  // NaN needs its own case since it compares false with everything, so a test for zero or less
  // would let it through. A quoted number fails earlier, on its type, with a different message.
  const std::pair<const char*, const char*> cases[] = {
      {"stop_offset = 0", "invalid value for `hotkeys[0].stop_offset`: expected a positive number"},
      {"target_offset = -1.5", "invalid value for `hotkeys[0].target_offset`: expected a positive number"},
      {"stop_offset = nan", "invalid value for `hotkeys[0].stop_offset`: expected a positive number"},
      {"stop_offset = \"0.5\"", "invalid type for `hotkeys[0].stop_offset`: expected a number, found a string"},
  };
  for (const auto& [line, error] : cases) {
    auto config = parse_config_toml(with_binding(std::string(line) + "\n"));
    ASSERT_FALSE(config) << line;
    EXPECT_EQ(config.error().text(), error) << line;
  }
}

TEST(ExitOffsets, ThePagesFormCarriesThemAndRefusesBadOnes) {
  HotkeyBinding b{"Shift+!", "limit_buy", 100.0, 0.02, 0.5, std::nullopt};
  Json j = gui::to_json(b);
  EXPECT_EQ(j["stop_offset"], 0.5);
  EXPECT_FALSE(j.contains("target_offset"));
  auto back = gui::decode_hotkey_binding(j);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->stop_offset, 0.5);
  EXPECT_EQ(back->target_offset, std::nullopt);

  for (const char* name : {"stop_offset", "target_offset"}) {
    for (const Json& bad : {Json(0.0), Json(-2.0)}) {
      // A fresh copy for each case keeps the bad field the only fault: with target_offset at -2.0
      // the stop is still the valid 0.5.
      Json wrong = j;
      wrong[name] = bad;
      auto refused = gui::decode_hotkey_binding(wrong);
      ASSERT_FALSE(refused.ok()) << name << " " << bad.dump();
      EXPECT_EQ(refused.error().text(), std::string("invalid value for `") + name + "`: expected a positive number");
    }
  }
}

TEST(ExitOffsets, KeptWhenTheDialogSavesTheRest) {
  Config held;
  held.hotkeys = {HotkeyBinding{"Shift+!", "limit_buy", 1.0, std::nullopt, 0.25, 0.75}};
  gui::ConfigPayload payload;
  payload.base_url = "https://dx.example";
  // The payload has only its base address set, so a binding in the result can come only from the
  // held configuration.
  Config saved = gui::config_from_payload(payload, held);
  ASSERT_EQ(saved.hotkeys.size(), 1u);
  EXPECT_EQ(saved.hotkeys[0].stop_offset, 0.25);
  EXPECT_EQ(saved.hotkeys[0].target_offset, 0.75);
}

}  // namespace
}  // namespace orvane
