#include "core/net/socket_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "core/net/trust_roots.h"

namespace orvane::net {
namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(int err) { return std::strerror(err); }

// Drains OpenSSL's error queue of this thread into one line.
std::string openssl_errors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? "unknown TLS failure" : text;
}

// A deadline for one wait; no deadline when the timeout is 0.
class Deadline {
 public:
  explicit Deadline(int seconds)
      : end_(seconds > 0 ? std::optional(Clock::now() + std::chrono::seconds(seconds)) : std::nullopt) {}
  // Milliseconds left for poll(): -1 forever, 0 when passed.
  int poll_ms() const {
    if (!end_) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  std::optional<Clock::time_point> end_;
};

// Waits until `fd` is ready for `events`. False when the deadline passed.
Result<bool> wait_ready(int fd, short events, const Deadline& deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, deadline.poll_ms());
    if (rc > 0) return true;  // ready, or an error the next I/O call reports
    if (rc == 0) return false;
    if (errno != EINTR) return Error::websocket("IO error: poll: " + errno_text(errno));
  }
}

// The BIO under the TLS session sends with MSG_NOSIGNAL: a peer that vanished
// must give an error, not a SIGPIPE that ends the process.
struct BioSocket {
  int fd = -1;
  bool eof = false;
};

int bio_write(BIO* bio, const char* buf, int len) {
  auto* s = static_cast<BioSocket*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  ssize_t n = ::send(s->fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL);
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
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_EOF: return static_cast<BioSocket*>(BIO_get_data(bio))->eof ? 1 : 0;
    default: return 0;
  }
}

int bio_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* socket_bio_method() {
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

Result<int> connect_tcp(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return Error::websocket("IO error: cannot resolve " + host + ": " + gai_strerror(rc));
  }
  std::string last = "no address";
  int fd = -1;
  for (addrinfo* ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) {
    int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (s < 0) {
      last = errno_text(errno);
      continue;
    }
    int rc;
    do rc = ::connect(s, ai->ai_addr, ai->ai_addrlen);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      fd = s;
    } else {
      last = errno_text(errno);
      ::close(s);
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    return Error::websocket("IO error: cannot connect to " + host + " port " + service + ": " + last);
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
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
  int ok = roots ? SSL_CTX_load_verify_locations(ctx, roots->c_str(), nullptr) : SSL_CTX_set_default_verify_paths(ctx);
  if (ok != 1) {
    std::string why = openssl_errors();
    SSL_CTX_free(ctx);
    return Error::websocket("TLS error: cannot load trust roots" + (roots ? " from " + *roots : std::string()) +
                            ": " + why);
  }
  return ctx;
}

}  // namespace

struct SocketStream::Impl {
  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  BioSocket bio_socket;
  std::mutex ssl_mutex;    // one SSL_* call at a time, held only across the call
  std::mutex write_mutex;  // one whole write at a time

  ~Impl() {
    if (ssl != nullptr) {
      SSL_shutdown(ssl);  // close notice only; the socket is non-blocking
      SSL_free(ssl);
    }
    if (ctx != nullptr) SSL_CTX_free(ctx);
    if (fd >= 0) ::close(fd);
  }

  Status start_tls(const std::string& host, int timeout_seconds);
  Result<ReadOutcome> read_tls(std::string& out, int timeout_seconds);
  Result<ReadOutcome> read_plain(std::string& out, int timeout_seconds);
  Status write_tls(std::string_view data);
  Status write_plain(std::string_view data);
};

Status SocketStream::Impl::start_tls(const std::string& host, int timeout_seconds) {
  auto made = make_tls_context();
  if (!made) return made.error();
  ctx = *made;
  ssl = SSL_new(ctx);
  BIO* bio = BIO_new(socket_bio_method());
  if (ssl == nullptr || bio == nullptr) {
    if (bio != nullptr) BIO_free(bio);
    return Error::websocket("TLS error: " + openssl_errors());
  }
  bio_socket.fd = fd;
  BIO_set_data(bio, &bio_socket);
  SSL_set_bio(ssl, bio, bio);
  SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (is_ip_literal(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  } else {
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(ssl, host.c_str());
    SSL_set_tlsext_host_name(ssl, host.c_str());
  }
  Deadline deadline(timeout_seconds);
  for (;;) {
    ERR_clear_error();
    int rc = SSL_connect(ssl);
    if (rc == 1) return {};
    int err = SSL_get_error(ssl, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      auto ready = wait_ready(fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
      if (!ready) return ready.error();
      if (!*ready) return Error::websocket("TLS error: handshake with " + host + " timed out");
      continue;
    }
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
  Deadline deadline(timeout_seconds);
  char buf[16384];
  for (;;) {
    int n, err;
    {
      std::lock_guard lock(ssl_mutex);
      ERR_clear_error();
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
    auto ready = wait_ready(fd, err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, deadline);
    if (!ready) return ready.error();
    if (!*ready) return ReadOutcome::Timeout;
  }
}

Result<ReadOutcome> SocketStream::Impl::read_plain(std::string& out, int timeout_seconds) {
  Deadline deadline(timeout_seconds);
  char buf[16384];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      return ReadOutcome::Data;
    }
    if (n == 0) return ReadOutcome::Eof;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Error::websocket("IO error: " + errno_text(errno));
    auto ready = wait_ready(fd, POLLIN, deadline);
    if (!ready) return ready.error();
    if (!*ready) return ReadOutcome::Timeout;
  }
}

Status SocketStream::Impl::write_tls(std::string_view data) {
  while (!data.empty()) {
    int n, err;
    {
      std::lock_guard lock(ssl_mutex);
      ERR_clear_error();
      n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
      err = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, n);
      if (err == SSL_ERROR_SSL || err == SSL_ERROR_ZERO_RETURN) return Error::websocket("TLS error: " + openssl_errors());
      if (err == SSL_ERROR_SYSCALL) return Error::websocket("IO error: " + errno_text(errno));
    }
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    auto ready = wait_ready(fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, Deadline(0));
    if (!ready) return ready.error();
  }
  return {};
}

Status SocketStream::Impl::write_plain(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Error::websocket("IO error: " + errno_text(errno));
    auto ready = wait_ready(fd, POLLOUT, Deadline(0));
    if (!ready) return ready.error();
  }
  return {};
}

Result<std::unique_ptr<SocketStream>> SocketStream::open(const std::string& host, uint16_t port, bool tls,
                                                         int timeout_seconds) {
  auto fd = connect_tcp(host, port);
  if (!fd) return fd.error();
  auto impl = std::make_unique<Impl>();
  impl->fd = *fd;
  if (tls) {
    if (auto started = impl->start_tls(host, timeout_seconds); !started) return started.error();
  }
  return std::unique_ptr<SocketStream>(new SocketStream(std::move(impl)));
}

SocketStream::SocketStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SocketStream::~SocketStream() = default;

Result<ReadOutcome> SocketStream::read_some(std::string& out, int timeout_seconds) {
  return impl_->ssl != nullptr ? impl_->read_tls(out, timeout_seconds) : impl_->read_plain(out, timeout_seconds);
}

Status SocketStream::write_all(std::string_view data) {
  std::lock_guard lock(impl_->write_mutex);
  return impl_->ssl != nullptr ? impl_->write_tls(data) : impl_->write_plain(data);
}

}  // namespace orvane::net
