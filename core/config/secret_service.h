// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret:
// a SecretStore whose entries outlive a reboot, unlike the kernel keyring.
//
// Each entry is one item of the schema "org.orvane.Login" with the
// attributes service="{service}" and entry="{entry}", labelled
// "{service} dxTrade {entry}", in the default collection. Every call blocks
// for at most kSecretServiceCallTimeout (an unlock prompt the desktop shows
// counts against it); secrets never reach the diagnostic log.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/config/credentials.h"

namespace orvane {

// The schema name the items carry as their xdg:schema attribute.
inline constexpr std::string_view kSecretServiceSchema = "org.orvane.Login";

// How long the check for a Secret Service may wait for the session bus and
// the service's answer. A bus that says nothing within it counts as no
// Secret Service, so start-up is never held longer.
inline constexpr std::chrono::milliseconds kSecretServiceProbeTimeout{2000};

// How long one read, write or removal may take, an unlock prompt included;
// past it the call is cancelled (the prompt dismissed) and fails.
inline constexpr std::chrono::milliseconds kSecretServiceCallTimeout{30000};

// True when DBUS_SESSION_BUS_ADDRESS names a session bus and a Secret
// Service answers there within `timeout` (the bus may start one on demand).
// False at once when the variable is unset or empty: the bus is never
// launched for us. Any thread.
bool secret_service_answers(std::chrono::milliseconds timeout = kSecretServiceProbeTimeout);

// Safe to call from several threads at once; it holds no state of its own
// (libsecret keeps one connection to the service for the process).
class SecretServiceStore final : public SecretStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds timeout = kSecretServiceCallTimeout);

  // kNoEntryDescription when no item matches; otherwise failures carry
  // libsecret's text, or say that the service did not answer in time.
  Result<std::string> read(std::string_view service, std::string_view entry) const override;
  // Creates or replaces the item, so an entry never holds two.
  Status write(std::string_view service, std::string_view entry,
               std::string_view secret) const override;
  // Deletes the item; an entry that holds nothing is not a failure.
  Status remove(std::string_view service, std::string_view entry) const;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace orvane
