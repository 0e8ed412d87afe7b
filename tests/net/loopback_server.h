// A small test server on 127.0.0.1: accepts connections (plain or TLS) and
// runs a handler for each on its own thread. Handlers see the raw bytes, so
// tests can check exactly what a client put on the wire and answer with
// exactly the bytes they choose, well-formed or not.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/test_pki.h"

namespace orvane::net::testing {

// One accepted connection, blocking I/O. Reads give up after `io_timeout`
// seconds so a test that goes wrong fails instead of hanging.
class ServerConn {
 public:
  ServerConn(int fd, SSL* ssl);
  ~ServerConn();

  // Reads until `delim` has arrived; returns everything up to and including
  // it. std::nullopt on end of stream or timeout.
  std::optional<std::string> read_until(const std::string& delim);
  std::optional<std::string> read_exact(std::size_t n);
  bool write(const std::string& bytes);
  // True when the peer closed the stream (reads return nothing more) within
  // the timeout.
  bool wait_for_eof();
  void close();
  // The server name the client asked for in its TLS hello (SNI), if any.
  const std::string& sni() const { return sni_; }

 private:
  long raw_read(char* buf, std::size_t n);
  int fd_;
  SSL* ssl_;
  std::string pending_;
  std::string sni_;
};

struct TlsServerOptions {
  const KeyAndCert* identity = nullptr;  // the certificate and key to present
  int max_version = 0;                   // e.g. TLS1_1_VERSION; 0 = library default
};

class LoopbackServer {
 public:
  using Handler = std::function<void(ServerConn&)>;

  explicit LoopbackServer(Handler handler, std::optional<TlsServerOptions> tls = std::nullopt);
  ~LoopbackServer();  // stops accepting and joins every handler

  uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  void accept_loop();

  Handler handler_;
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex workers_mutex_;
  std::vector<std::thread> workers_;
};

// An HTTP/1.1 request as a server read it.
struct RawRequest {
  std::string head;  // request line and headers, through the blank line
  std::string request_line;
  std::vector<std::pair<std::string, std::string>> headers;  // in wire order
  std::string body;
};

// Reads one request (head, then a Content-Length body). std::nullopt at end
// of stream.
std::optional<RawRequest> read_request(ServerConn& conn);

// "HTTP/1.1 {status}\r\n" + headers + Content-Length + body.
std::string http_response(const std::string& status, const std::vector<std::string>& header_lines,
                          const std::string& body);

}  // namespace orvane::net::testing
