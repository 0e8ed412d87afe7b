// A small RFC 6455 WebSocket client over TCP (ws://) or TLS (wss://).
//
// The caller builds the upgrade request's headers; the client sends the
// request line "GET {path?query} HTTP/1.1" followed by exactly those headers,
// in that order, and nothing else. The headers must include
// Sec-WebSocket-Key (see make_websocket_key()); the answer must be status 101
// with Upgrade "websocket", Connection "upgrade" and the matching
// Sec-WebSocket-Accept.
//
// TLS: SNI is set, the server certificate and host name are verified against
// the same roots as the HTTP client (SSL_CERT_FILE when set, else the
// system's public roots), TLS 1.2 is the minimum.
//
// Reading: read() returns one whole message (fragments joined), answers pings
// with pongs and answers a server close by closing too. A read that sees no
// data for the read timeout returns a Timeout event, distinct from a Close
// event (the server closed) and from an Error (I/O, TLS or protocol fault).
// Text messages must be valid UTF-8. Frames and messages above the size
// limits, masked server frames, reserved bits, unknown opcodes and broken
// fragmentation are errors; after an error the connection is finished and
// every later read returns an error.
//
// Thread rules: one thread reads (read()). send_text(), send_ping(), close()
// and set_read_timeout() may be called from one other thread at the same time
// as read(); writes are serialised inside. The object is not otherwise
// thread-safe and must outlive both threads' use of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/net/http_client.h"

namespace orvane::net {

// A parsed ws:// or wss:// URL.
struct WsUrl {
  bool tls = false;     // wss
  std::string host;     // without brackets for IPv6 literals
  uint16_t port = 0;    // the scheme's default when the URL names none
  std::string target;   // path and query, "/" at least; no fragment
};

// Fails (WebSocket error) for another scheme, an empty host, a bad port or
// characters that cannot stand in a request line (blanks, controls).
Result<WsUrl> parse_ws_url(const std::string& url);

// A fresh Sec-WebSocket-Key: 16 random bytes, Base64-encoded.
std::string make_websocket_key();

// The Sec-WebSocket-Accept value the server must answer for `key`.
std::string websocket_accept_for(const std::string& key);

struct WsOptions {
  // Read timeout in whole seconds; 0 waits forever. It applies from the
  // start, so a non-zero value also bounds the TLS and upgrade exchange.
  int read_timeout_seconds = 0;
  std::size_t max_frame_size = 16u << 20;
  std::size_t max_message_size = 64u << 20;
};

enum class WsEventKind {
  Text,     // data = the message
  Binary,   // data = the message
  Ping,     // data = payload; the pong has already been sent
  Pong,     // data = payload
  Close,    // the server's close; close_code/data = its code and reason
  Timeout,  // no data for the read timeout; the connection is still usable
};

struct WsEvent {
  WsEventKind kind = WsEventKind::Text;
  std::string data;
  std::optional<uint16_t> close_code;
};

class WebSocket {
 public:
  // Resolves the host, tries each address until a TCP connection succeeds
  // (no connect timeout of its own), sets TCP no-delay, does TLS for wss and
  // the opening handshake. Fails with a WebSocket error describing the step.
  static Result<std::unique_ptr<WebSocket>> connect(const std::string& url, const HeaderList& headers,
                                                    WsOptions options = {});

  ~WebSocket();  // closes the socket (without a close frame)
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Reads until one message, a close or a timeout. Errors: WebSocket error
  // with the fault; "connection closed" once the close handshake is over.
  Result<WsEvent> read();

  // Whole seconds; 0 waits forever. Takes effect for the next wait of read().
  void set_read_timeout(int seconds);
  int read_timeout() const;

  Status send_text(const std::string& text);
  Status send_ping(const std::string& payload = {});

  // Sends a close frame once: with no code the payload is empty; with a code
  // the payload is the code and the reason. Later calls do nothing. Reading
  // on after close() sees the server's answering Close.
  Status close(std::optional<uint16_t> code = std::nullopt, const std::string& reason = {});

 private:
  struct Impl;
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::net
