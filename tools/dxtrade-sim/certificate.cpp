/*
 * Creates a throwaway CA and a server certificate signed by it, or returns the paths of files
 * already present. ensure_certificate makes both keys, has make_cert build the CA first and then
 * the server certificate from it, and writes the results through write_pem. OpenSSL objects are
 * held in owning pointers, so an early error return frees them.
 */
#include "tools/dxtrade-sim/certificate.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace dxsim {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// The pointer is null when key generation fails, so the caller has to test it before use.
Key make_key() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

// The context names both subject and issuer because "hash" is computed from the subject's key and
// "keyid" is read from the issuer's extensions. X509_add_ext stores a copy, so the extension made
// here is freed whether or not adding it worked.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Builds a certificate for `key` named `common_name`, signed by
// `issuer_key` (and `issuer`; null = self-signed).
Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
               bool is_ca) {
  Cert cert(X509_new(), &X509_free);
  if (!cert) return cert;
  // The version field counts from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the number within 127 bits.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 730L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("orvane dxtrade-sim"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // A self-signed certificate is its own signer, so its subject name must be filled in before it
  // is copied as the issuer name.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = true;
  if (is_ca) {
    // The key identifier hashes the public key, so this has to follow X509_set_pubkey. The server
    // certificate's authority identifier is later taken from this one.
    ok = add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    ok = add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
         add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         add_extension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
         add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers all fields and extensions; a later change
  // would invalidate it. Failure leaves a null certificate for the caller to test.
  if (!ok || X509_sign(cert.get(), issuer_key, EVP_sha256()) <= 0) cert.reset();
  return cert;
}

// The mode is set before the writer puts in the content. The result of fclose counts too, since
// buffered bytes may only fail to reach the disk at that point.
bool write_pem(const std::string& path, const std::function<bool(FILE*)>& write, mode_t mode) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  ::chmod(path.c_str(), mode);
  bool ok = write(f);
  return std::fclose(f) == 0 && ok;
}

}  // namespace

orvane::Result<CertificateFiles> ensure_certificate(const std::string& dir) {
  namespace fs = std::filesystem;
  CertificateFiles files{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
  std::error_code ec;
  // Existence alone decides on reuse. Removing one of the three makes the next call replace them
  // all, with a new CA that clients must then trust.
  if (fs::exists(files.ca_path, ec) && fs::exists(files.cert_path, ec) &&
      fs::exists(files.key_path, ec)) {
    return files;
  }
  fs::create_directories(dir, ec);
  // A directory that already exists is no error here; ec is set only when it could not be made.
  if (ec) return orvane::Error::io("cannot create certificate directory " + dir + ": " + ec.message());

  Key ca_key = make_key();
  Key server_key = make_key();
  if (!ca_key || !server_key) return orvane::Error::io("cannot generate an EC key");
  Cert ca = make_cert(ca_key.get(), "dxtrade-sim local CA", nullptr, ca_key.get(), true);
  if (!ca) return orvane::Error::io("cannot sign the CA certificate");
  Cert server = make_cert(server_key.get(), "localhost", ca.get(), ca_key.get(), false);
  if (!server) return orvane::Error::io("cannot sign the server certificate");

  bool ok = write_pem(files.ca_path, [&](FILE* f) { return PEM_write_X509(f, ca.get()) == 1; }, 0644) &&
            write_pem(files.cert_path,
                      [&](FILE* f) {
                        // The server certificate has to come first in a chain file, followed by
                        // its issuer.
                        return PEM_write_X509(f, server.get()) == 1 && PEM_write_X509(f, ca.get()) == 1;
                      },
                      0644) &&
            write_pem(files.key_path,
                      [&](FILE* f) {
                        // No cipher is given, so the key is stored without a passphrase and can be
                        // loaded without a prompt.
                        return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr,
                                                    nullptr) == 1;
                      },
                      0600);
  if (!ok) return orvane::Error::io("cannot write the certificate files to " + dir);
  return files;
}

}  // namespace dxsim
