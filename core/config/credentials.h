// The dxTrade user name and password in the operating system's secret store.
//
// Two entries of the service "orvane", "username" and "password", each
// holding one text secret. The program keeps them in the desktop's Secret
// Service (core/config/secret_service.h) whenever one answers on the session bus,
// so they survive a reboot; in a bare session (no session bus, or nothing
// answering there) they live in the kernel key-retention service.
// An entry found only in the kernel keyring while a Secret Service
// answers moves across on its first read. Stores sit behind SecretStore so
// that tests (ours and the shell's) can run against private ones.
//
// Every call here is a plain blocking call, safe from any thread. Secrets
// never reach the diagnostic log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace orvane {

inline constexpr std::string_view kCredentialService = "orvane";
inline constexpr std::string_view kUsernameEntry = "username";
inline constexpr std::string_view kPasswordEntry = "password";

// The store's description of an entry that holds nothing.
inline constexpr std::string_view kNoEntryDescription = "No matching entry found in secure storage";

// What load_credentials answers when no store holds a user name: the text
// the trader sees, naming the way to enter the login again.
inline constexpr std::string_view kNoSavedLogin =
    "No saved login: enter it with Escape (the system keyring no longer holds it)";

// A keeper of named secrets. Failures come back as an Error whose text() is
// the store's own description (kNoEntryDescription for a missing entry);
// callers wrap that text into their own messages. Implementations must be
// safe to call from several threads at once.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret of (service, entry). A secret that is not valid UTF-8 is a
  // failure too.
  virtual Result<std::string> read(std::string_view service, std::string_view entry) const = 0;
  // Creates or overwrites the secret. An empty secret is refused.
  virtual Status write(std::string_view service, std::string_view entry,
                       std::string_view secret) const = 0;
};

// True when `error` is a store's answer for an entry that holds nothing.
bool is_missing_entry(const Error& error);

// Finds the user's persistent keyring (the one that outlives the login
// session), or nothing when the kernel offers none. This is the seam tests
// replace: the real one is per user and survives the test.
using PersistentKeyringLookup = std::function<std::optional<int32_t>()>;

// The kernel's persistent keyring of the calling user, linked into the
// session keyring as a side effect (that is how the kernel hands it out);
// nothing when the kernel was built without persistent keyrings.
std::optional<int32_t> system_persistent_keyring();

// The kernel key-retention service. Each entry is a "user" key described
// "{service}:{entry}" in the caller's session keyring, also linked into the
// persistent keyring when the lookup finds one, so that it survives the end
// of the login session. Reading looks in the session keyring (and what is
// linked into it) first, then in the persistent keyring.
// Thread-safe as long as the lookup is; it holds no other state.
class KeyringStore final : public SecretStore {
 public:
  explicit KeyringStore(PersistentKeyringLookup persistent = system_persistent_keyring);

  Result<std::string> read(std::string_view service, std::string_view entry) const override;
  Status write(std::string_view service, std::string_view entry,
               std::string_view secret) const override;
  // Invalidates every key of the entry that a read could find (session and
  // persistent keyring); an entry that holds nothing is not a failure.
  Status remove(std::string_view service, std::string_view entry) const;

 private:
  PersistentKeyringLookup persistent_;
};

// The login's store for one session: the Secret Service `desktop` in front
// of the kernel keyring, or the kernel keyring alone when `desktop` is null.
// With a desktop store, a read that it answers with kNoEntryDescription
// falls back to the kernel keyring, and a value found there is written to
// the desktop store and, only once that succeeded, removed from the kernel
// keyring (a failed move still answers the value). A write goes to the
// desktop store and then removes the kernel keyring's stale copy. Any other
// failure of the desktop store is answered as it is.
// Thread-safe as long as both stores are; immutable after construction.
class LoginStore final : public SecretStore {
 public:
  LoginStore(std::shared_ptr<const SecretStore> desktop, KeyringStore kernel);

  // A SecretServiceStore in front of `kernel` when secret_service_answers()
  // (waiting at most kSecretServiceProbeTimeout), else `kernel` alone.
  static LoginStore for_this_session(KeyringStore kernel);

  bool uses_desktop_store() const { return desktop_ != nullptr; }

  Result<std::string> read(std::string_view service, std::string_view entry) const override;
  Status write(std::string_view service, std::string_view entry,
               std::string_view secret) const override;

 private:
  std::shared_ptr<const SecretStore> desktop_;
  KeyringStore kernel_;
};

// The store the program uses, chosen on the first call: LoginStore::
// for_this_session over a KeyringStore with the system's persistent
// keyring. When ORVANE_SESSION_KEYRING_ONLY is set to a non-empty value
// (the demo's sandbox) it is the kernel session keyring alone: no Secret
// Service and no persistent keyring, so nothing of the user's own changes.
// Immutable; lives for the whole process.
const SecretStore& system_secret_store();

// A handle on one entry of the service "orvane". Creating it does not touch
// the stored value. The store must outlive the handle.
class SecretEntry {
 public:
  SecretEntry(const SecretStore& store, std::string service, std::string name);

  Result<std::string> get_secret() const;
  Status set_secret(std::string_view secret) const;
  const std::string& name() const { return name_; }

 private:
  const SecretStore* store_;
  std::string service_;
  std::string name_;
};

// The entry `name` of the service "orvane"; fails only for an empty name.
Result<SecretEntry> get_entry(const SecretStore& store, std::string_view name);

struct Credentials {
  std::string username;
  std::string password;
};

// Both secrets, or a Configuration error: kNoSavedLogin when the store
// holds no user name, "Failed to load username from keyring: {store error}"
// when reading it failed otherwise (the password is then not read in either
// case), or "Failed to load password from keyring: {store error}".
Result<Credentials> load_credentials(const SecretStore& store);
Result<Credentials> load_credentials();

// Stores both secrets, user name first. Configuration errors: "Failed to
// save username to keyring: {store error}" (nothing written) or "Failed to
// save password to keyring: {store error}" (the user name stays stored).
// Both values must be non-empty; the store refuses an empty secret.
Status save_credentials(const SecretStore& store, std::string_view username,
                        std::string_view password);
Status save_credentials(std::string_view username, std::string_view password);

// True when `error` is load_credentials' kNoSavedLogin answer.
bool is_no_saved_login(const Error& error);

}  // namespace orvane
