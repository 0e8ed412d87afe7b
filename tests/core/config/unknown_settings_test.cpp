// What a configuration file holds that this program does not read: each
// part is named once, in file order, is not bound when it is a hotkey, and
// every rewrite of the file writes it back.
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config/config.h"
#include "core/config/config_toml.h"
#include "tests/core/config/test_support.h"

namespace orvane {
namespace {

using testing::ScopedHome;
using testing::TempDir;
using testing::read_text;
using testing::write_text;

const std::string kBroker = "[broker]\nbase_url = \"https://dx.example\"\n";

std::vector<std::string> keys_of(const std::vector<HotkeyBinding>& bindings) {
  std::vector<std::string> keys;
  for (const HotkeyBinding& b : bindings) keys.push_back(b.key);
  return keys;
}

struct UnknownCase {
  const char* name;
  std::string toml;
  std::vector<std::string> warnings;
  const char* kept;  // text the rewritten file must hold; nullptr for none
};
void PrintTo(const UnknownCase& c, std::ostream* os) { *os << c.name; }

const UnknownCase kCases[] = {
    {"NothingUnknown", kBroker + "[risk]\nmax_order_shares = 100\n", {}, nullptr},
    {"MisspeltRiskLimit", kBroker + "[risk]\nmax_order_share = 100\n",
     {"Unknown setting risk.max_order_share: ignored"}, "[risk]\nmax_order_share = 100\n"},
    {"UnknownKeyInEachKnownTable",
     "colour = 3\n[broker]\nbase_url = \"u\"\nbase_ur = \"x\"\n[account]\nnick = \"a\"\n[tui]\nfps = 60\n",
     {"Unknown setting colour: ignored", "Unknown setting broker.base_ur: ignored",
      "Unknown setting account.nick: ignored", "Unknown setting tui.fps: ignored"},
     "[tui]\nrefresh_ms = 100\nfps = 60\n"},
    {"UnknownTablesNamedOnceEach",
     kBroker + "[alerts]\nsound = \"bell\"\n[alerts.volume]\nlevel = 3\n[[watch]]\nsymbol = \"AAPL\"\n",
     {"Unknown setting alerts: ignored", "Unknown setting watch: ignored"}, "[alerts.volume]\nlevel = 3\n"},
    {"SubTableOfAKnownTable", kBroker + "[broker.proxy]\nhost = \"p\"\n[account]\nid = \"A1\"\n",
     {"Unknown setting broker.proxy: ignored"}, "[broker.proxy]\nhost = 'p'\n"},
    {"HotkeyWithAnUnknownAction",
     kBroker + "[[hotkeys]]\nkey = \"F1\"\naction = \"limit_buyy\"\nquantity = 5\n"
               "[[hotkeys]]\nkey = \"F2\"\naction = \"market_sell\"\n",
     {"Unknown hotkey action limit_buyy: ignored"}, "action = 'limit_buyy'\nkey = 'F1'\nquantity = 5\n"},
    {"UnknownKeysOfABinding",
     kBroker + "[[hotkeys]]\nkey = \"F1\"\naction = \"market_buy\"\nnote = \"n\"\n[hotkeys.style]\ncolour = \"red\"\n"
               "[[hotkeys]]\nkey = \"F2\"\naction = \"close_half\"\n",
     {"Unknown setting hotkeys[0].note: ignored", "Unknown setting hotkeys[0].style: ignored"},
     "action = \"market_buy\"\nnote = 'n'\n\n[hotkeys.style]\ncolour = 'red'\n"},
    {"InlineBindings",
     "hotkeys = [{ key = \"F1\", action = \"buy\" }, { key = \"F2\", action = \"close_half\", colour = \"red\" }]\n" +
         kBroker,
     {"Unknown hotkey action buy: ignored", "Unknown setting hotkeys[1].colour: ignored"}, "colour = 'red'\n"},
    {"OnlyUnknownActions", "[[hotkeys]]\nkey = \"F1\"\naction = \"nope\"\n" + kBroker,
     {"Unknown hotkey action nope: ignored"}, "action = 'nope'\n"},
};

class UnknownSettingsTest : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownSettingsTest, EachPartIsNamedInFileOrder) {
  auto config = parse_config_toml(GetParam().toml);
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->unknown.warnings, GetParam().warnings);
  EXPECT_EQ(config->unknown.empty(), GetParam().warnings.empty());
}

// The rewritten file reads back with the same known values and the same
// unknown parts, and a rewrite of the rewrite is the same text.
TEST_P(UnknownSettingsTest, ARewriteKeepsEveryPart) {
  auto config = parse_config_toml(GetParam().toml);
  ASSERT_TRUE(config) << config.error().text();
  auto text = render_config_toml(*config);
  ASSERT_TRUE(text) << text.error().text();
  if (GetParam().kept) EXPECT_NE(text->find(GetParam().kept), std::string::npos) << *text;

  auto back = parse_config_toml(*text);
  ASSERT_TRUE(back) << back.error().text() << "\n" << *text;
  EXPECT_EQ(back->unknown.warnings, GetParam().warnings) << *text;
  EXPECT_EQ(back->unknown.toml, config->unknown.toml);
  EXPECT_EQ(back->broker.base_url, config->broker.base_url);
  EXPECT_EQ(back->account.id, config->account.id);
  EXPECT_EQ(back->risk, config->risk);
  EXPECT_EQ(keys_of(back->hotkeys), keys_of(config->hotkeys));
  auto again = render_config_toml(*back);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *text);
}

INSTANTIATE_TEST_SUITE_P(Files, UnknownSettingsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnknownHotkeyTest, ABindingWithAnUnknownActionIsNotBound) {
  auto some = parse_config_toml(kBroker + "[[hotkeys]]\nkey = \"F1\"\naction = \"limit_buyy\"\n"
                                          "[[hotkeys]]\nkey = \"F2\"\naction = \"market_sell\"\n");
  ASSERT_TRUE(some) << some.error().text();
  EXPECT_EQ(keys_of(some->hotkeys), std::vector<std::string>{"F2"});

  // A list of unbound bindings binds nothing: it is not the defaults, and
  // the rewrite keeps it a list of those bindings, not `hotkeys = []`.
  auto none = parse_config_toml("[[hotkeys]]\nkey = \"F1\"\naction = \"nope\"\n" + kBroker);
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->hotkeys.empty());
  auto text = render_config_toml(*none);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("hotkeys = []"), std::string::npos) << *text;
  auto back = parse_config_toml(*text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_TRUE(back->hotkeys.empty());
}

// Where each part goes back: unknown keys at the end of their table, its
// unknown sub-tables after it, a binding's keys with that binding, unbound
// bindings where the file had them, unknown top-level tables last.
TEST(UnknownLayoutTest, EachPartGoesBackWhereTheFileHadIt) {
  auto config = parse_config_toml(
      "colour = 3\n[broker]\nbase_url = \"u\"\ntimeout = 5\n[broker.proxy]\nhost = \"p\"\n[alerts]\nx = 1\n"
      "[[hotkeys]]\nkey = \"F1\"\naction = \"market_buy\"\nnote = \"n\"\n"
      "[[hotkeys]]\nkey = \"F2\"\naction = \"buyy\"\n"
      "[[hotkeys]]\nkey = \"F3\"\naction = \"close_half\"\n");
  ASSERT_TRUE(config) << config.error().text();
  auto text = render_config_toml(*config);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "colour = 3\n"
            "\n[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"u\"\ntimeout = 5\n"
            "\n[broker.proxy]\nhost = 'p'\n"
            "\n[account]\nallow_live = false\n"
            "\n[tui]\nrefresh_ms = 100\n"
            "\n[[hotkeys]]\nkey = \"F1\"\naction = \"market_buy\"\nnote = 'n'\n"
            "\n[[hotkeys]]\naction = 'buyy'\nkey = 'F2'\n"
            "\n[[hotkeys]]\nkey = \"F3\"\naction = \"close_half\"\n"
            "\n[alerts]\nx = 1\n");
}

// A store that keeps what it is given.
class KeepingStore final : public SecretStore {
 public:
  Result<std::string> read(std::string_view service, std::string_view entry) const override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = kept_.find(std::string(service) + "/" + std::string(entry));
    if (it == kept_.end()) return Error::configuration(std::string(kNoEntryDescription));
    return it->second;
  }
  Status write(std::string_view service, std::string_view entry, std::string_view secret) const override {
    std::lock_guard<std::mutex> lock(mu_);
    kept_[std::string(service) + "/" + std::string(entry)] = std::string(secret);
    return {};
  }

 private:
  mutable std::mutex mu_;
  mutable std::map<std::string, std::string> kept_;
};

// The login leaving the file for the secret store rewrites the file: the
// login goes, what this program does not read stays.
TEST(UnknownSettingsLoadTest, MovingTheLoginOutOfTheFileKeepsTheUnknownParts) {
  TempDir home;
  ScopedHome scoped(home.path().string());
  const auto path = home.path() / ".config" / "orvane" / "config.toml";
  write_text(path, "[broker]\nbase_url = \"u\"\nusername = \"alice\"\npassword = \"s3cret\"\nbase_ur = \"x\"\n"
                   "[risk]\nmax_order_share = 100\n");
  KeepingStore store;
  auto loaded = Config::load(store);
  ASSERT_TRUE(loaded) << loaded.error().message();
  const std::vector<std::string> expected = {"Unknown setting broker.base_ur: ignored",
                                             "Unknown setting risk.max_order_share: ignored"};
  EXPECT_EQ(loaded->unknown.warnings, expected);

  const std::string text = read_text(path);
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_EQ(text.find("alice"), std::string::npos) << text;
  EXPECT_NE(text.find("base_ur = 'x'"), std::string::npos) << text;
  EXPECT_NE(text.find("max_order_share = 100"), std::string::npos) << text;
  auto again = Config::load(store);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->unknown.warnings, expected);
}

}  // namespace
}  // namespace orvane
