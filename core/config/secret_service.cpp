/*
 * Talks to the desktop's Secret Service through libsecret's blocking calls and puts a time limit
 * on each operation. Each operation creates a CancelAfter, hands its cancellable to the library
 * and, on failure, asks it whether the deadline was the cause. The probe instead opens its own bus
 * connection and pings the service, which decides whether a SecretServiceStore gets used at all.
 * Store operations share one schema and find an item by its service and entry attributes, so read,
 * write and remove must pass the same pair.
 */
#include "core/config/secret_service.h"

#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <semaphore>
#include <string>
#include <thread>

#include "core/base/log.h"
#include "core/base/utf8.h"

namespace orvane {
namespace {

// Built once and kept for the life of the process, so the returned pointer stays valid. The zeroed
// attribute slot after "entry" ends the list, and the name pointer is usable as a C string because
// the constant views a literal.
const SecretSchema* login_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};  // the reserved members stay zero
    s.name = kSecretServiceSchema.data();
    // With no flags set, lookups match the schema name as well as the attributes, so renaming the
    // schema would hide the items already stored.
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Cancels its GCancellable once `timeout` has passed, unless it is
// destroyed first. libsecret's blocking calls give up when their
// cancellable fires, so a prompt nobody answers or a bus that never replies
// holds the caller for `timeout` at most.
class CancelAfter {
 public:
  explicit CancelAfter(std::chrono::milliseconds timeout)
      : cancellable_(g_cancellable_new()), timer_([this, timeout] { wait(timeout); }) {}
  // The order matters: the release wakes the timer thread, the join waits until it has stopped
  // using the members, and only then may the cancellable be dropped. A finished call thus does not
  // sit out the rest of its timeout.
  ~CancelAfter() {
    finished_.release();
    timer_.join();
    g_object_unref(cancellable_);
  }
  CancelAfter(const CancelAfter&) = delete;
  CancelAfter& operator=(const CancelAfter&) = delete;

  GCancellable* get() const { return cancellable_; }
  bool fired() const { return g_cancellable_is_cancelled(cancellable_) != FALSE; }

 private:
  void wait(std::chrono::milliseconds timeout) {
    // A fixed point on the steady clock, so early wake-ups do not extend the wait and changes to
    // the wall clock do not affect it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A timed acquire may give up early; only the deadline cancels.
    while (!finished_.try_acquire_until(deadline)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        g_cancellable_cancel(cancellable_);
        return;
      }
    }
  }

  GCancellable* const cancellable_;  // constant after construction
  std::binary_semaphore finished_{0};
  std::thread timer_;  // last: it uses the members above
};

// Whole seconds are shortened and anything else stays in milliseconds: 30000 gives "30 s", 1500
// gives "1500 ms".
std::string seconds_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

// The failure of one call: the deadline's own words when it fired, else
// libsecret's. Frees `error`.
Error failure(const char* what, GError* error, const CancelAfter& deadline, std::chrono::milliseconds timeout) {
  std::string text;
  // Checked before the error text because a cancelled call also sets an error, whose wording would
  // speak of cancellation and not of the time limit.
  if (deadline.fired()) {
    text = std::string(what) + ": the Secret Service did not answer within " + seconds_text(timeout);
  } else {
    text = std::string(what) + ": " + (error != nullptr ? error->message : "unknown error");
  }
  if (error != nullptr) g_error_free(error);
  return Error::configuration(std::move(text));
}

// Leaves `error` alone, unlike failure(), because it runs only inside lazily built log lines; the
// caller frees the error whether or not logging is on.
std::string probe_failure(const GError* error, const CancelAfter& deadline, std::chrono::milliseconds timeout) {
  if (deadline.fired()) return "no answer within " + seconds_text(timeout);
  return error != nullptr ? error->message : "unknown error";
}

}  // namespace

bool secret_service_answers(std::chrono::milliseconds timeout) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    log::debug_line("[keyring] no session bus; the login lives in the kernel keyring");
    return false;
  }
  // One deadline covers connecting and pinging together: with 2000 ms, a connection that takes
  // 1500 ms leaves about 500 ms for the answer.
  CancelAfter deadline(timeout);
  GError* error = nullptr;
  // A connection of its own rather than the process's shared one: the check
  // asks the bus the environment names now, and leaves nothing behind.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, deadline.get(), &error);
  if (bus == nullptr) {
    log::debug_lazy([&] {
      return "[keyring] session bus unreachable (" + probe_failure(error, deadline, timeout) +
             "); the login lives in the kernel keyring";
    });
    if (error != nullptr) g_error_free(error);
    return false;
  }
  // Any owner of the well-known name is a Secret Service; the bus may start
  // one on demand, which the ping waits for.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer", "Ping", nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout.count()), deadline.get(), &error);
  (void)g_dbus_connection_close_sync(bus, deadline.get(), nullptr);
  g_object_unref(bus);
  // The close above was given no error slot, so `error` still describes the ping. An error reply
  // from the bus, such as an unknown service name, also arrives here as a null reply.
  if (reply == nullptr) {
    log::debug_lazy([&] {
      return "[keyring] no Secret Service answers (" + probe_failure(error, deadline, timeout) +
             "); the login lives in the kernel keyring";
    });
    if (error != nullptr) g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  log::debug_line("[keyring] the login lives in the Secret Service");
  return true;
}

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

Result<std::string> SecretServiceStore::read(std::string_view service, std::string_view entry) const {
  // The library expects zero-terminated strings, which a string_view does not promise, hence the
  // copies.
  const std::string service_text(service);
  const std::string entry_text(entry);
  CancelAfter deadline(timeout_);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(login_schema(), deadline.get(), &error, "service",
                                                          service_text.c_str(), "entry", entry_text.c_str(),
                                                          nullptr);
  // The error must be tested first, since a null value comes back both from a failure and from a
  // search that matched nothing. The deadline is consulted only after an error, so firing just
  // after a successful lookup does no harm.
  if (error != nullptr) return failure("Secret Service read failed", error, deadline, timeout_);
  if (value == nullptr) return Error::configuration(std::string(kNoEntryDescription));
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes, length);
  secret_value_unref(value);  // libsecret wipes its copy
  if (!is_valid_utf8(secret)) {
    // The rejected bytes may still be a real secret, so this copy is wiped before the string
    // releases its memory.
    explicit_bzero(secret.data(), secret.size());
    return Error::configuration("Stored secret is not valid UTF-8 text");
  }
  return secret;
}

Status SecretServiceStore::write(std::string_view service, std::string_view entry,
                                 std::string_view secret) const {
  if (secret.empty()) return Error::configuration("Refusing to store an empty secret");
  const std::string service_text(service);
  const std::string entry_text(entry);
  const std::string label = service_text + " dxTrade " + entry_text;
  // Takes an explicit length because the view need not be zero-terminated, and holds its own copy
  // of the secret. It is released right after the store call, before the result is examined, so
  // both outcomes free it.
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  CancelAfter deadline(timeout_);
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      login_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, deadline.get(), &error, "service",
      service_text.c_str(), "entry", entry_text.c_str(), nullptr);
  secret_value_unref(value);
  if (!stored) return failure("Secret Service write failed", error, deadline, timeout_);
  return {};
}

Status SecretServiceStore::remove(std::string_view service, std::string_view entry) const {
  const std::string service_text(service);
  const std::string entry_text(entry);
  CancelAfter deadline(timeout_);
  GError* error = nullptr;
  (void)secret_password_clear_sync(login_schema(), deadline.get(), &error, "service", service_text.c_str(),
                                   "entry", entry_text.c_str(), nullptr);
  // The call's boolean result is also false when nothing matched, so only `error` tells a failure
  // from an entry that was already absent.
  if (error != nullptr) return failure("Secret Service removal failed", error, deadline, timeout_);
  return {};
}

}  // namespace orvane
