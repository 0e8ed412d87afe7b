// A connected TCP socket: the one TCP layer under both the WebSocket client
// (net::SocketStream, which adds TLS on top) and the TWS client.
//
// The socket is non-blocking underneath and every wait is a poll(), so a
// read can wait with a timeout while another thread writes.
//
// Thread-safety: one thread may call read_some() while other threads call
// write_all() (the writers serialise among themselves, so that a message
// is never interleaved with another); shutdown() may be called from any
// thread and wakes a reader blocked in read_some(). Moving and closing (the
// destructor) belong to the owner once no other thread uses the socket.
//
// Errors are Io errors carrying the system's own text ("Connection
// refused", "Connection reset by peer", ...), which callers inspect.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/net/read_outcome.h"

namespace orvane::net {

class TcpSocket {
 public:
  using Clock = std::chrono::steady_clock;
  // The end of a wait; std::nullopt waits forever.
  using Deadline = std::optional<Clock::time_point>;

  // Resolves `host` and tries each address until one connects, each within
  // `timeout` (forever when absent). The socket comes with TCP no-delay and
  // close-on-exec. The error names the last failure, e.g. "connect to
  // 127.0.0.1:4002 failed: Connection refused".
  static Result<TcpSocket> connect(const std::string& host, std::uint16_t port,
                                   std::optional<std::chrono::milliseconds> timeout);

  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  ~TcpSocket();

  // Writes every byte, waiting as long as the peer takes to accept them. A
  // closed peer gives an error, never SIGPIPE.
  Status write_all(std::string_view data);

  // Waits for bytes (forever when `timeout` is absent) and appends what is
  // there to `out`. Eof also after shutdown().
  Result<ReadOutcome> read_some(std::string& out, std::optional<std::chrono::milliseconds> timeout);

  // Shuts both directions down: a blocked reader sees Eof, writers fail.
  void shutdown();

  // Waits until the socket is ready for `events` (POLLIN, POLLOUT), or has
  // an error the next I/O call reports. False when `deadline` passed first.
  // For layers that drive the socket themselves, such as TLS.
  Result<bool> wait_ready(short events, Deadline deadline) const;

  static Deadline deadline_after(std::optional<std::chrono::milliseconds> timeout);

  // The descriptor, for a layer that does its own I/O on it (the TLS BIO).
  // Still owned by this socket.
  int fd() const { return fd_; }

 private:
  explicit TcpSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace orvane::net
