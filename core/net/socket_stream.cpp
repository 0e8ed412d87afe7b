/*
 * Carries bytes over a TCP connection, either directly or through an OpenSSL session that reads
 * and writes the same socket through a custom BIO. Opening connects first and then, if asked, runs
 * the handshake; from then on the presence of the SSL object decides which path each read and
 * write takes. On the TLS path the socket never blocks inside OpenSSL: a call that cannot go on
 * says which readiness it wants, the code polls for it and repeats the call. One mutex guards the
 * SSL object for the length of a single call, and another keeps a whole write together.
 */
#include "core/net/socket_stream.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "core/base/mutex.h"
#include "core/net/tcp_socket.h"
#include "core/net/trust_roots.h"

namespace orvane::net {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

// The TCP layer's errors in this layer's wording: same step, same system text.
Error io_error(const Error& tcp) { return Error::websocket("IO error: " + tcp.text()); }

// Drains OpenSSL's error queue of this thread into one line.
std::string openssl_errors() {
  std::string text;
  // ERR_get_error removes the entry it returns, so the loop ends when the queue is empty and
  // nothing is left to be blamed on a later call.
  while (unsigned long code = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? "unknown TLS failure" : text;
}

std::optional<std::chrono::milliseconds> timeout_of(int seconds) {
  // Zero and negative values both mean no limit, which becomes an absent deadline.
  if (seconds <= 0) return std::nullopt;
  return std::chrono::seconds(seconds);
}

// The BIO under the TLS session sends with MSG_NOSIGNAL: a peer that vanished
// must give an error, not a SIGPIPE that ends the process.
struct BioSocket {
  int fd = -1;
  // Set once recv returns 0. It lets bio_ctrl answer OpenSSL's end-of-file query and lets read_tls
  // tell a closed peer from a socket error.
  bool eof = false;
};

int bio_write(BIO* bio, const char* buf, int len) {
  auto* s = static_cast<BioSocket*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  ssize_t n = ::send(s->fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL);
  // The retry flag is what makes SSL_get_error report a wanted write. Without it a full send
  // buffer or an interrupted call would look like a fatal socket error.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int bio_read(BIO* bio, char* buf, int len) {
  auto* s = static_cast<BioSocket*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  ssize_t n = ::recv(s->fd, buf, static_cast<size_t>(len), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  if (n == 0) s->eof = true;
  return static_cast<int>(n);
}

long bio_ctrl(BIO* bio, int cmd, long, void*) {
  switch (cmd) {
    // Nothing is buffered here, so there is nothing to flush, but success must still be reported
    // because OpenSSL flushes the BIO during the handshake and takes 0 as a failure.
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_EOF: return static_cast<BioSocket*>(BIO_get_data(bio))->eof ? 1 : 0;
    default: return 0;
  }
}

int bio_create(BIO* bio) {
  // OpenSSL refuses to read or write through a BIO that is not marked as initialised. The socket
  // itself is attached later, by start_tls.
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* socket_bio_method() {
  // Built once, on first use, under the thread-safe initialisation of function statics, and then
  // shared by all streams until the process ends.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "orvane socket");
    BIO_meth_set_write(m, bio_write);
    BIO_meth_set_read(m, bio_read);
    BIO_meth_set_ctrl(m, bio_ctrl);
    BIO_meth_set_create(m, bio_create);
    return m;
  }();
  return method;
}

bool is_ip_literal(const std::string& host) {
  in6_addr buf{};
  return inet_pton(AF_INET, host.c_str(), &buf) == 1 || inet_pton(AF_INET6, host.c_str(), &buf) == 1;
}

Result<SSL_CTX*> make_tls_context() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return Error::websocket("TLS error: " + openssl_errors());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // A cut connection shows as end of stream; the WebSocket layer knows whether
  // a message was cut short.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  auto roots = custom_trust_roots_file();
  // A custom file replaces the system roots and is not added to them.
  int ok = roots ? SSL_CTX_load_verify_locations(ctx, roots->c_str(), nullptr) : SSL_CTX_set_default_verify_paths(ctx);
  if (ok != 1) {
    // The error text is taken before the context is freed, so that the cleanup cannot disturb the
    // queue it comes from.
    std::string why = openssl_errors();
    SSL_CTX_free(ctx);
    return Error::websocket("TLS error: cannot load trust roots" + (roots ? " from " + *roots : std::string()) +
                            ": " + why);
  }
  return ctx;
}

}  // namespace

struct SocketStream::Impl {
  explicit Impl(TcpSocket socket) : tcp(std::move(socket)) {}

  TcpSocket tcp;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  // The BIO keeps a pointer to this member, so the Impl must stay at one address while the session
  // lives. The stream holds it through a unique_ptr, and moving that pointer does not move the
  // object.
  BioSocket bio_socket;
  // OpenSSL does not allow two threads to use one SSL object at the same time, yet a reader and a
  // writer share it here. Holding the lock during a poll would let an idle reader block every
  // writer.
  Mutex ssl_mutex;    // one SSL_* call at a time, held only across the call
  Mutex write_mutex;  // one whole write at a time

  ~Impl() {
    // This runs before the members are destroyed, so the descriptor is still open when the close
    // notice is written. SSL_free also frees the BIO.
    if (ssl != nullptr) {
      SSL_shutdown(ssl);  // close notice only; the socket is non-blocking
      SSL_free(ssl);
    }
    if (ctx != nullptr) SSL_CTX_free(ctx);
  }

  Result<bool> wait_ready(short events, TcpSocket::Deadline deadline) const {
    auto ready = tcp.wait_ready(events, deadline);
    if (!ready) return io_error(ready.error());
    return *ready;
  }

  Status start_tls(const std::string& host, int timeout_seconds);
  Result<ReadOutcome> read_tls(std::string& out, int timeout_seconds);
  Status write_tls(std::string_view data);
};

Status SocketStream::Impl::start_tls(const std::string& host, int timeout_seconds) {
  auto made = make_tls_context();
  if (!made) return made.error();
  ctx = *made;
  ssl = SSL_new(ctx);
  BIO* bio = BIO_new(socket_bio_method());
  if (ssl == nullptr || bio == nullptr) {
    // Until SSL_set_bio takes ownership, the BIO has to be freed here. The SSL object and context
    // already belong to Impl, whose destructor releases them.
    if (bio != nullptr) BIO_free(bio);
    return Error::websocket("TLS error: " + openssl_errors());
  }
  bio_socket.fd = tcp.fd();
  BIO_set_data(bio, &bio_socket);
  SSL_set_bio(ssl, bio, bio);
  SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // An IP address is matched against the certificate's address entries, and no SNI is sent because
  // that extension carries only DNS names.
  if (is_ip_literal(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  } else {
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(ssl, host.c_str());
    SSL_set_tlsext_host_name(ssl, host.c_str());
  }
  // Computed once, outside the loop, so all the round trips of the handshake share a single time
  // limit. It does not cover the TCP connect, which has already finished.
  const auto deadline = TcpSocket::deadline_after(timeout_of(timeout_seconds));
  for (;;) {
    ERR_clear_error();
    int rc = SSL_connect(ssl);
    if (rc == 1) return {};
    int err = SSL_get_error(ssl, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      auto ready = wait_ready(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
      if (!ready) return ready.error();
      if (!*ready) return Error::websocket("TLS error: handshake with " + host + " timed out");
      continue;
    }
    // A rejected certificate also shows up as a general handshake failure, so the verification
    // result is looked at first to give the precise reason.
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
      ERR_clear_error();
      return Error::websocket("TLS error: certificate of " + host + " not trusted: " +
                              X509_verify_cert_error_string(verify));
    }
    if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
      return Error::websocket("TLS error: connection closed during the handshake with " + host);
    }
    return Error::websocket("TLS error: handshake with " + host + " failed: " + openssl_errors());
  }
}

Result<ReadOutcome> SocketStream::Impl::read_tls(std::string& out, int timeout_seconds) {
  // One deadline covers the whole call: a TLS record that arrives in pieces does not restart the
  // timeout.
  const auto deadline = TcpSocket::deadline_after(timeout_of(timeout_seconds));
  // 16384 bytes is the most plaintext one TLS record can hold.
  char buf[16384];
  for (;;) {
    int n, err;
    {
      MutexLock lock(ssl_mutex);
      ERR_clear_error();
      // Reading comes before polling because OpenSSL may already hold decrypted bytes, for which
      // the socket would never signal readiness.
      n = SSL_read(ssl, buf, sizeof buf);
      err = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, n);
      if (err == SSL_ERROR_SSL || err == SSL_ERROR_SYSCALL) {
        if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && bio_socket.eof) return ReadOutcome::Eof;
        if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
          return Error::websocket("IO error: " + errno_text(errno));
        }
        return Error::websocket("TLS error: " + openssl_errors());
      }
    }
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      return ReadOutcome::Data;
    }
    if (err == SSL_ERROR_ZERO_RETURN) return ReadOutcome::Eof;
    // The lock is released by now, so writers can proceed while this thread waits. The direction
    // follows what OpenSSL asked for, since a read may first need to send something.
    auto ready = wait_ready(err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, deadline);
    if (!ready) return ready.error();
    if (!*ready) return ReadOutcome::Timeout;
  }
}

Status SocketStream::Impl::write_tls(std::string_view data) {
  while (!data.empty()) {
    int n, err;
    {
      MutexLock lock(ssl_mutex);
      ERR_clear_error();
      // After a wait the loop comes back with the same bytes, as OpenSSL requires for an
      // unfinished write. Empty data never gets here, because the loop condition fails first.
      n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
      err = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, n);
      if (err == SSL_ERROR_SSL || err == SSL_ERROR_ZERO_RETURN) return Error::websocket("TLS error: " + openssl_errors());
      if (err == SSL_ERROR_SYSCALL) return Error::websocket("IO error: " + errno_text(errno));
    }
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    // There is no deadline, so the wait ends only with readiness or an error, and the boolean
    // needs no check.
    auto ready = wait_ready(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, std::nullopt);
    if (!ready) return ready.error();
  }
  return {};
}

Result<std::unique_ptr<SocketStream>> SocketStream::open(const std::string& host, uint16_t port, bool tls,
                                                         int timeout_seconds) {
  auto tcp = TcpSocket::connect(host, port, std::nullopt);
  if (!tcp) return io_error(tcp.error());
  auto impl = std::make_unique<Impl>(std::move(tcp.value()));
  if (tls) {
    // On failure the Impl goes out of scope, which frees the session and closes the socket.
    if (auto started = impl->start_tls(host, timeout_seconds); !started) return started.error();
  }
  return std::unique_ptr<SocketStream>(new SocketStream(std::move(impl)));
}

SocketStream::SocketStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SocketStream::~SocketStream() = default;

Result<ReadOutcome> SocketStream::read_some(std::string& out, int timeout_seconds) {
  if (impl_->ssl != nullptr) return impl_->read_tls(out, timeout_seconds);
  auto outcome = impl_->tcp.read_some(out, timeout_of(timeout_seconds));
  if (!outcome) return io_error(outcome.error());
  return *outcome;
}

Status SocketStream::write_all(std::string_view data) {
  // Held for the whole write, including its waits. ssl_mutex is released between attempts, so
  // without this lock another writer could slip its own data into an unfinished SSL_write.
  MutexLock lock(impl_->write_mutex);
  if (impl_->ssl != nullptr) return impl_->write_tls(data);
  if (auto written = impl_->tcp.write_all(data); !written) return io_error(written.error());
  return {};
}

}  // namespace orvane::net
