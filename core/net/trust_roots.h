// Where the TLS trust roots of both clients (HTTP and WebSocket) come from,
// so HTTPS and WSS always trust the same certificates.
#pragma once

#include <optional>
#include <string>

namespace orvane::net {

// The file named by the SSL_CERT_FILE environment variable (the variable
// OpenSSL itself honours) when it is set and not empty; std::nullopt means
// "the system's public roots". Reads the environment at each call; any thread.
std::optional<std::string> custom_trust_roots_file();

}  // namespace orvane::net
