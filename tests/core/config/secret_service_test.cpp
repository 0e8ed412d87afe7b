// The saved login in a real Secret Service (gnome-keyring-daemon on a
// private session bus) and in the real kernel keyring (a private session
// keyring): where it is kept, that it survives a restart, how it moves out
// of the kernel keyring, and what the trader reads when nothing holds it.
// Debug lines are on for the whole binary, so every path logs what it can.
#include <keyutils.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/config/credentials.h"
#include "core/config/secret_service.h"
#include "tests/core/config/kernel_keys.h"
#include "tests/core/config/keyring_session.h"
#include "tests/core/config/test_support.h"
#include "tests/support/stderr_capture.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::KeyringDaemon;
using testing::keys_described;
using testing::PrivateKeyring;
using testing::ScopedBusAddress;
using testing::StderrCapture;
using testing::TempDir;

// Saves and loads logins through LoginStore, which puts a SecretServiceStore in front of a kernel
// KeyringStore, then looks behind it: the daemon's item list and a count of kernel keys show where
// a value really lies. SecretServiceTest gives each test its own daemon and kernel keyring, and
// the two parameterised suites run that fixture over tables of cases. Between steps the tests
// change the surroundings by locking the collection, restarting or stopping the daemon, clearing
// the keyring or redirecting the bus address.
constexpr const char* kNoSavedLoginText =
    "No saved login: enter it with Escape (the system keyring no longer holds it)";

class SecretServiceTest : public ::testing::Test {
 protected:
  // The daemon starts here and not in a constructor so that ASSERT_TRUE can end the test: after a
  // fatal failure in SetUp gtest skips the body, which may therefore use daemon_ without a null
  // check.
  void SetUp() override {
    auto started = KeyringDaemon::start();
    ASSERT_TRUE(started.ok()) << "the private Secret Service did not start: " << started.error().text();
    daemon_ = std::move(started).value();
  }

  // The Secret Service in front of this test's kernel keyring.
  LoginStore login() const { return LoginStore(std::make_shared<SecretServiceStore>(), kernel_); }

  // How many kernel keys of `entry` the session and persistent keyrings hold.
  size_t kernel_keys(const std::string& entry) const {
    // The two counts are added, so an entry saved in both keyrings gives 2, and 0 means that
    // neither holds it.
    return keys_described(keyring_.session(), "orvane:" + entry).size() +
           keys_described(keyring_.persistent(), "orvane:" + entry).size();
  }

  // Asks the daemon itself, not a store. A failed listing is answered with 0 but also recorded as
  // a failure, so a test that expects 0 cannot pass because of it.
  size_t service_items(const std::string& entry) const {
    auto items = daemon_->items("orvane", entry);
    EXPECT_TRUE(items.ok()) << items.error().text();
    return items.ok() ? items->size() : 0;
  }

  std::unique_ptr<KeyringDaemon> daemon_;
  PrivateKeyring keyring_;
  // Built from keyring_, so it must stay declared below it: members are initialised in declaration
  // order.
  KeyringStore kernel_ = keyring_.store_with_persistent();
  SecretServiceStore service_;
};

TEST_F(SecretServiceTest, StoreReadReplaceAndRemoveOneLabelledItem) {
  ASSERT_TRUE(service_.write("orvane", "username", "alice").ok());
  // The same attributes with a new value, this time with a space and a two-byte UTF-8 letter. The
  // escape \xa4 ends at the s because s is no hex digit; a letter from a to f there would be read
  // as part of it.
  ASSERT_TRUE(service_.write("orvane", "username", "p\xc3\xa4ss word!").ok());
  auto read = service_.read("orvane", "username");
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, "p\xc3\xa4ss word!");

  auto items = daemon_->items("orvane", "username");
  ASSERT_TRUE(items.ok()) << items.error().text();
  ASSERT_EQ(items->size(), 1u) << "a second write replaces the item";
  EXPECT_EQ((*items)[0].label, "orvane dxTrade username");
  EXPECT_EQ((*items)[0].schema, "org.orvane.Login");
  EXPECT_EQ(service_items("password"), 0u);

  ASSERT_TRUE(service_.remove("orvane", "username").ok());
  auto gone = service_.read("orvane", "username");
  ASSERT_FALSE(gone.ok());
  // An absent entry is reported as an error that is_missing_entry recognises, not as an empty
  // value.
  EXPECT_TRUE(is_missing_entry(gone.error())) << gone.error().text();
  EXPECT_TRUE(service_.remove("orvane", "username").ok()) << "removing what is gone is not a failure";
  EXPECT_FALSE(service_.write("orvane", "username", "").ok());
}

TEST_F(SecretServiceTest, SavedLoginOutlivesTheKernelKeyringAndTheDaemon) {
  ASSERT_TRUE(save_credentials(login(), "alice", "pw").ok());
  EXPECT_EQ(kernel_keys("username") + kernel_keys("password"), 0u) << "kept in the Secret Service only";

  // A reboot: the kernel keyring is empty, the keyring daemon starts anew
  // from its files and the program opens a new connection to it.
  keyring_.new_session();
  // The persistent keyring belongs to the user and not to a session, so a new session alone would
  // leave its keys in place; it is cleared separately.
  ASSERT_GE(keyctl_clear(keyring_.persistent()), 0);
  ASSERT_TRUE(daemon_->restart().ok());

  // login() builds a new store on each call, so nothing held by the one that saved can answer
  // here.
  auto creds = load_credentials(login());
  ASSERT_TRUE(creds.ok()) << creds.error().message();
  EXPECT_EQ(creds->username, "alice");
  EXPECT_EQ(creds->password, "pw");
}

TEST_F(SecretServiceTest, LoginInTheKernelKeyringMovesIntoTheSecretService) {
  ASSERT_TRUE(save_credentials(kernel_, "alice", "pw").ok());
  ASSERT_EQ(kernel_keys("username"), 2u);  // session and persistent keyring

  // Loading alone causes the move; no save through login() comes before the checks below.
  auto creds = load_credentials(login());
  ASSERT_TRUE(creds.ok()) << creds.error().message();
  EXPECT_EQ(creds->username, "alice");
  EXPECT_EQ(creds->password, "pw");
  EXPECT_EQ(kernel_keys("username") + kernel_keys("password"), 0u);
  EXPECT_EQ(*service_.read("orvane", "username"), "alice");
  EXPECT_EQ(*service_.read("orvane", "password"), "pw");

  // Saving again replaces the moved items rather than adding to them.
  ASSERT_TRUE(save_credentials(login(), "bob", "pw2").ok());
  EXPECT_EQ(service_items("username"), 1u);
  EXPECT_EQ(*service_.read("orvane", "username"), "bob");
}

// The locked collection refuses the write, so the load has to answer from the kernel keyring and
// leave both of its copies there. A failed move must cost the user nothing.
TEST_F(SecretServiceTest, MoveTheSecretServiceRefusesKeepsTheKernelCopy) {
  ASSERT_TRUE(save_credentials(kernel_, "alice", "pw").ok());
  ASSERT_TRUE(daemon_->lock_login().ok());
  const LoginStore locked(std::make_shared<SecretServiceStore>(5s), kernel_);

  auto creds = load_credentials(locked);
  ASSERT_TRUE(creds.ok()) << creds.error().message();
  EXPECT_EQ(creds->username, "alice");
  EXPECT_EQ(creds->password, "pw");
  EXPECT_EQ(kernel_keys("username"), 2u);
  EXPECT_EQ(kernel_keys("password"), 2u);
  EXPECT_EQ(service_items("username"), 0u);
}

TEST_F(SecretServiceTest, SaveTheSecretServiceRefusesFailsWithItsTextAndKeepsTheKernelCopy) {
  ASSERT_TRUE(save_credentials(kernel_, "alice", "pw").ok());
  ASSERT_TRUE(daemon_->lock_login().ok());
  const LoginStore locked(std::make_shared<SecretServiceStore>(5s), kernel_);

  Status saved = save_credentials(locked, "bob", "pw2");
  ASSERT_FALSE(saved.ok());
  // rfind with position 0 tests for a prefix. The rest is left open because it is the reason given
  // for the refusal. The prefix names username, the first entry that could not be written.
  EXPECT_EQ(saved.error().text().rfind("Failed to save username to keyring: Secret Service write failed: ", 0), 0u)
      << saved.error().text();
  // Still alice and not bob: a refused save does not fall back to writing the new login into the
  // kernel keyring.
  EXPECT_EQ(*kernel_.read("orvane", "username"), "alice");
}

struct EmptyCase {
  const char* name;
  bool with_secret_service;
};
// gtest finds this through the parameter's namespace and prints the case name where it would
// otherwise dump the struct's bytes.
void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }

class NoSavedLogin : public SecretServiceTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(NoSavedLogin, SaysSoInTheTraderWords) {
  // A null first store leaves the kernel keyring alone. Both are empty in a new fixture, and the
  // user must read the same words either way.
  const LoginStore store = GetParam().with_secret_service ? login() : LoginStore(nullptr, kernel_);
  auto creds = load_credentials(store);
  ASSERT_FALSE(creds.ok());
  EXPECT_EQ(creds.error().kind(), ErrorKind::Configuration);
  EXPECT_EQ(creds.error().text(), kNoSavedLoginText);
  EXPECT_TRUE(is_no_saved_login(creds.error()));
}

INSTANTIATE_TEST_SUITE_P(Stores, NoSavedLogin,
                         ::testing::Values(EmptyCase{"SecretServiceAndKernelKeyring", true},
                                           EmptyCase{"KernelKeyringAlone", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A unix socket that takes connections and never says a word.
class SilentBus {
 public:
  SilentBus() : path_(dir_.path() / "silent") {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    // No accept is needed: the kernel completes a client's connect while the backlog has room, so
    // the client gets through and then waits for an answer that never comes.
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0;
  }
  ~SilentBus() {
    if (fd_ >= 0) ::close(fd_);
  }
  // False when socket, bind or listen failed. The case checks it, since an address that refuses
  // connections would test something other than a silent bus.
  bool bound() const { return bound_; }
  std::string address() const { return "unix:path=" + path_.string(); }

 private:
  // path_ is built from dir_ in the constructor, so dir_ has to stay declared first.
  TempDir dir_;
  std::filesystem::path path_;
  int fd_ = -1;
  bool bound_ = false;
};

// Where a session's login goes: what the environment offers, and whether
// the Secret Service should hold it.
struct SessionCase {
  const char* name;
  std::function<std::shared_ptr<void>(KeyringDaemon&)> arrange;  // kept for the case
  bool secret_service;
};
void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class SessionStore : public SecretServiceTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionStore, KeepsTheLoginWhereTheSessionOffers) {
  {
    // Declared before the store and so destroyed after it: the changed address stays in force for
    // the save and the load, and the old one is back before the checks below the block.
    std::shared_ptr<void> arranged = GetParam().arrange(*daemon_);
    const LoginStore store = LoginStore::for_this_session(kernel_);
    EXPECT_EQ(store.uses_desktop_store(), GetParam().secret_service);
    ASSERT_TRUE(save_credentials(store, "alice", "pw").ok());
    auto creds = load_credentials(store);
    ASSERT_TRUE(creds.ok()) << creds.error().message();
    EXPECT_EQ(creds->password, "pw");
  }
  // A login kept in the kernel keyring has one key in the session and one in the persistent
  // keyring for each entry, hence 2; with the Secret Service in use none may be left there.
  const size_t expected_kernel_keys = GetParam().secret_service ? 0u : 2u;
  EXPECT_EQ(kernel_keys("username"), expected_kernel_keys);
  EXPECT_EQ(kernel_keys("password"), expected_kernel_keys);
  if (GetParam().secret_service) EXPECT_EQ(*service_.read("orvane", "username"), "alice");
}

// Each arrange function returns whatever must live as long as the case, or an empty pointer when
// nothing has to be held. An unset address and an empty one are separate cases, because the
// variable is missing in one and present in the other.
INSTANTIATE_TEST_SUITE_P(
    Sessions, SessionStore,
    ::testing::Values(
        SessionCase{"SecretServiceAnswers", [](KeyringDaemon&) { return std::shared_ptr<void>(); }, true},
        SessionCase{"NoSessionBus",
                    [](KeyringDaemon&) { return std::shared_ptr<void>(std::make_shared<ScopedBusAddress>(std::nullopt)); },
                    false},
        SessionCase{"EmptyBusAddress",
                    [](KeyringDaemon&) { return std::shared_ptr<void>(std::make_shared<ScopedBusAddress>("")); },
                    false},
        SessionCase{"BusWithoutSecretService",
                    [](KeyringDaemon& daemon) {
                      // stop() leaves the bus running, so connecting still works and only the
                      // service's name has no owner.
                      EXPECT_TRUE(daemon.stop().ok());
                      return std::shared_ptr<void>();
                    },
                    false},
        SessionCase{"BusThatNeverAnswers",
                    [](KeyringDaemon&) {
                      // The address is taken from the bus, so bus must come first; on destruction
                      // the environment is restored before the socket closes.
                      struct Silent {
                        SilentBus bus;
                        ScopedBusAddress address{bus.address()};
                      };
                      auto silent = std::make_shared<Silent>();
                      EXPECT_TRUE(silent->bus.bound());
                      // The shared_ptr<void> still destroys a Silent, as its control block keeps
                      // the deleter of the type it was made with.
                      return std::shared_ptr<void>(silent);
                    },
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SecretServiceTest, NoSecretReachesTheDebugLog) {
  // Without debug lines the searches for secrets at the end would pass on an empty log.
  ASSERT_NE(std::getenv("ORVANE_DEBUG"), nullptr);
  // Long, unusual values, because something as short as pw could turn up in a log line by chance.
  const std::string username = "u-7f3k-trader";
  const std::string password = "s3cret-Pa55word!";
  StderrCapture err;
  ASSERT_TRUE(save_credentials(kernel_, username, password).ok());
  ASSERT_TRUE(load_credentials(login()).ok());  // moved across
  {
    // The load above emptied the kernel keyring, so the login is put back to give the next load
    // something to move.
    ASSERT_TRUE(save_credentials(kernel_, username, password).ok());
    ASSERT_TRUE(daemon_->lock_login().ok());
    const LoginStore locked(std::make_shared<SecretServiceStore>(5s), kernel_);
    ASSERT_TRUE(load_credentials(locked).ok());  // the move fails and says so
    (void)save_credentials(locked, username, password);
  }
  {
    // With no bus address the choice of store takes its other path. The result is dropped, as only
    // what it logs matters.
    ScopedBusAddress none(std::nullopt);
    (void)LoginStore::for_this_session(kernel_);
  }
  // The collection is still locked from above; the new daemon has it unlocked, so the last choice
  // is made with a service that answers.
  ASSERT_TRUE(daemon_->restart().ok());
  (void)LoginStore::for_this_session(kernel_);
  const std::string log = err.finish();
  // Checked first to show that the capture worked and lines were logged; only then does the
  // absence of the username and password mean anything.
  EXPECT_NE(log.find("[keyring]"), std::string::npos) << "the paths above log in debug mode";
  EXPECT_EQ(log.find(password), std::string::npos) << log;
  EXPECT_EQ(log.find(username), std::string::npos) << log;
}

}  // namespace
}  // namespace orvane

// The binary has its own main so that the variable is set before any test runs; the last argument
// of setenv replaces a value inherited from the shell.
int main(int argc, char** argv) {
  // Read once per process by the first debug line.
  ::setenv("ORVANE_DEBUG", "1", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
