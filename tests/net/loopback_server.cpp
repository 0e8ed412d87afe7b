#include "tests/net/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace orvane::net::testing {
namespace {
// Applies to each receive call, so a peer that keeps sending small pieces can hold a read open for
// longer.
constexpr int kIoTimeoutSeconds = 20;
}

ServerConn::ServerConn(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {
  timeval tv{kIoTimeoutSeconds, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (ssl_ != nullptr) {
    // OpenSSL owns the returned name, so it is copied into sni_ and stays readable after close()
    // frees the session.
    if (const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name)) sni_ = name;
  }
}

ServerConn::~ServerConn() { close(); }

// Can be called by a handler and again by the destructor, since both members are reset. TLS goes
// first because SSL_shutdown still writes its close notice to the socket.
void ServerConn::close() {
  if (ssl_ != nullptr) {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Follows the recv convention: a positive count, 0 at end of stream, negative on error or timeout.
// After close() it returns -1 without touching the descriptor.
long ServerConn::raw_read(char* buf, std::size_t n) {
  if (fd_ < 0) return -1;
  if (ssl_ != nullptr) return SSL_read(ssl_, buf, static_cast<int>(n));
  return ::recv(fd_, buf, n, 0);
}

std::optional<std::string> ServerConn::read_until(const std::string& delim) {
  for (;;) {
    if (auto at = pending_.find(delim); at != std::string::npos) {
      std::string out = pending_.substr(0, at + delim.size());
      // Bytes after the delimiter stay in pending_ for the next read. If a head and part of its
      // body arrive together, read_exact finds that part here.
      pending_.erase(0, at + delim.size());
      return out;
    }
    char buf[4096];
    long n = raw_read(buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> ServerConn::read_exact(std::size_t n) {
  while (pending_.size() < n) {
    char buf[4096];
    long got = raw_read(buf, sizeof buf);
    if (got <= 0) return std::nullopt;
    pending_.append(buf, static_cast<std::size_t>(got));
  }
  std::string out = pending_.substr(0, n);
  pending_.erase(0, n);
  return out;
}

bool ServerConn::write(const std::string& bytes) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    long n = ssl_ != nullptr ? SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done))
                             : ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Discards incoming data until the stream ends; bytes already held in pending_ are not looked at.
bool ServerConn::wait_for_eof() {
  char buf[4096];
  for (;;) {
    long n = raw_read(buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      // A TLS peer that closes after its close notice also ends here.
      return ssl_ != nullptr && SSL_get_error(ssl_, static_cast<int>(n)) == SSL_ERROR_ZERO_RETURN;
    }
  }
}

LoopbackServer::LoopbackServer(Handler handler, std::optional<TlsServerOptions> tls) : handler_(std::move(handler)) {
  if (tls) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, tls->identity->cert);
    SSL_CTX_use_PrivateKey(ctx_, tls->identity->key);
    if (tls->max_version != 0) {
      // Old protocol versions need the lowest security level to be offered at all.
      SSL_CTX_set_security_level(ctx_, 0);
      SSL_CTX_set_cipher_list(ctx_, "DEFAULT@SECLEVEL=0");
      SSL_CTX_set_min_proto_version(ctx_, TLS1_VERSION);
      SSL_CTX_set_max_proto_version(ctx_, tls->max_version);
    }
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port is left at 0, so the kernel picks a free one; getsockname below reads it back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because the new thread uses the listening socket and the TLS context at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  // Returns within about 50 ms, the poll timeout. After it no new worker can appear, so the list
  // taken below is complete.
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(workers_mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

void LoopbackServer::accept_loop() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The timeout is what lets the loop notice stop_ when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    std::lock_guard lock(workers_mutex_);
    workers_.emplace_back([this, fd] {
      // A client that hangs up mid-handshake must not kill the test run
      // through this thread's TLS alert. Only this thread: the client code
      // under test keeps its own exposure to SIGPIPE.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      SSL* ssl = nullptr;
      if (ctx_ != nullptr) {
        ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        // A failed handshake has already been counted in accepted_, but the handler does not run
        // for it.
        if (SSL_accept(ssl) != 1) {
          SSL_free(ssl);
          ::close(fd);
          return;
        }
      }
      // Takes over the socket and the TLS session and closes both when the handler returns.
      ServerConn conn(fd, ssl);
      handler_(conn);
    });
  }
}

std::optional<RawRequest> read_request(ServerConn& conn) {
  auto head = conn.read_until("\r\n\r\n");
  if (!head) return std::nullopt;
  RawRequest req;
  req.head = *head;
  std::size_t pos = head->find("\r\n");
  req.request_line = head->substr(0, pos);
  pos += 2;
  std::size_t length = 0;
  // Stops at the final blank line. For "GET / HTTP/1.1\r\nA: b\r\n\r\n" the size is 24, pos starts
  // at 16 and moves to 22, which ends the loop.
  while (pos < head->size() - 2) {
    std::size_t end = head->find("\r\n", pos);
    std::string line = head->substr(pos, end - pos);
    pos = end + 2;
    std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    // A line such as "Cookie:" has nothing after its colon and yields an empty value. Below, one
    // leading space is removed and further ones are kept.
    std::string value = colon + 1 < line.size() ? line.substr(colon + 1) : "";
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (strcasecmp(name.c_str(), "Content-Length") == 0) length = std::stoul(value);
    req.headers.emplace_back(name, value);
  }
  if (length > 0) {
    auto body = conn.read_exact(length);
    if (!body) return std::nullopt;
    req.body = *body;
  }
  return req;
}

// Header lines are given without their line ends. The length is computed from body, so callers
// should not pass a Content-Length of their own.
std::string http_response(const std::string& status, const std::vector<std::string>& header_lines,
                          const std::string& body) {
  std::string out = "HTTP/1.1 " + status + "\r\n";
  for (const auto& line : header_lines) out += line + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return out;
}

}  // namespace orvane::net::testing
