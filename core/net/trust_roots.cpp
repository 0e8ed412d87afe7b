/*
 * Reads the environment to choose between a custom trust roots file and the system's roots.
 */
#include "core/net/trust_roots.h"

#include <cstdlib>

namespace orvane::net {

std::optional<std::string> custom_trust_roots_file() {
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file == nullptr || *file == '\0') return std::nullopt;
  return std::string(file);
}

}  // namespace orvane::net
