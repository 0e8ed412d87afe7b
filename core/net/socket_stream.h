// A connected TCP stream, plain or TLS, under the WebSocket client; the TCP
// part is a net::TcpSocket.
//
// The socket is non-blocking underneath and every wait is a poll(), so a read
// can wait with a timeout while another thread writes: one thread may call
// read_some() while other threads call write_all(); the destructor (which
// sends the TLS close notice, best effort, and closes the socket) belongs to
// the owner once they are done. Errors are WebSocket errors whose text says
// which step failed: "TLS error: ..." or "IO error: ..." (the latter with
// the TCP layer's own text, e.g. "IO error: connect to h:443 failed:
// Connection refused").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/net/read_outcome.h"

namespace orvane::net {

class SocketStream {
 public:
  // Resolves `host`, tries each address in turn until a TCP connection
  // succeeds (no connect timeout), switches on TCP no-delay and, with `tls`,
  // does the TLS handshake with SNI and verification of the certificate and
  // host name against custom_trust_roots_file() or the system roots, TLS 1.2
  // minimum. `timeout_seconds` (0 = none) bounds each wait of the handshake.
  static Result<std::unique_ptr<SocketStream>> open(const std::string& host, uint16_t port, bool tls,
                                                    int timeout_seconds);

  ~SocketStream();
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  // Waits up to `timeout_seconds` (0 = forever) for bytes and appends what
  // is there to `out`.
  Result<ReadOutcome> read_some(std::string& out, int timeout_seconds);

  // Writes every byte (blocking until the peer takes them). Concurrent
  // callers are serialised.
  Status write_all(std::string_view data);

 private:
  struct Impl;
  explicit SocketStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::net
