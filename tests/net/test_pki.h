// Certificates made for one test run: a private CA and a server certificate
// it signs, written as PEM files into a fresh temporary directory.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace orvane::net::testing {

struct KeyAndCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

class TestPki {
 public:
  // A CA named `ca_name` and a server certificate for `subject_alt_names`
  // ("DNS:localhost", "IP:127.0.0.1", ...).
  TestPki(const std::string& ca_name, const std::vector<std::string>& subject_alt_names);
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& ca_file() const { return ca_file_; }  // PEM of the CA: a trust-roots file
  const KeyAndCert& server() const { return server_; }

 private:
  std::string dir_;
  std::string ca_file_;
  KeyAndCert ca_;
  KeyAndCert server_;
};

// Sets SSL_CERT_FILE for its lifetime and restores the earlier value after.
class ScopedCertFile {
 public:
  explicit ScopedCertFile(const std::string& file);
  ~ScopedCertFile();

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace orvane::net::testing
