// The credential store against the real kernel keyring, inside a private
// anonymous session keyring with a stand-in for the persistent keyring.
#include <keyutils.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config/credentials.h"
#include "tests/core/config/kernel_keys.h"
#include "tests/core/config/test_support.h"

namespace orvane {
namespace {

using testing::keys_described;
using testing::PrivateKeyring;

// keyring_ has to stay declared before store_, whose initializer uses it. Both are made anew for
// each test, so no entry carries over from one to the next.
class CredentialsTest : public ::testing::Test {
 protected:
  PrivateKeyring keyring_;
  KeyringStore store_ = keyring_.store_with_persistent();
};

// An empty store gets a message that tells the user what to do, and is_no_saved_login() lets
// callers recognise the case without comparing text.
TEST_F(CredentialsTest, NothingStoredSaysThereIsNoSavedLogin) {
  auto creds = load_credentials(store_);
  ASSERT_FALSE(creds.ok());
  EXPECT_EQ(creds.error().message(),
            "config error: No saved login: enter it with Escape (the system keyring no longer holds it)");
  EXPECT_TRUE(is_no_saved_login(creds.error()));
}

// Half a login gets a different message from an empty store: it names the entry that failed and
// passes on the store's reason.
TEST_F(CredentialsTest, OnlyUsernameStoredFailsOnThePassword) {
  auto entry = get_entry(store_, "username");
  ASSERT_TRUE(entry.ok());
  ASSERT_TRUE(entry->set_secret("alice").ok());
  auto creds = load_credentials(store_);
  ASSERT_FALSE(creds.ok());
  EXPECT_EQ(creds.error().message(),
            "config error: Failed to load password from keyring: No matching entry found in secure storage");
}

TEST_F(CredentialsTest, SaveThenLoad) {
  // The two bytes \xc3\xa4 form one UTF-8 character. Together with the space and the exclamation
  // mark they have to come back byte for byte.
  ASSERT_TRUE(save_credentials(store_, "alice", "p\xc3\xa4ss word!").ok());
  auto creds = load_credentials(store_);
  ASSERT_TRUE(creds.ok()) << creds.error().message();
  EXPECT_EQ(creds->username, "alice");
  EXPECT_EQ(creds->password, "p\xc3\xa4ss word!");
}

TEST_F(CredentialsTest, KeysLiveInTheSessionKeyringUnderTheServiceName) {
  ASSERT_TRUE(save_credentials(store_, "alice", "pw").ok());
  EXPECT_EQ(keys_described(keyring_.session(), "orvane:username").size(), 1u);
  EXPECT_EQ(keys_described(keyring_.session(), "orvane:password").size(), 1u);
}

// The second save has to update the existing keys. A second key with the same description would
// leave it open which secret a read finds, so both keyrings are checked for exactly one.
TEST_F(CredentialsTest, SavingTwiceOverwritesAndKeepsOneKeyPerEntry) {
  ASSERT_TRUE(save_credentials(store_, "alice", "first").ok());
  ASSERT_TRUE(save_credentials(store_, "bob", "second").ok());
  auto creds = load_credentials(store_);
  ASSERT_TRUE(creds.ok()) << creds.error().message();
  EXPECT_EQ(creds->username, "bob");
  EXPECT_EQ(creds->password, "second");
  for (const key_serial_t ring : {keyring_.session(), keyring_.persistent()}) {
    EXPECT_EQ(keys_described(ring, "orvane:username").size(), 1u);
    EXPECT_EQ(keys_described(ring, "orvane:password").size(), 1u);
  }
}

// The save stops at the first entry that fails, so the valid password is not written either and no
// password is left without its username.
TEST_F(CredentialsTest, EmptyUsernameWritesNothing) {
  auto saved = save_credentials(store_, "", "pw");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().kind(), ErrorKind::Configuration);
  EXPECT_EQ(saved.error().text().rfind("Failed to save username to keyring: ", 0), 0u) << saved.error().text();
  EXPECT_TRUE(keys_described(keyring_.session(), "orvane:username").empty());
  EXPECT_TRUE(keys_described(keyring_.session(), "orvane:password").empty());
}

// The username is written before the password and is not rolled back when the password is refused,
// so a failed save can leave a new username behind.
TEST_F(CredentialsTest, EmptyPasswordKeepsTheUsername) {
  auto saved = save_credentials(store_, "alice", "");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text().rfind("Failed to save password to keyring: ", 0), 0u) << saved.error().text();
  auto username = get_entry(store_, "username")->get_secret();
  ASSERT_TRUE(username.ok());
  EXPECT_EQ(*username, "alice");
}

TEST_F(CredentialsTest, SecretThatIsNotUtf8IsAFailure) {
  const std::string bytes = "\xff\xfe\x01";
  // Goes straight to the kernel to plant bytes that are not text, under the same "service:entry"
  // description the store uses.
  ASSERT_GE(add_key("user", "orvane:username", bytes.data(), bytes.size(), KEY_SPEC_SESSION_KEYRING), 0);
  ASSERT_TRUE(get_entry(store_, "password")->set_secret("pw").ok());
  auto creds = load_credentials(store_);
  ASSERT_FALSE(creds.ok());
  EXPECT_EQ(creds.error().text().rfind("Failed to load username from keyring: ", 0), 0u) << creds.error().text();
  // The error may say that the secret is unreadable, but it must not quote the secret's bytes,
  // since messages can end up on screen or in logs.
  EXPECT_EQ(creds.error().text().find(bytes), std::string::npos);
}

// Getting a handle neither looks the entry up nor creates it; the kernel is reached only by a
// later read or write. An empty name is refused straight away.
TEST_F(CredentialsTest, EntryHandlesNameTheEntryAndDoNotTouchIt) {
  auto entry = get_entry(store_, "username");
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->name(), "username");
  EXPECT_TRUE(keys_described(keyring_.session(), "orvane:username").empty());
  EXPECT_FALSE(get_entry(store_, "").ok());
}

TEST_F(CredentialsTest, SavedEntriesOutliveTheSessionThroughThePersistentKeyring) {
  ASSERT_TRUE(save_credentials(store_, "alice", "pw").ok());
  EXPECT_EQ(keys_described(keyring_.persistent(), "orvane:username").size(), 1u);
  EXPECT_EQ(keys_described(keyring_.persistent(), "orvane:password").size(), 1u);

  // Swaps in a fresh session keyring while the persistent one stays, so the load below can succeed
  // only through the persistent copy.
  keyring_.new_session();
  auto creds = load_credentials(store_);
  ASSERT_TRUE(creds.ok()) << creds.error().message();
  EXPECT_EQ(creds->username, "alice");
  EXPECT_EQ(creds->password, "pw");
}

// The same steps as above, with a store that has no persistent keyring. The login works within the
// session, and once the session is gone it counts as "no saved login", not as some other failure.
TEST_F(CredentialsTest, WithoutPersistentKeyringEntriesEndWithTheSession) {
  const KeyringStore session_only = PrivateKeyring::store_without_persistent();
  ASSERT_TRUE(save_credentials(session_only, "alice", "pw").ok());
  ASSERT_TRUE(load_credentials(session_only).ok());
  EXPECT_TRUE(keys_described(keyring_.persistent(), "orvane:username").empty());

  keyring_.new_session();
  auto creds = load_credentials(session_only);
  ASSERT_FALSE(creds.ok());
  EXPECT_TRUE(is_no_saved_login(creds.error())) << creds.error().text();
}

TEST_F(CredentialsTest, RemovingAnEntryTakesItOutOfBothKeyringsAndLeavesTheOther) {
  ASSERT_TRUE(save_credentials(store_, "alice", "pw").ok());
  ASSERT_TRUE(store_.remove("orvane", "username").ok());
  // Clearing the session keyring alone would not be enough, as a later read could find the
  // persistent copy again. The password's single key shows that the other entry was left alone.
  for (const key_serial_t ring : {keyring_.session(), keyring_.persistent()}) {
    EXPECT_TRUE(keys_described(ring, "orvane:username").empty());
    EXPECT_EQ(keys_described(ring, "orvane:password").size(), 1u);
  }
  auto username = store_.read("orvane", "username");
  ASSERT_FALSE(username.ok());
  // A removed entry has to be reported as missing, so that callers can tell it from a keyring that
  // failed.
  EXPECT_TRUE(is_missing_entry(username.error()));
  EXPECT_TRUE(store_.remove("orvane", "username").ok()) << "removing what is gone is not a failure";
}

TEST_F(CredentialsTest, RemovingFindsAnEntryLeftInThePersistentKeyringByAnEarlierSession) {
  ASSERT_TRUE(save_credentials(store_, "alice", "pw").ok());
  // The new session holds no password key, so remove() has to search the persistent keyring as
  // well and not stop when the session has no match.
  keyring_.new_session();
  ASSERT_TRUE(store_.remove("orvane", "password").ok());
  EXPECT_TRUE(keys_described(keyring_.persistent(), "orvane:password").empty());
  EXPECT_FALSE(store_.read("orvane", "password").ok());
}

}  // namespace
}  // namespace orvane
