/*
 * Builds throwaway X.509 credentials with OpenSSL and points SSL_CERT_FILE at a chosen trust file.
 * The constructor creates a directory, has make_cert produce a self-signed CA, then a server
 * certificate signed with that CA's key, and writes just the CA certificate to disk. Keys and
 * certificates are raw OpenSSL pointers that live until the TestPki is destroyed, so anything
 * borrowing server() must finish first. The environment guard is separate: it changes process-wide
 * state and puts it back in its destructor.
 */
#include "tests/net/test_pki.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace orvane::net::testing {
namespace {

// The context names issuer and subject so that values such as "hash" can be computed from the
// certificate. X509_add_ext stores a copy, which is why the local extension is freed here.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) throw std::runtime_error("bad extension " + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer means self-signed: the certificate serves as its own issuer and is signed with its
// own key.
KeyAndCert make_cert(const std::string& cn, const KeyAndCert* issuer, const std::vector<std::string>& sans) {
  static long serial = 1;
  KeyAndCert out;
  out.key = EVP_EC_gen("P-256");
  out.cert = X509_new();
  // X.509 numbers versions from zero, so 2 means v3, the version that permits extensions.
  X509_set_version(out.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial++);
  // Starting an hour in the past tolerates small clock differences; the certificate expires a day
  // from now.
  X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(out.cert), 3600L * 24);
  X509_set_pubkey(out.cert, out.key);
  X509_NAME* name = X509_get_subject_name(out.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509* issuer_cert = issuer ? issuer->cert : out.cert;
  // For a CA this copies its own subject, so the CN has to be added first.
  X509_set_issuer_name(out.cert, X509_get_subject_name(issuer_cert));
  if (issuer == nullptr) {
    add_ext(out.cert, issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(out.cert, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The hash is taken over the public key, which must already be set.
    add_ext(out.cert, issuer_cert, NID_subject_key_identifier, "hash");
  } else {
    add_ext(out.cert, issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(out.cert, issuer_cert, NID_key_usage, "critical,digitalSignature");
    add_ext(out.cert, issuer_cert, NID_ext_key_usage, "serverAuth");
    std::string alt;
    for (const auto& san : sans) alt += (alt.empty() ? "" : ",") + san;
    if (!alt.empty()) add_ext(out.cert, issuer_cert, NID_subject_alt_name, alt);
  }
  // The signature covers the fields and extensions above, so signing comes last.
  X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256());
  return out;
}

}  // namespace

TestPki::TestPki(const std::string& ca_name, const std::vector<std::string>& subject_alt_names) {
  char tmpl[] = "/tmp/orvane-net-pki-XXXXXX";
  // mkdtemp replaces the X characters in place, hence a writable array and not a string literal.
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  ca_ = make_cert(ca_name, nullptr, {});
  server_ = make_cert("orvane test server", &ca_, subject_alt_names);
  ca_file_ = dir_ + "/ca.pem";
  FILE* f = std::fopen(ca_file_.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot write " + ca_file_);
  PEM_write_X509(f, ca_.cert);
  std::fclose(f);
}

TestPki::~TestPki() {
  for (KeyAndCert* kc : {&ca_, &server_}) {
    X509_free(kc->cert);
    EVP_PKEY_free(kc->key);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

ScopedCertFile::ScopedCertFile(const std::string& file) {
  if (const char* v = std::getenv("SSL_CERT_FILE")) {
    had_ = true;
    // Copied into a string because the setenv below may invalidate the pointer from getenv.
    old_ = v;
  }
  setenv("SSL_CERT_FILE", file.c_str(), 1);
}

ScopedCertFile::~ScopedCertFile() {
  // A variable that was unset is removed again, not left behind as an empty string.
  if (had_) {
    setenv("SSL_CERT_FILE", old_.c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
}

}  // namespace orvane::net::testing
