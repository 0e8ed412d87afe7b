// What one read from a byte stream gave, for the TCP layer (net::TcpSocket)
// and the stream over it that may add TLS (net::SocketStream).
// Failures are not outcomes: they come back as the Result's error.
#pragma once

namespace orvane::net {

enum class ReadOutcome {
  Data,     // bytes were appended
  Timeout,  // nothing arrived within the timeout
  Eof,      // the peer closed the stream (or it was shut down locally)
};

}  // namespace orvane::net
