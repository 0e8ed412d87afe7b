// The simulator's network side on Boost.Beast: one listening port for HTTP,
// HTTPS (when a certificate is given; the first byte of a connection tells a
// TLS ClientHello from plain HTTP), keep-alive, and WebSocket upgrades that
// become push channels. It records nothing and decides nothing: every request
// goes to the RequestHandler, which answers it.
//
// Not thread-safe: everything runs on the one thread that runs the
// io_context; the handler is called there too.
#pragma once

#include <utility>  // before Asio: Boost 1.74's awaitable needs std::exchange

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "core/base/error.h"
#include "tools/dxtrade-sim/simulator.h"

namespace dxsim {

struct HttpAnswer {
  int status = 200;
  std::string content_type = "application/json; charset=UTF-8";
  std::vector<std::pair<std::string, std::string>> headers;  // Set-Cookie may repeat
  std::string body;
  // Written this much later; the connection waits, other connections do not.
  std::chrono::milliseconds delay{0};
};

// One open push WebSocket. Sends are queued and written in order.
class PushChannel {
 public:
  virtual ~PushChannel() = default;
  virtual void send_text(std::string frame) = 0;
  virtual void send_binary(std::string bytes) = 0;
  // clean: a close frame after what is queued; otherwise the TCP
  // connection is cut at once, without a close frame.
  virtual void drop(bool clean) = 0;
  virtual std::size_t queued_bytes() const = 0;
};

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // Answers a request. For a WebSocket upgrade, status 101 accepts it (the
  // upgrade response is then written by the server); anything else is sent
  // as a normal answer and the connection closes.
  virtual HttpAnswer on_request(RecordedRequest& request) = 0;
  // An accepted upgrade is open; `upgrade` is the request it came with.
  virtual void on_push_open(const std::shared_ptr<PushChannel>& channel,
                            const RecordedRequest& upgrade) = 0;
  // The channel ended (closed by either side, or cut).
  virtual void on_push_closed(PushChannel* channel) = 0;
};

struct TlsFiles {
  std::string cert_path;   // server certificate chain, PEM
  std::string key_path;    // private key, PEM
};

class Server {
 public:
  Server(boost::asio::io_context& io, RequestHandler& handler, std::optional<TlsFiles> tls);
  ~Server();
  // Binds and listens. Fails with an Io error (address in use, bad host,
  // unreadable certificate). Call before the io_context runs.
  orvane::Status listen(const std::string& host, std::uint16_t port);
  std::uint16_t port() const;
  // Stops accepting; open connections end when the io_context is stopped.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool tls_failed_ = false;
};

}  // namespace dxsim
