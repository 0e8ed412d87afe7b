// A private Secret Service for tests: a D-Bus session bus of this process
// and a real gnome-keyring-daemon on it. HOME and the XDG directories the
// daemon sees are in a temporary directory, the bus starts nothing on
// demand, and DBUS_SESSION_BUS_ADDRESS names the private bus while a daemon
// runs, so the user's own keyring is never reached.
//
// Not thread-safe; one KeyringDaemon at a time in a process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "tests/support/temp_dir.h"

namespace orvane::testing {

// One item of the Secret Service as libsecret lists it.
struct StoredItem {
  std::string label;
  std::string schema;  // the xdg:schema attribute
};

class KeyringDaemon {
 public:
  // Starts the process's private bus (once per process) and a daemon on
  // it, with a new "login" collection unlocked as the default one. Fails
  // with a message that says what is missing, e.g. the gnome-keyring package.
  static Result<std::unique_ptr<KeyringDaemon>> start();
  ~KeyringDaemon();
  KeyringDaemon(const KeyringDaemon&) = delete;
  KeyringDaemon& operator=(const KeyringDaemon&) = delete;

  // Ends the daemon; the bus stays, with nobody owning the service's name.
  Status stop();
  // Ends the daemon and starts a new one on the same files, unlocked with
  // the same password, the way the next login does; libsecret then talks
  // to it afresh, as a newly started program would.
  Status restart();
  // Locks the login collection, as the desktop does on a timeout: writing
  // needs an unlock prompt, which nobody answers here.
  Status lock_login();

  // The items with attributes service={service}, entry={entry}.
  Result<std::vector<StoredItem>> items(const std::string& service, const std::string& entry) const;

 private:
  KeyringDaemon() = default;
  Status spawn();

  TempDir files_;
  pid_t pid_ = -1;
  std::optional<std::string> old_address_;
};

// Points DBUS_SESSION_BUS_ADDRESS at `address` (unsets it for nullopt) for
// the scope.
class ScopedBusAddress {
 public:
  explicit ScopedBusAddress(const std::optional<std::string>& address);
  ~ScopedBusAddress();
  ScopedBusAddress(const ScopedBusAddress&) = delete;
  ScopedBusAddress& operator=(const ScopedBusAddress&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace orvane::testing
