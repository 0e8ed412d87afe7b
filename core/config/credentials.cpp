/*
 * Stores, finds and removes named secrets, and builds the login's load and save on top of them. A
 * request goes from load_credentials or save_credentials through a SecretEntry to a SecretStore,
 * normally the LoginStore that system_secret_store builds once per process. LoginStore asks the
 * desktop store first, when it has one, and uses KeyringStore as fallback and as the source of
 * entries to move over. Errors travel upwards as text, and a missing entry is recognised by its
 * exact text, so that check has to come before a caller adds its own prefix.
 */
#include "core/config/credentials.h"

#include <keyutils.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/config/secret_service.h"

namespace orvane {
namespace {

// The key type takes part in the match, so search and add_key must use the same one; with
// different types a stored entry would never be found.
constexpr const char* kKeyType = "user";

// Both parts go into one string because a kernel key has a single description: "orvane" and
// "username" give "orvane:username", 6 + 1 + 8 = 15 characters reserved. Changing this format
// would orphan the entries already stored.
std::string key_description(std::string_view service, std::string_view entry) {
  std::string d;
  d.reserve(service.size() + 1 + entry.size());
  d.append(service).append(":").append(entry);
  return d;
}

std::string errno_text(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

// Expired and revoked keys count as absent because their payload can no longer be read. Reads can
// then fall back to another keyring, and removal can treat them as already gone.
bool is_missing(int err) { return err == ENOKEY || err == EKEYEXPIRED || err == EKEYREVOKED; }

// The key's id, 0 when the keyring holds no such key, or the errno.
struct SearchResult {
  // Real key serials are positive, which leaves 0 free to mean "not found". Callers test err
  // first, since id is 0 in both the missing and the failed case.
  key_serial_t id = 0;
  int err = 0;
};

// The final 0 names no destination keyring, so a search does not link the key it finds anywhere.
// errno is copied at once, before another call can change it.
SearchResult search(key_serial_t keyring, const std::string& description) {
  const long id = keyctl_search(keyring, kKeyType, description.c_str(), 0);
  if (id >= 0) return {static_cast<key_serial_t>(id), 0};
  const int err = errno;
  return {0, is_missing(err) ? 0 : err};
}

// Turns a serial from search into the secret. keyctl_read_alloc allocates the buffer, which this
// function must free; on failure there is no buffer to release.
Result<std::string> read_key(key_serial_t id) {
  void* raw = nullptr;
  const long len = keyctl_read_alloc(id, &raw);
  if (len < 0) {
    const int err = errno;
    // The key can expire or be invalidated between the search and this read, so that case gets the
    // same answer as an entry that was never there.
    if (is_missing(err)) return Error::configuration(std::string(kNoEntryDescription));
    return Error::configuration(errno_text("Keyring read failed", err));
  }
  // Built from the length rather than up to a terminator, so a payload with a zero byte inside is
  // not cut short.
  std::string secret(static_cast<const char*>(raw), static_cast<size_t>(len));
  // The buffer held a secret; do not leave it behind in freed memory.
  explicit_bzero(raw, static_cast<size_t>(len));
  std::free(raw);
  if (!is_valid_utf8(secret)) {
    explicit_bzero(secret.data(), secret.size());
    return Error::configuration("Stored secret is not valid UTF-8 text");
  }
  return secret;
}

// Invalidates every key with `description` that a search of `keyring` finds.
// The bound only guards against a keyring that keeps answering the same key.
Status invalidate_all(key_serial_t keyring, const std::string& description) {
  // One search returns one key, while linked keyrings may hold several with the same description.
  // Success therefore takes a search that comes back empty: two matching keys need three rounds,
  // two that invalidate and a third that finds nothing.
  for (int i = 0; i < 64; ++i) {
    const SearchResult found = search(keyring, description);
    if (found.err != 0) return Error::configuration(errno_text("Keyring search failed", found.err));
    if (found.id == 0) return {};
    // A key that vanished since the search is what the caller wanted, so the loop goes on; other
    // errors end it.
    if (keyctl_invalidate(found.id) < 0 && !is_missing(errno)) {
      return Error::configuration(errno_text("Keyring removal failed", errno));
    }
  }
  return Error::configuration("Keyring removal failed: the key stays findable");
}

}  // namespace

// Compares the whole text, so an error that already carries a prefix such as "Failed to load..."
// no longer counts as missing.
bool is_missing_entry(const Error& error) { return error.text() == kNoEntryDescription; }

std::optional<int32_t> system_persistent_keyring() {
  // The -1 stands for the calling user. The kernel also restarts the persistent keyring's expiry
  // timer on each such call, so regular use keeps it alive.
  const long id = keyctl_get_persistent(-1, KEY_SPEC_SESSION_KEYRING);
  if (id < 0) return std::nullopt;
  return static_cast<int32_t>(id);
}

KeyringStore::KeyringStore(PersistentKeyringLookup persistent) : persistent_(std::move(persistent)) {}

Result<std::string> KeyringStore::read(std::string_view service, std::string_view entry) const {
  const std::string description = key_description(service, entry);
  // Only a clean miss here leads on to the persistent keyring. A real search error is kept and
  // reported below, not hidden by a second lookup.
  SearchResult found = search(KEY_SPEC_SESSION_KEYRING, description);
  if (found.id == 0 && found.err == 0 && persistent_) {
    // A new login session starts with an empty session keyring; the entry
    // saved in an earlier one lives on in the persistent keyring.
    if (const auto keyring = persistent_()) found = search(*keyring, description);
  }
  if (found.err != 0) return Error::configuration(errno_text("Keyring search failed", found.err));
  if (found.id == 0) return Error::configuration(std::string(kNoEntryDescription));
  return read_key(found.id);
}

Status KeyringStore::write(std::string_view service, std::string_view entry,
                           std::string_view secret) const {
  if (secret.empty()) return Error::configuration("Refusing to store an empty secret");
  const std::string description = key_description(service, entry);
  // add_key replaces the payload of a key with the same type and
  // description in the keyring, so an entry never holds two values.
  const key_serial_t id =
      add_key(kKeyType, description.c_str(), secret.data(), secret.size(), KEY_SPEC_SESSION_KEYRING);
  if (id < 0) return Error::configuration(errno_text("Keyring write failed", errno));
  // An empty std::function throws when called, so a store built without a lookup has to stop here;
  // the session keyring already holds the secret.
  if (!persistent_) return {};
  if (const auto keyring = persistent_()) {
    // Linking displaces an older key of the same description there. A failed
    // link only costs persistence beyond this session, so the save stands.
    if (keyctl_link(id, *keyring) < 0 && log::debug_enabled()) {
      log::line("[keyring] could not link " + description +
                " into the persistent keyring: " + std::strerror(errno));
    }
  } else if (log::debug_enabled()) {
    log::line("[keyring] no persistent keyring; " + description + " lives in the session keyring only");
  }
  return {};
}

// Invalidation destroys the key itself, not just one link to it, so a key reachable from both
// keyrings is gone after the first pass. The second pass catches keys that only the persistent
// keyring still holds from an earlier session.
Status KeyringStore::remove(std::string_view service, std::string_view entry) const {
  const std::string description = key_description(service, entry);
  if (Status s = invalidate_all(KEY_SPEC_SESSION_KEYRING, description); !s) return s;
  if (!persistent_) return {};
  if (const auto keyring = persistent_()) return invalidate_all(*keyring, description);
  return {};
}

LoginStore::LoginStore(std::shared_ptr<const SecretStore> desktop, KeyringStore kernel)
    : desktop_(std::move(desktop)), kernel_(std::move(kernel)) {}

LoginStore LoginStore::for_this_session(KeyringStore kernel) {
  std::shared_ptr<const SecretStore> desktop;
  if (secret_service_answers()) desktop = std::make_shared<SecretServiceStore>();
  return LoginStore(std::move(desktop), std::move(kernel));
}

Result<std::string> LoginStore::read(std::string_view service, std::string_view entry) const {
  if (!desktop_) return kernel_.read(service, entry);
  Result<std::string> found = desktop_->read(service, entry);
  // Only a missing entry falls through to the kernel keyring. A timeout or a dismissed prompt is
  // returned as it is, so an older kernel copy cannot pass for the current login.
  if (found || !is_missing_entry(found.error())) return found;
  Result<std::string> old = kernel_.read(service, entry);
  // When both stores lack the entry, this passes on the kernel store's missing-entry error
  // unchanged, which load_credentials needs to recognise the case.
  if (!old) return old;
  const std::string description = key_description(service, entry);
  // The copy comes before the removal, so a failure at either step leaves the value in at least
  // one store.
  if (Status moved = desktop_->write(service, entry, *old); !moved) {
    // The kernel keyring keeps it; the next read tries again.
    log::debug_lazy([&] { return "[keyring] " + description + " stays in the kernel keyring: " + moved.error().text(); });
    return old;
  }
  if (Status removed = kernel_.remove(service, entry); !removed) {
    log::debug_lazy([&] { return "[keyring] " + description + " copied to the Secret Service, kernel copy kept: " +
                                 removed.error().text(); });
  } else {
    log::debug_line("[keyring] " + description + " moved from the kernel keyring to the Secret Service");
  }
  return old;
}

Status LoginStore::write(std::string_view service, std::string_view entry, std::string_view secret) const {
  if (!desktop_) return kernel_.write(service, entry, secret);
  // A failed desktop write returns before the kernel copy is touched. Once it succeeds the new
  // secret is stored, so trouble with the cleanup below is only logged.
  if (Status s = desktop_->write(service, entry, secret); !s) return s;
  // A copy left behind would come back as the login in a bare session.
  if (Status removed = kernel_.remove(service, entry); !removed) {
    log::debug_lazy([&] {
      return "[keyring] stale " + key_description(service, entry) + " kept in the kernel keyring: " +
             removed.error().text();
    });
  }
  return {};
}

namespace {

// Set by the demo when it cannot give the program a user namespace of its
// own: the persistent keyring is then the user's real one, and linking the
// demo login into it would replace the user's own entries.
bool session_keyring_only() {
  const char* value = std::getenv("ORVANE_SESSION_KEYRING_ONLY");
  // Any non-empty value switches this on, "0" included.
  return value != nullptr && *value != '\0';
}

}  // namespace

const SecretStore& system_secret_store() {
  // Initialised once, even when threads race for the first call. The environment and the Secret
  // Service probe are therefore consulted a single time, and a service that starts later is not
  // picked up by this process. The first caller may wait for the probe.
  static const LoginStore store = session_keyring_only()
                                      ? LoginStore(nullptr, KeyringStore(PersistentKeyringLookup()))
                                      : LoginStore::for_this_session(KeyringStore(system_persistent_keyring));
  return store;
}

SecretEntry::SecretEntry(const SecretStore& store, std::string service, std::string name)
    : store_(&store), service_(std::move(service)), name_(std::move(name)) {}

Result<std::string> SecretEntry::get_secret() const { return store_->read(service_, name_); }

Status SecretEntry::set_secret(std::string_view secret) const {
  return store_->write(service_, name_, secret);
}

Result<SecretEntry> get_entry(const SecretStore& store, std::string_view name) {
  if (name.empty()) return Error::configuration("Entry name must not be empty");
  return SecretEntry(store, std::string(kCredentialService), std::string(name));
}

namespace {

Result<std::string> load_one(const SecretStore& store, std::string_view name) {
  auto entry = get_entry(store, name);
  if (!entry) return entry.error();
  return entry->get_secret();
}

Status save_one(const SecretStore& store, std::string_view name, std::string_view secret) {
  auto entry = get_entry(store, name);
  if (!entry) return entry.error();
  return entry->set_secret(secret);
}

}  // namespace

Result<Credentials> load_credentials(const SecretStore& store) {
  auto username = load_one(store, kUsernameEntry);
  if (!username) {
    // A missing user name means there is no login at all and gets its own message. A missing
    // password beside a stored user name is reported as a load failure, for which
    // is_no_saved_login answers false.
    if (is_missing_entry(username.error())) return Error::configuration(std::string(kNoSavedLogin));
    return Error::configuration("Failed to load username from keyring: " + username.error().text());
  }
  auto password = load_one(store, kPasswordEntry);
  if (!password) {
    return Error::configuration("Failed to load password from keyring: " + password.error().text());
  }
  return Credentials{std::move(username).value(), std::move(password).value()};
}

Result<Credentials> load_credentials() { return load_credentials(system_secret_store()); }

Status save_credentials(const SecretStore& store, std::string_view username, std::string_view password) {
  if (auto s = save_one(store, kUsernameEntry, username); !s) {
    return Error::configuration("Failed to save username to keyring: " + s.error().text());
  }
  // The store's reason follows the prefix: an empty password gives "Failed to save password to
  // keyring: Refusing to store an empty secret", by which time the user name has been written.
  if (auto s = save_one(store, kPasswordEntry, password); !s) {
    return Error::configuration("Failed to save password to keyring: " + s.error().text());
  }
  return {};
}

Status save_credentials(std::string_view username, std::string_view password) {
  return save_credentials(system_secret_store(), username, password);
}

bool is_no_saved_login(const Error& error) {
  // Matches the unwrapped text only, so callers must pass load_credentials' error on unchanged for
  // this to recognise it.
  return error.kind() == ErrorKind::Configuration && error.text() == kNoSavedLogin;
}

}  // namespace orvane
