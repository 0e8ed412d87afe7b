// Saving the configuration: the exact layout, the round trip, and that no
// failure leaves a half-written or missing file behind.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config/config.h"
#include "core/config/config_toml.h"
#include "tests/core/config/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::ScopedHome;
using testing::TempDir;
using testing::read_text;
using testing::write_text;

// Leaves the gateway address, client id and [tui] settings untouched, so the layout test sees both
// what is written and what is left out. One binding has no numbers and the other has both, which
// covers the two optional hotkey fields.
Config dxtrade_example() {
  Config c;
  c.theme = "terminal";
  c.broker.base_url = "https://demo.example";
  c.account.id = "ACC-1";
  c.hotkeys = {{"Shift+C", "close_half", std::nullopt, std::nullopt}, {"Alt+1", "limit_sell", 1.0, 0.05}};
  return c;
}

// The counterpart to dxtrade_example: it fills the fields that one leaves alone, with a negative
// client id for the sign, and sets no theme or account id.
Config ibkr_example() {
  Config c;
  c.broker.broker_type = BrokerType::Ibkr;
  c.broker.gateway_address = "127.0.0.1:4002";
  c.broker.client_id = -5;
  c.account.allow_live = true;
  c.tui.refresh_ms = 250;
  c.tui.debug_log = "/var/log/orvane.log";
  // Makes the list empty whatever a new Config starts with, so the writer has to state "no
  // bindings" outright.
  c.hotkeys.clear();
  return c;
}

// Returns bare names, dotfiles included, so a leftover temporary file shows up as an extra element
// whatever it is called. Comparing the result with one name proves both that the file exists and
// that nothing lies beside it.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// The theme has to come before [broker], because in TOML a key after a table header belongs to
// that table. The unset gateway_address, client_id and debug_log leave no line, while allow_live
// and refresh_ms are written even when nobody set them.
TEST(ConfigRenderTest, DxtradeLayout) {
  auto text = render_config_toml(dxtrade_example());
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(*text,
            "theme = \"terminal\"\n"
            "\n[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"https://demo.example\"\n"
            "\n[account]\nid = \"ACC-1\"\nallow_live = false\n"
            "\n[tui]\nrefresh_ms = 100\n"
            "\n[[hotkeys]]\nkey = \"Shift+C\"\naction = \"close_half\"\n"
            "\n[[hotkeys]]\nkey = \"Alt+1\"\naction = \"limit_sell\"\nquantity = 1.0\nprice_offset = 0.05\n");
}

// An empty list has no [[hotkeys]] table to show it, so it becomes the line hotkeys = [] at the
// top, ahead of the first table header. An empty base_url still gets its line, unlike the unset
// theme and account id.
TEST(ConfigRenderTest, IbkrLayoutWithEmptyHotkeyList) {
  auto text = render_config_toml(ibkr_example());
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(*text,
            "hotkeys = []\n"
            "\n[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"127.0.0.1:4002\"\nclient_id = -5\n"
            "\n[account]\nallow_live = true\n"
            "\n[tui]\nrefresh_ms = 250\ndebug_log = \"/var/log/orvane.log\"\n");
}

// Looks for the key names as well as the values, so even an empty username line would fail the
// test.
TEST(ConfigRenderTest, CredentialsAreNeverWritten) {
  Config c = dxtrade_example();
  c.broker.username = "alice";
  c.broker.password = "hunter2";
  auto text = render_config_toml(c);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->find("alice"), std::string::npos);
  EXPECT_EQ(text->find("hunter2"), std::string::npos);
  EXPECT_EQ(text->find("username"), std::string::npos);
  EXPECT_EQ(text->find("password"), std::string::npos);
}

// TOML tells integers from floats, so 100.0 written as 100 would change its type. 1e20 needs no
// ".0" because its exponent already marks it as a float.
TEST(ConfigRenderTest, WholeNumbersAreWrittenAsFloats) {
  Config c;
  c.hotkeys = {{"k", "a", 100.0, -3.0}, {"k2", "a", 1e20, 0.1}};
  auto text = render_config_toml(c);
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find("quantity = 100.0\nprice_offset = -3.0\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("quantity = 1e+20\nprice_offset = 0.1\n"), std::string::npos) << *text;
}

// Parses what was rendered and compares field by field, for three configurations: one full of
// awkward values, one with an empty hotkey list, and the defaults.
TEST(ConfigRenderTest, RoundTripKeepsEveryField) {
  Config c = dxtrade_example();
  // Quotes, backslash, newline, tab and the control bytes 0x01 and 0x7f need escaping in a quoted
  // TOML string; the two multi-byte UTF-8 characters at the end have to come back unchanged.
  c.broker.base_url = "https://x.example/path?q=\"a\\b\"\n\ttab\x01\x7f \xc3\xa9\xe2\x82\xac";
  c.broker.gateway_address = "gw:1";
  c.broker.client_id = INT32_MAX;
  c.broker.max_quote_lines = 250;
  // The largest value a signed 64-bit TOML integer holds. One more is refused, as
  // RefreshBeyondTomlIntegersIsASerializeError checks.
  c.tui.refresh_ms = static_cast<uint64_t>(INT64_MAX);
  c.tui.debug_log = "";
  // As a double, 0.1 + 0.2 is 0.30000000000000004 and not 0.3, so a writer that rounds to fewer
  // than 17 significant digits fails the exact comparison below. The quote in the key tests
  // escaping inside a hotkey table.
  c.hotkeys.push_back({"Shift+\"", "limit_buy", 0.1 + 0.2, -1e-9});
  const std::vector<Config> configs = {c, ibkr_example(), Config{}};
  for (const Config& original : configs) {
    auto text = render_config_toml(original);
    ASSERT_TRUE(text.ok()) << text.error().message();
    auto back = parse_config_toml(*text);
    ASSERT_TRUE(back.ok()) << back.error().message() << "\n" << *text;
    EXPECT_EQ(back->theme, original.theme);
    EXPECT_EQ(back->broker.broker_type, original.broker.broker_type);
    EXPECT_EQ(back->broker.base_url, original.broker.base_url);
    EXPECT_EQ(back->broker.gateway_address, original.broker.gateway_address);
    EXPECT_EQ(back->broker.client_id, original.broker.client_id);
    EXPECT_EQ(back->broker.max_quote_lines, original.broker.max_quote_lines);
    EXPECT_EQ(back->account.id, original.account.id);
    EXPECT_EQ(back->account.allow_live, original.account.allow_live);
    EXPECT_EQ(back->tui.refresh_ms, original.tui.refresh_ms);
    EXPECT_EQ(back->tui.debug_log, original.tui.debug_log);
    // Stops the test on a length mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(back->hotkeys.size(), original.hotkeys.size());
    for (size_t i = 0; i < original.hotkeys.size(); ++i) {
      EXPECT_EQ(back->hotkeys[i].key, original.hotkeys[i].key);
      EXPECT_EQ(back->hotkeys[i].action, original.hotkeys[i].action);
      EXPECT_EQ(back->hotkeys[i].quantity, original.hotkeys[i].quantity);  // exact, not approximate
      EXPECT_EQ(back->hotkeys[i].price_offset, original.hotkeys[i].price_offset);
    }
  }
}

// TOML has inf and nan as float values. They are tested apart from the round trip because NaN does
// not equal itself, so EXPECT_EQ would fail even on a correct result.
TEST(ConfigRenderTest, NonFiniteNumbersStayReadable) {
  Config c;
  c.hotkeys = {{"k", "limit_buy", INFINITY, NAN}};
  auto text = render_config_toml(c);
  ASSERT_TRUE(text.ok());
  auto back = parse_config_toml(*text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_TRUE(std::isinf(*back->hotkeys[0].quantity));
  EXPECT_TRUE(std::isnan(*back->hotkeys[0].price_offset));
}

// dir_ has to stay declared before home_: home_ is built from its path, and members are destroyed
// in reverse order, so the home override ends before the directory object does. config_path()
// spells out where save() without an argument must write.
class ConfigSaveTest : public ::testing::Test {
 protected:
  fs::path config_path() const { return dir_.path() / ".config" / "orvane" / "config.toml"; }
  TempDir dir_;
  ScopedHome home_{dir_.path().string()};
};

// The temporary home starts without .config, so save() has to create both directory levels itself.
TEST_F(ConfigSaveTest, DefaultPathWithMissingDirectories) {
  ASSERT_TRUE(dxtrade_example().save().ok());
  EXPECT_EQ(read_text(config_path()), *render_config_toml(dxtrade_example()));
  EXPECT_EQ(files_in(config_path().parent_path()), std::vector<std::string>{"config.toml"});
}

// The expected text comes from the Config alone, so the old comment, the unknown key and the old
// base_url must all be gone: save() replaces the file and does not merge with it.
TEST_F(ConfigSaveTest, ExplicitPathReplacesOldFileWhole) {
  const fs::path path = dir_.path() / "other.toml";
  write_text(path, "# a comment\nunknown = 1\n[broker]\nbase_url = \"old\"\n");
  ASSERT_TRUE(ibkr_example().save(path).ok());
  EXPECT_EQ(read_text(path), *render_config_toml(ibkr_example()));
  auto loaded = parse_config_toml(read_text(path));
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(loaded->hotkeys.empty());  // an empty list stays empty, not the defaults
}

// Uses no fixture, because ConfigSaveTest would set a home. message() carries the "config error: "
// prefix; the tests that compare text() expect the wording without it.
TEST(ConfigSaveNoHomeTest, WithoutHomeAndPathFails) {
  ScopedHome home(std::nullopt);
  auto saved = Config{}.save();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(), "config error: Cannot determine home directory");
}

// "blocker" is a regular file, so no directory can be made under it. rfind(prefix, 0) == 0 means
// "starts with"; the system's reason after the colon is left unchecked.
TEST_F(ConfigSaveTest, ParentThatIsAFileCannotBeCreated) {
  write_text(dir_.path() / "blocker", "x");
  const fs::path path = dir_.path() / "blocker" / "sub" / "config.toml";
  auto saved = Config{}.save(path);
  ASSERT_FALSE(saved.ok());
  const std::string prefix = "Failed to create config directory " + (dir_.path() / "blocker" / "sub").string() + ": ";
  EXPECT_EQ(saved.error().text().rfind(prefix, 0), 0u) << saved.error().text();
}

// The byte 0xff cannot occur in UTF-8, and TOML text must be UTF-8. Rendering has to fail before
// the file is opened for writing, or "old" would be lost; the error also has to name the field.
TEST_F(ConfigSaveTest, TextThatIsNotUtf8IsASerializeErrorAndTouchesNothing) {
  write_text(config_path(), "old");
  Config c;
  c.account.id = std::string("ab\xff");
  auto saved = c.save();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text().rfind("Failed to serialize config: ", 0), 0u) << saved.error().text();
  EXPECT_NE(saved.error().text().find("account.id"), std::string::npos);
  EXPECT_EQ(read_text(config_path()), "old");
}

// A write that fails half way (here: the file-size limit) must leave the old
// configuration whole and no temporary file behind.
TEST_F(ConfigSaveTest, FailedWriteLeavesOldFileIntact) {
  // Written before the limit is lowered, because the limit binds this whole process and this text
  // is longer than 32 bytes.
  const std::string old_text = *render_config_toml(ibkr_example());
  write_text(config_path(), old_text);

  struct rlimit saved_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  // Going over the file-size limit raises SIGXFSZ, which by default ends the process. Once it is
  // ignored, the write fails with an error that save() can report.
  auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved_limit;
  // Only the soft limit drops, so it can be raised again without privileges. 32 bytes take the
  // 19-byte theme line, the 10 bytes of the blank line and [broker], and three bytes of
  // broker_type, so the write breaks off in the middle of a key.
  small.rlim_cur = 32;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is only stored at this point and checked after the limit and the handler are back.
  // An ASSERT that returned before the restore would leave both in force for later tests.
  auto saved = dxtrade_example().save();
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text().rfind("Failed to write " + config_path().string() + ": ", 0), 0u)
      << saved.error().text();
  EXPECT_EQ(read_text(config_path()), old_text);
  EXPECT_EQ(files_in(config_path().parent_path()), std::vector<std::string>{"config.toml"});
}

// The size limit stops the writing itself; this failure comes when the finished text is to take
// the place of config.toml, so the cleanup of that later step is tested too.
TEST_F(ConfigSaveTest, FailedReplaceLeavesNoTemporaryFile) {
  fs::create_directories(config_path() / "occupied");  // a non-empty directory cannot be replaced
  auto saved = Config{}.save();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text().rfind("Failed to write " + config_path().string() + ": ", 0), 0u)
      << saved.error().text();
  EXPECT_EQ(files_in(config_path().parent_path()), std::vector<std::string>{"config.toml"});
  EXPECT_TRUE(fs::is_directory(config_path() / "occupied"));
}

// The file names the account: it is the owner's alone whatever the umask,
// and a rewrite keeps the owner's bits but never the group's or others'.
TEST_F(ConfigSaveTest, NewFileIsPrivateWhateverTheUmaskAndARewriteKeepsOnlyTheOwnersBits) {
  // With a zero umask nothing is masked off, so the 0600 below has to come from save() itself.
  const mode_t old_umask = ::umask(0);
  ASSERT_TRUE(Config{}.save().ok());
  struct stat st {};
  ASSERT_EQ(::stat(config_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // 0664 & 0700 is 0600: the owner keeps read and write, while the bits for group and others go.
  ASSERT_EQ(::chmod(config_path().c_str(), 0664), 0);
  ASSERT_TRUE(dxtrade_example().save().ok());
  ASSERT_EQ(::stat(config_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Opening this file for writing would be refused to an ordinary user, but putting a new file in
  // its place needs write access to the directory only. 0400 & 0700 stays 0400.
  ASSERT_EQ(::chmod(config_path().c_str(), 0400), 0);  // the user's read-only choice stands
  ASSERT_TRUE(ibkr_example().save().ok());
  ::umask(old_umask);
  ASSERT_EQ(::stat(config_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u);
  EXPECT_EQ(read_text(config_path()), *render_config_toml(ibkr_example()));
}

// Renaming a new file onto the link's own name would turn the link into a regular file and leave
// the target old. save() therefore has to find the target first and replace that.
TEST_F(ConfigSaveTest, SymlinkedFileIsRewrittenWhereItPoints) {
  const fs::path real = dir_.path() / "dotfiles" / "orvane.toml";
  write_text(real, "old");
  fs::create_directories(config_path().parent_path());
  fs::create_symlink(real, config_path());
  ASSERT_TRUE(dxtrade_example().save().ok());
  EXPECT_TRUE(fs::is_symlink(config_path()));
  EXPECT_EQ(read_text(real), *render_config_toml(dxtrade_example()));
}

TEST(ConfigRenderTest, RefreshBeyondTomlIntegersIsASerializeError) {
  Config c;
  // The cast comes before the addition because INT64_MAX + 1 would overflow as a signed number;
  // unsigned, it is 9223372036854775808.
  c.tui.refresh_ms = static_cast<uint64_t>(INT64_MAX) + 1;
  auto text = render_config_toml(c);
  ASSERT_FALSE(text.ok());
  EXPECT_NE(text.error().text().find("tui.refresh_ms"), std::string::npos);
}

// The copy kept before a save replaces a file that did not load: the exact
// bytes (even ones the reader refused), an older copy replaced whole, and
// no file at all is not an error.
TEST_F(ConfigSaveTest, BackupKeepsTheExactBytesAndReplacesAnOlderCopy) {
  // The suffix goes after the whole name, giving config.toml.bak; the .toml extension is not
  // replaced.
  const fs::path backup = config_path().string() + ".bak";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"unclosed table header", "theme = \"amber\"\n[broker\nbase_url = \"x\"\n"},
      {"not UTF-8", std::string("theme = \"\xff\xfe\"\n")},
      {"empty", ""},
  };
  // The order matters: each pass finds the copy of the one before, and the empty text comes last,
  // so any bytes surviving from a longer older copy would show.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(config_path(), c.text);
    auto kept = keep_config_backup(config_path());
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    // Two layers: the outer result says whether the copy failed, the inner optional whether there
    // was a file to copy. Hence the double dereference to reach the backup's path.
    ASSERT_TRUE(kept->has_value());
    EXPECT_EQ(**kept, backup);
    EXPECT_EQ(read_text(backup), c.text);
    EXPECT_EQ(read_text(config_path()), c.text);
  }
  EXPECT_EQ(files_in(config_path().parent_path()), (std::vector<std::string>{"config.toml", "config.toml.bak"}));

  // A private file (it may still hold the password) gets a private copy.
  ASSERT_EQ(::chmod(config_path().c_str(), 0600), 0);
  // The copy from the loop is still in place, so 0600 has to hold for a replaced copy and not just
  // for a new one.
  ASSERT_TRUE(keep_config_backup(config_path()).ok());
  struct stat st {};
  ASSERT_EQ(::stat(backup.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigSaveTest, BackupOfNothingIsNothingAndOfADirectoryIsAnError) {
  auto none = keep_config_backup(config_path());
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_FALSE(none->has_value());

  // A directory exists at the path but cannot be read as a file, so the call must report EISDIR
  // instead of "nothing to keep", and leave no .bak behind.
  fs::create_directories(config_path());
  auto dir = keep_config_backup(config_path());
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().message(), "config error: Failed to keep a copy of " + config_path().string() + ": " +
                                       std::strerror(EISDIR));
  EXPECT_FALSE(fs::exists(config_path().string() + ".bak"));
}

}  // namespace
}  // namespace orvane
