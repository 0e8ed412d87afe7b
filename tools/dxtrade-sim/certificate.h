// The simulator's TLS identity: a small private CA and a server certificate
// it signs for 127.0.0.1 and localhost, written as PEM so that a client can
// trust the CA through SSL_CERT_FILE, like any other root.
#pragma once

#include <string>

#include "core/base/error.h"

namespace dxsim {

struct CertificateFiles {
  std::string ca_path;      // ca.pem: the CA certificate to trust
  std::string cert_path;    // server.pem: server certificate followed by the CA
  std::string key_path;     // server.key: the server's private key (mode 0600)
};

// Reuses ca.pem, server.pem and server.key in `dir` when all three exist,
// otherwise generates fresh ones there (EC P-256, SHA-256, valid from a day
// ago for two years). Fails with an Io error when a file cannot be written
// or OpenSSL refuses a step. Any thread; touches only `dir`.
orvane::Result<CertificateFiles> ensure_certificate(const std::string& dir);

}  // namespace dxsim
