// A blocking TCP connection to the gateway, on POSIX sockets.
//
// Thread-safety: one thread may read while another writes (the client
// serialises its writers); shutdown() may be called from any thread and
// wakes a reader blocked in read_some(). Closing (the destructor) belongs
// to the owner once no other thread uses the socket.
//
// Errors are Io errors carrying the system's own text ("Connection
// refused", "Connection reset by peer", ...), which callers inspect.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/net/read_outcome.h"

namespace orvane::ibkr::tws {

using net::ReadOutcome;  // Eof also after shutdown()

class TcpSocket {
 public:
  // Resolves `host` and tries each address until one connects within
  // `timeout`. The error names the last failure, e.g. "connect to
  // 127.0.0.1:4002 failed: Connection refused".
  static Result<TcpSocket> connect(const std::string& host, std::uint16_t port,
                                   std::chrono::milliseconds timeout);

  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  ~TcpSocket();

  // Writes every byte. A closed peer gives an error, never SIGPIPE.
  Status write_all(std::string_view data);

  // Waits for bytes (forever when `timeout` is absent) and appends what is
  // there to `out`.
  Result<ReadOutcome> read_some(std::string& out, std::optional<std::chrono::milliseconds> timeout);

  // Shuts both directions down: a blocked reader sees Eof, writers fail.
  void shutdown();

 private:
  explicit TcpSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace orvane::ibkr::tws
