// Loading the configuration file: decoding rules, file errors and the
// migration of credentials into the keyring.
#include <sys/stat.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config/config.h"
#include "core/config/credentials.h"
#include "tests/core/config/test_support.h"

namespace orvane {
namespace {

using testing::PrivateKeyring;
using testing::ScopedHome;
using testing::TempDir;
using testing::read_text;
using testing::write_text;

// Compares field by field and in order, so the same bindings in another sequence are not equal.
// Two empty optionals count as equal, an empty and a set one do not, and numbers must match
// exactly.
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

// A store that holds nothing and refuses every write.
class RefusingStore final : public SecretStore {
 public:
  // Fails with the shared no-entry text, so a lookup looks like an entry that does not exist,
  // while the refusal itself shows only on write.
  Result<std::string> read(std::string_view, std::string_view) const override {
    return Error::configuration(std::string(kNoEntryDescription));
  }
  Status write(std::string_view, std::string_view, std::string_view) const override {
    ++writes;
    return Error::configuration("store locked");
  }
  // write() is const in the interface, so the counter must be mutable for a test to see how often
  // it was called.
  mutable int writes = 0;
};

// Gives each test its own home directory and keyring. The member order matters: scoped_home_ is
// built from home_ and store_ from keyring_, and destruction in reverse order ends the changed
// home before the directory object goes.
class ConfigLoadTest : public ::testing::Test {
 protected:
  // Spells out the path that loading derives from the home directory; the two must stay the same,
  // or the tests would write one file and load another.
  std::filesystem::path config_path() const { return home_.path() / ".config" / "orvane" / "config.toml"; }
  void write_config(const std::string& text) const { write_text(config_path(), text); }
  // Config::load gets only the store. It finds the file through the home directory, so a test
  // calls write_config first unless it wants the file to be missing.
  Result<Config> load() const { return Config::load(store_); }

  TempDir home_;
  ScopedHome scoped_home_{home_.path().string()};
  PrivateKeyring keyring_;
  KeyringStore store_ = keyring_.store_with_persistent();
};

// ---- decoding ---------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  const char* toml;
  // Runs on the loaded configuration once loading has succeeded, so each row checks only the
  // fields it is about.
  std::function<void(const Config&)> check;
};
// GoogleTest finds this overload by the argument's type and uses it to print the parameter;
// without it the output would be a dump of the object's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// ConfigLoadTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ConfigDecodeTest : public ConfigLoadTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(ConfigDecodeTest, Loads) {
  write_config(GetParam().toml);
  auto config = load();
  // Ends the test before the dereference below and shows the reason for the failure.
  ASSERT_TRUE(config.ok()) << config.error().message();
  GetParam().check(*config);
}

const DecodeCase kDecodeCases[] = {
    {"MinimalFileGetsEveryDefault", "[broker]\nbase_url = \"https://demo.example\"\n",
     [](const Config& c) {
       EXPECT_EQ(c.broker.broker_type, BrokerType::Dxtrade);
       EXPECT_EQ(c.broker.base_url, "https://demo.example");
       EXPECT_FALSE(c.broker.gateway_address);
       EXPECT_FALSE(c.broker.client_id);
       EXPECT_FALSE(c.account.id);
       EXPECT_FALSE(c.account.allow_live);
       EXPECT_EQ(c.tui.refresh_ms, 100u);
       EXPECT_FALSE(c.tui.debug_log);
       // Leaving hotkeys out brings in the defaults, whereas the row with "hotkeys = []" must end
       // up with none: absent and empty mean different things.
       EXPECT_TRUE(same_bindings(c.hotkeys, default_hotkeys()));
       EXPECT_FALSE(c.theme);
     }},
    {"InteractiveBrokersWithGatewayAndClientId",
     "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"10.0.0.5:4001\"\nclient_id = 7\n"
     "[account]\nid = \"DU123\"\nallow_live = true\n",
     [](const Config& c) {
       EXPECT_EQ(c.broker.broker_type, BrokerType::Ibkr);
       // base_url has to be present but may be empty. The reject table below shows that leaving it
       // out fails even for this broker type.
       EXPECT_EQ(c.broker.base_url, "");
       EXPECT_EQ(c.broker.gateway_address, "10.0.0.5:4001");
       EXPECT_EQ(c.broker.client_id, 7);
       EXPECT_EQ(c.account.id, "DU123");
       EXPECT_TRUE(c.account.allow_live);
     }},
    {"QuoteLinesDefaultWhenAbsentAndKeptWhenSet",
     "[broker]\nbase_url = \"u\"\nmax_quote_lines = 40\n",
     [](const Config& c) { EXPECT_EQ(c.broker.max_quote_lines, 40); }},
    {"ClientIdAtTheSigned32BitLimits",
     "[broker]\nbase_url = \"u\"\nclient_id = -2147483648\n",
     [](const Config& c) { EXPECT_EQ(c.broker.client_id, INT32_MIN); }},
    {"UnknownKeysAreIgnoredAtEveryLevel",
     "colour = 3\n[broker]\nbase_url = \"u\"\nbase_ur = \"x\"\n[account]\nnick = \"a\"\n[tui]\nfps = 60\n"
     "[extra]\nx = 1\n[[hotkeys]]\nkey = \"F1\"\naction = \"market_buy\"\nnote = \"n\"\n",
     [](const Config& c) {
       // The misspelt "base_ur" beside the real key is simply ignored and does not disturb it.
       EXPECT_EQ(c.broker.base_url, "u");
       // One listed hotkey gives exactly one binding: a list in the file replaces the defaults and
       // is not added to them. The unknown "note" does not cost the entry its place.
       ASSERT_EQ(c.hotkeys.size(), 1u);
       EXPECT_EQ(c.hotkeys[0].key, "F1");
     }},
    {"TuiWithOnlyDebugLogKeepsRefreshDefault", "[broker]\nbase_url = \"u\"\n[tui]\ndebug_log = \"/tmp/x.log\"\n",
     [](const Config& c) {
       // A [tui] table that sets one key leaves the others at their defaults.
       EXPECT_EQ(c.tui.refresh_ms, 100u);
       EXPECT_EQ(c.tui.debug_log, "/tmp/x.log");
     }},
    {"EmptyHotkeyArrayMeansNoHotkeys", "hotkeys = []\n[broker]\nbase_url = \"u\"\n",
     [](const Config& c) { EXPECT_TRUE(c.hotkeys.empty()); }},
    {"IntegerNumbersInHotkeysReadAsFloats",
     "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"Shift+B\"\naction = \"limit_buy\"\nquantity = 100\n"
     "price_offset = -1\n[[hotkeys]]\nkey = \"Shift+S\"\naction = \"limit_sell\"\nquantity = 0.5\n",
     [](const Config& c) {
       ASSERT_EQ(c.hotkeys.size(), 2u);
       // The file has the integer 100 and the integer -1, while the fields hold floating-point
       // numbers, so the reader has to convert them instead of rejecting the type.
       EXPECT_EQ(c.hotkeys[0].quantity, 100.0);
       EXPECT_EQ(c.hotkeys[0].price_offset, -1.0);
       EXPECT_EQ(c.hotkeys[1].action, "limit_sell");
       EXPECT_EQ(c.hotkeys[1].quantity, 0.5);
       // Each entry starts fresh; the offset set in the first binding must not carry over to the
       // second.
       EXPECT_FALSE(c.hotkeys[1].price_offset);
     }},
    {"InlineHotkeyTables", "hotkeys = [{ key = \"Alt+9\", action = \"fill_full_bp\" }]\n[broker]\nbase_url = \"u\"\n",
     [](const Config& c) {
       // The inline form of an array of tables must give the same result as [[hotkeys]] sections.
       ASSERT_EQ(c.hotkeys.size(), 1u);
       EXPECT_EQ(c.hotkeys[0].action, "fill_full_bp");
     }},
    {"ThemeIsATopLevelKey", "theme = \"terminal\"\n[broker]\nbase_url = \"u\"\n",
     [](const Config& c) { EXPECT_EQ(c.theme, "terminal"); }},
};

// The row's name becomes part of the test name, so it has to be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, ConfigDecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RejectCase {
  const char* name;
  const char* toml;
  const char* detail;  // must appear in the error after "Failed to parse {path}: "
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class ConfigRejectTest : public ConfigLoadTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(ConfigRejectTest, FailsWithParseError) {
  write_config(GetParam().toml);
  auto config = load();
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error().kind(), ErrorKind::Configuration);
  const std::string prefix = "Failed to parse " + config_path().string() + ": ";
  // rfind with position 0 can match only at the start, so this is a starts-with check that does
  // not scan the whole text.
  EXPECT_EQ(config.error().text().rfind(prefix, 0), 0u) << config.error().text();
  // Looks for the detail anywhere in the text, which lets rows give only a key name or a line
  // number and leave the rest of the wording open.
  EXPECT_NE(config.error().text().find(GetParam().detail), std::string::npos) << config.error().text();
}

const RejectCase kRejectCases[] = {
    {"MissingBrokerTable", "[account]\nallow_live = true\n", "missing field `broker`"},
    {"MissingBaseUrl", "[broker]\nbroker_type = \"dxtrade\"\n", "missing field `base_url`"},
    {"MissingBaseUrlForIbkr", "[broker]\nbroker_type = \"ibkr\"\nclient_id = 1\n", "missing field `base_url`"},
    {"MisspeltRequiredKey", "[broker]\nbase_ur = \"https://x\"\n", "missing field `base_url`"},
    {"BrokerTypeIsCaseSensitive", "[broker]\nbroker_type = \"IBKR\"\nbase_url = \"\"\n", "IBKR"},
    {"ClientIdAboveInt32", "[broker]\nbase_url = \"\"\nclient_id = 3000000000\n", "broker.client_id"},
    {"ClientIdBelowInt32", "[broker]\nbase_url = \"\"\nclient_id = -2147483649\n", "broker.client_id"},
    {"ClientIdAsFloat", "[broker]\nbase_url = \"\"\nclient_id = 1.5\n", "broker.client_id"},
    {"NoQuoteLines", "[broker]\nbase_url = \"\"\nmax_quote_lines = 0\n", "broker.max_quote_lines"},
    {"NegativeQuoteLines", "[broker]\nbase_url = \"\"\nmax_quote_lines = -5\n", "broker.max_quote_lines"},
    {"AbsurdQuoteLines", "[broker]\nbase_url = \"\"\nmax_quote_lines = 1000000\n", "broker.max_quote_lines"},
    {"QuoteLinesAsText", "[broker]\nbase_url = \"\"\nmax_quote_lines = \"100\"\n", "broker.max_quote_lines"},
    {"BaseUrlNotText", "[broker]\nbase_url = 5\n", "broker.base_url"},
    {"BrokerNotATable", "broker = \"dxtrade\"\n", "`broker`"},
    {"AllowLiveNotBoolean", "[broker]\nbase_url = \"\"\n[account]\nallow_live = \"yes\"\n", "account.allow_live"},
    {"NegativeRefresh", "[broker]\nbase_url = \"\"\n[tui]\nrefresh_ms = -1\n", "tui.refresh_ms"},
    {"HotkeysNotAnArray", "hotkeys = \"none\"\n[broker]\nbase_url = \"\"\n", "`hotkeys`"},
    {"HotkeyEntryNotATable", "hotkeys = [1]\n[broker]\nbase_url = \"\"\n", "hotkeys"},
    {"HotkeyWithoutAction", "[broker]\nbase_url = \"\"\n[[hotkeys]]\nkey = \"F1\"\n", "missing field `action`"},
    {"HotkeyQuantityAsText", "[broker]\nbase_url = \"\"\n[[hotkeys]]\nkey = \"F1\"\naction = \"a\"\nquantity = \"1\"\n",
     "hotkeys[0].quantity"},
    {"ThemeNotText", "theme = 1\n[broker]\nbase_url = \"\"\n", "`theme`"},
    {"DuplicateKey", "[broker]\nbase_url = \"a\"\nbase_url = \"b\"\n", "line 3"},
    {"DuplicateTable", "[broker]\nbase_url = \"a\"\n[broker]\nbase_url = \"b\"\n", "line 3"},
    {"UnclosedTableHeader", "[broker\nbase_url = \"a\"\n", "line 1"},
    {"UnterminatedString", "[broker]\nbase_url = \"https://x\n", "line 2"},
    {"GarbageBytesAsKeys", "@@@ !!!\n", "line 1"},
};

INSTANTIATE_TEST_SUITE_P(Files, ConfigRejectTest, ::testing::ValuesIn(kRejectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- file and environment errors ------------------------------------------------------

TEST_F(ConfigLoadTest, MissingFileNamesThePathTwice) {
  // Nothing was written beforehand, so the temporary home has no configuration file.
  auto config = load();
  ASSERT_FALSE(config.ok());
  const std::string p = config_path().string();
  EXPECT_EQ(config.error().message(),
            "config error: Config file not found: " + p + ". Copy config.example.toml to " + p);
}

TEST_F(ConfigLoadTest, UnreadableFileIsAReadError) {
  // The path exists, so this is not the not-found case, but its content cannot be read as text. It
  // does not depend on permission bits, which would have no effect for a test run as root.
  std::filesystem::create_directories(config_path());  // a directory where the file should be
  auto config = load();
  ASSERT_FALSE(config.ok());
  // Only the start is compared, as the rest after the colon is not fixed by this test.
  EXPECT_EQ(config.error().text().rfind("Failed to read " + config_path().string() + ": ", 0), 0u)
      << config.error().text();
}

TEST_F(ConfigLoadTest, InvalidUtf8IsAReadError) {
  // The TOML around the two bytes is well formed, so what fails is the encoding. It is reported as
  // "Failed to read" and not as "Failed to parse".
  write_config("[broker]\nbase_url = \"\xff\xfe\"\n");
  auto config = load();
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error().text().rfind("Failed to read " + config_path().string() + ": ", 0), 0u)
      << config.error().text();
}

TEST(ConfigPathTest, HomeDecidesThePath) {
  // The directory need not exist: the path is only put together here, nothing is opened.
  ScopedHome home(std::string("/home/trader"));
  auto path = default_config_path();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path->string(), "/home/trader/.config/orvane/config.toml");
}

TEST(ConfigPathTest, XdgConfigHomeIsNotConsulted) {
  // HOME and XDG_CONFIG_HOME point to different places, so the result tells which one was used.
  // The variable is removed again before the checks, so a failing ASSERT cannot leave it set for
  // later tests.
  ScopedHome home(std::string("/home/trader"));
  ::setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
  auto path = default_config_path();
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path->string(), "/home/trader/.config/orvane/config.toml");
}

TEST(ConfigPathTest, UnusableHomeCannotBeResolved) {
  // No value at all, an empty one, and one with a byte that is not valid UTF-8 are all treated
  // alike.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"/home/\xff"}}) {
    ScopedHome home(value);
    auto path = default_config_path();
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().message(), "config error: Cannot determine home directory");
    // Loading must pass on the same error as default_config_path, not turn it into a missing-file
    // message with a path that could not be worked out.
    auto config = Config::load(PrivateKeyring::store_without_persistent());
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error().message(), "config error: Cannot determine home directory");
  }
}

TEST(DefaultHotkeysTest, EightBindingsInOrder) {
  const auto keys = default_hotkeys();
  // The fields are key, action, quantity and price offset. The sell bindings carry an offset of
  // 0.05, the buy bindings leave it empty, and the closing and cancelling ones have neither
  // number.
  const std::vector<HotkeyBinding> expected = {
      {"Shift+!", "limit_buy", 1.0, std::nullopt},   {"Shift+@", "limit_buy", 2.0, std::nullopt},
      {"Alt+1", "limit_sell", 1.0, 0.05},           {"Alt+2", "limit_sell", 2.0, 0.05},
      {"Shift+C", "close_half", std::nullopt, std::nullopt}, {"Shift+X", "close_position", std::nullopt, std::nullopt},
      {"Ctrl+Shift+C", "cancel_all", std::nullopt, std::nullopt},
      {"Ctrl+Shift+F", "flatten_all", std::nullopt, std::nullopt},
  };
  EXPECT_TRUE(same_bindings(keys, expected));
}

TEST(DefaultConfigTest, BuiltFromNothing) {
  // A Config built in code has to start with the same defaults as one loaded from a minimal file,
  // except that base_url is empty because no file supplied it.
  const Config c;
  EXPECT_EQ(c.broker.broker_type, BrokerType::Dxtrade);
  EXPECT_EQ(c.broker.base_url, "");
  // The whole chain is false only if all four optionals are empty, so one expectation covers them.
  EXPECT_FALSE(c.broker.gateway_address || c.broker.client_id || c.broker.username || c.broker.password);
  EXPECT_FALSE(c.account.id);
  EXPECT_FALSE(c.account.allow_live);
  EXPECT_EQ(c.tui.refresh_ms, 100u);
  EXPECT_TRUE(same_bindings(c.hotkeys, default_hotkeys()));
  EXPECT_FALSE(c.theme);
}

// ---- credential migration -------------------------------------------------------------

TEST_F(ConfigLoadTest, BothCredentialsMoveToTheKeyringAndTheFileIsRewritten) {
  // The file starts with a comment and has neither an [account] nor a [tui] table; the checks
  // below rely on both facts to tell a full rewrite from an edit in place.
  write_config("# my settings\n[broker]\nbase_url = \"https://demo.example\"\nusername = \"alice\"\n"
               "password = \"s3cret pass\"\n");
  auto config = load();
  ASSERT_TRUE(config.ok()) << config.error().message();
  // The credentials are gone from the returned configuration as well; code that needs them has to
  // go through load_credentials.
  EXPECT_FALSE(config->broker.username);
  EXPECT_FALSE(config->broker.password);

  // Reads back through the same store that load() was given, so this shows what the migration
  // wrote.
  auto stored = load_credentials(store_);
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  EXPECT_EQ(stored->username, "alice");
  EXPECT_EQ(stored->password, "s3cret pass");

  const std::string text = read_text(config_path());
  EXPECT_EQ(text.find("alice"), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  // The comment is lost because the file is rendered from the configuration and not patched line
  // by line.
  EXPECT_EQ(text.find("# my settings"), std::string::npos);
  // The defaults are now written out, although the original file did not mention them.
  EXPECT_NE(text.find("[account]\nallow_live = false\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[tui]\nrefresh_ms = 100\n"), std::string::npos) << text;

  // The rewritten file loads to the same configuration, defaults included.
  auto again = load();
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(again->broker.base_url, "https://demo.example");
  // Hotkeys were never in the original file, so this also shows that the rewrite kept the defaults
  // and did not turn them into an empty list.
  EXPECT_TRUE(same_bindings(again->hotkeys, default_hotkeys()));
}

struct PartialCredentialsCase {
  const char* name;
  // Lines appended straight after base_url, so they land in the [broker] table.
  const char* broker_lines;
};
void PrintTo(const PartialCredentialsCase& c, std::ostream* os) { *os << c.name; }

class PartialCredentialsTest : public ConfigLoadTest,
                               public ::testing::WithParamInterface<PartialCredentialsCase> {};

// With half a pair there is nothing worth storing: loading succeeds, the credentials are removed
// from memory, and neither the keyring nor the file is changed.
TEST_P(PartialCredentialsTest, DroppedFromMemoryAndFileUntouched) {
  const std::string original = std::string("[broker]\nbase_url = \"u\"\n") + GetParam().broker_lines;
  write_config(original);
  auto config = load();
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_FALSE(config->broker.username);
  EXPECT_FALSE(config->broker.password);
  // Compares the whole file, so even a rewrite with the same meaning would fail.
  EXPECT_EQ(read_text(config_path()), original);
  EXPECT_FALSE(load_credentials(store_).ok());
}

// An empty user name or password counts as missing, just like one that is left out.
const PartialCredentialsCase kPartialCases[] = {
    {"OnlyUsername", "username = \"alice\"\n"},
    {"OnlyPassword", "password = \"pw\"\n"},
    {"EmptyPassword", "username = \"alice\"\npassword = \"\"\n"},
    {"EmptyUsername", "username = \"\"\npassword = \"pw\"\n"},
};

INSTANTIATE_TEST_SUITE_P(Files, PartialCredentialsTest, ::testing::ValuesIn(kPartialCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigLoadTest, RefusedByTheStoreTheFileKeepsTheCredentials) {
  const std::string original = "[broker]\nbase_url = \"u\"\nusername = \"alice\"\npassword = \"pw\"\n";
  write_config(original);
  // Used in place of store_, so every write during the migration fails.
  RefusingStore refusing;
  auto config = Config::load(refusing);
  // A refused write does not make loading fail; the configuration is still returned.
  ASSERT_TRUE(config.ok()) << config.error().message();
  // Exactly one write is tried: the refusal ends the migration without a second attempt.
  EXPECT_EQ(refusing.writes, 1);
  // The values are dropped from memory even though they were not stored, the same as after a
  // successful migration.
  EXPECT_FALSE(config->broker.username);
  EXPECT_FALSE(config->broker.password);
  // The file now holds the only copy of the credentials, so it must stay byte for byte as it was.
  // Rewriting it before the store has accepted them would lose the password.
  EXPECT_EQ(read_text(config_path()), original);
}

}  // namespace
}  // namespace orvane
