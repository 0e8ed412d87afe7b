// The dxTrade user name and password in the operating system's secret store.
//
// Two entries of the service "orvane", "username" and "password", each
// holding one text secret. Entries are created or overwritten, never
// deleted. The store sits behind SecretStore so that tests (ours and the
// shell's) can run against a private keyring; the program itself uses the
// kernel key-retention service through KeyringStore.
//
// Every call here is a plain blocking call, safe from any thread. Secrets
// never reach the diagnostic log.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace orvane {

inline constexpr std::string_view kCredentialService = "orvane";
inline constexpr std::string_view kUsernameEntry = "username";
inline constexpr std::string_view kPasswordEntry = "password";

// The store's description of an entry that holds nothing.
inline constexpr std::string_view kNoEntryDescription = "No matching entry found in secure storage";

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

 private:
  PersistentKeyringLookup persistent_;
};

// The store the program uses: a KeyringStore with the system's persistent
// keyring, or without it when ORVANE_SESSION_KEYRING_ONLY is set to a
// non-empty value (the demo's sandbox). Immutable; lives for the whole
// process.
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

// Both secrets, or a Configuration error: "Failed to load username from
// keyring: {store error}" (the password is then not read) or "Failed to load
// password from keyring: {store error}".
Result<Credentials> load_credentials(const SecretStore& store);
Result<Credentials> load_credentials();

// Stores both secrets, user name first. Configuration errors: "Failed to
// save username to keyring: {store error}" (nothing written) or "Failed to
// save password to keyring: {store error}" (the user name stays stored).
// Both values must be non-empty; the store refuses an empty secret.
Status save_credentials(const SecretStore& store, std::string_view username,
                        std::string_view password);
Status save_credentials(std::string_view username, std::string_view password);

}  // namespace orvane
