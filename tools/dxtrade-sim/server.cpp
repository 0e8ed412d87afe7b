/*
 * Accepts TCP connections on one port and runs each as its own coroutine: it detects TLS, does the
 * handshake if needed, then reads requests in a loop and writes the handler's answers. An upgrade
 * answered with 101 leaves that loop for good: the stream moves into a push channel, where one
 * coroutine writes queued frames and another reads, and the handler is told of the opening and the
 * end. The channel's queue and closed flag have no lock, so its methods must be called on the
 * io_context's thread.
 */
#include "tools/dxtrade-sim/server.h"

#include <deque>
#include <iostream>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace dxsim {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

// 67,108,864 bytes. A longer body is a parse error, which serve_http answers with 400.
constexpr std::size_t kBodyLimit = 64 * 1024 * 1024;
constexpr auto kIdleTimeout = std::chrono::seconds(300);

// Completion handler of each coroutine spawned here. The pointer is null when the coroutine
// returned normally; otherwise rethrowing is the way to reach what it holds.
void log_exception(std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    std::cerr << "[dxtrade-sim] connection ended by an exception: " << ex.what() << "\n";
  }
}

// Beast's own parser files repeated header names next to each other; this
// one keeps every header where the client put it, which is what tests check.
class RecordingParser : public http::basic_parser<true> {
 public:
  // Gets the headers as well, so that Beast helpers such as is_upgrade can look them up; the
  // vector below keeps their order.
  http::request<http::string_body> request;
  std::vector<Header> headers;

 private:
  void on_request_impl(http::verb method, beast::string_view method_str, beast::string_view target,
                       int version, beast::error_code&) override {
    // An unknown verb has no enum value to store, so its text is kept. method_string() then gives
    // back the client's word in both cases.
    if (method == http::verb::unknown) {
      request.method_string(method_str);
    } else {
      request.method(method);
    }
    request.target(target);
    request.version(version);
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code& ec) override {
    ec = http::error::bad_method;
  }
  void on_field_impl(http::field, beast::string_view name, beast::string_view value, beast::error_code&) override {
    headers.push_back({std::string(name), std::string(value)});
    request.insert(name, value);
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, beast::error_code&) override {
    if (length) request.body().reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(beast::string_view body, beast::error_code&) override {
    request.body().append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  // Chunk framing is gone by now: a body sent in chunks of 3 and 5 bytes is recorded as one of 8.
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) override {
    request.body().append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(beast::error_code&) override {}
};

RecordedRequest to_record(const RecordingParser& parser, bool tls) {
  const auto& req = parser.request;
  RecordedRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  r.headers = parser.headers;
  r.body = req.body();
  r.tls = tls;
  r.websocket = websocket::is_upgrade(req);
  r.received_us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return r;
}

http::response<http::string_body> to_response(const HttpAnswer& a, unsigned version, bool keep_alive) {
  http::response<http::string_body> res{static_cast<http::status>(a.status), version};
  res.set(http::field::server, "dxtrade-sim");
  if (!a.body.empty() || a.status >= 200) res.set(http::field::content_type, a.content_type);
  // insert() adds a line where set() would replace one, so two Set-Cookie entries both go out.
  for (const auto& [name, value] : a.headers) res.insert(name, value);
  res.body() = a.body;
  res.keep_alive(keep_alive);
  // Sets Content-Length from the body, so it must come after the body is assigned.
  res.prepare_payload();
  return res;
}

// Ends the TCP connection beneath whatever layers the stream has, with neither a TLS nor a
// WebSocket close. Reads and writes pending on it fail, which is how the coroutines waiting there
// find out.
template <class Stream>
void cut(Stream& stream) {
  beast::error_code ec;
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(stream).socket().close(ec);
}

// A push channel over either stream kind. The writer coroutine drains the
// queue; a timer that never expires on its own serves as its wake-up.
template <class Stream>
class WsChannel : public PushChannel, public std::enable_shared_from_this<WsChannel<Stream>> {
 public:
  WsChannel(websocket::stream<Stream> ws)
      : ws_(std::move(ws)), wake_(ws_.get_executor()) {}

  void send_text(std::string frame) override { enqueue(Item{Kind::Text, std::move(frame)}); }
  void send_binary(std::string bytes) override { enqueue(Item{Kind::Binary, std::move(bytes)}); }
  void drop(bool clean) override {
    if (clean) {
      enqueue(Item{Kind::Close, {}});
    } else {
      // The flag makes later sends do nothing and stops write_loop, the cut fails the pending read
      // so that read_loop ends, and the cancel wakes a writer that is waiting for work.
      closed_ = true;
      cut(ws_);
      wake_.cancel();
    }
  }
  // A frame leaves this count when the writer takes it, not when it is sent: with 100 and 50 bytes
  // queued this answers 150, then 50 while the first is being written.
  std::size_t queued_bytes() const override { return queued_; }

  websocket::stream<Stream>& ws() { return ws_; }

  awaitable<void> write_loop() {
    // Keeps the channel alive while this coroutine is suspended, even after run_push has returned.
    auto self = this->shared_from_this();
    beast::error_code ec;
    while (!closed_) {
      if (queue_.empty()) {
        // There is no suspension between the empty() test and the start of the wait, so on the one
        // thread no wake-up is lost. A cancel ends the wait with an error that is ignored; the
        // loop then checks the flag and the queue again.
        wake_.expires_at(asio::steady_timer::time_point::max());
        co_await wake_.async_wait(asio::redirect_error(use_awaitable, ec));
        continue;
      }
      // Moved into the coroutine frame because asio::buffer only points at the data, which must
      // live until the write finishes.
      Item item = std::move(queue_.front());
      queue_.pop_front();
      queued_ -= item.data.size();
      if (item.kind == Kind::Close) {
        co_await ws_.async_close(websocket::close_code::normal, asio::redirect_error(use_awaitable, ec));
        break;
      }
      ws_.text(item.kind == Kind::Text);
      co_await ws_.async_write(asio::buffer(item.data), asio::redirect_error(use_awaitable, ec));
      if (ec) {
        closed_ = true;
        cut(ws_);
      }
    }
  }

  // Reads until the peer closes or the connection fails; the client never
  // sends data, but reading is what answers its pings and close.
  awaitable<void> read_loop() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (!ec) {
      co_await ws_.async_read(buffer, asio::redirect_error(use_awaitable, ec));
      buffer.consume(buffer.size());
    }
    // Reached however the connection ended. write_loop may be asleep on the timer, so it needs the
    // cancel to notice the flag.
    closed_ = true;
    wake_.cancel();
  }

 private:
  enum class Kind { Text, Binary, Close };
  struct Item {
    Kind kind;
    std::string data;
  };
  void enqueue(Item item) {
    if (closed_) return;
    queued_ += item.data.size();
    queue_.push_back(std::move(item));
    wake_.cancel();
  }

  websocket::stream<Stream> ws_;
  asio::steady_timer wake_;
  std::deque<Item> queue_;
  std::size_t queued_ = 0;
  bool closed_ = false;
};

}  // namespace

struct Server::Impl {
  Impl(asio::io_context& io_, RequestHandler& handler_) : io(io_), handler(handler_), acceptor(io_) {}

  asio::io_context& io;
  RequestHandler& handler;
  tcp::acceptor acceptor;
  std::unique_ptr<ssl::context> tls;
  std::uint16_t bound_port = 0;

  awaitable<void> accept_loop() {
    while (acceptor.is_open()) {
      beast::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
      if (ec) {
        // Closing the acceptor cancels the pending accept with this error. After other errors the
        // loop tries again while the acceptor is open.
        if (ec == asio::error::operation_aborted) break;
        continue;
      }
      socket.set_option(tcp::no_delay(true), ec);
      asio::co_spawn(io, serve_connection(std::move(socket)), log_exception);
    }
  }

  awaitable<void> serve_connection(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    beast::error_code ec;
    stream.expires_after(kIdleTimeout);
    // Detection leaves the bytes it read in the buffer. They are the start of the ClientHello or
    // of the first request, so both branches must pass the buffer on.
    bool is_tls = co_await beast::async_detect_ssl(stream, buffer, asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;
    // Without a loaded certificate, a TLS hello takes the plain branch and is parsed as HTTP.
    if (is_tls && tls) {
      beast::ssl_stream<beast::tcp_stream> secure(std::move(stream), *tls);
      std::size_t used = co_await secure.async_handshake(ssl::stream_base::server, buffer.data(),
                                                         asio::redirect_error(use_awaitable, ec));
      if (ec) co_return;
      buffer.consume(used);
      co_await serve_http(std::move(secure), std::move(buffer), true);
    } else {
      co_await serve_http(std::move(stream), std::move(buffer), false);
    }
  }

  template <class Stream>
  awaitable<void> serve_http(Stream stream, beast::flat_buffer buffer, bool is_tls) {
    beast::error_code ec;
    for (;;) {
      beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
      // A parser handles a single message, so each turn makes a new one. The buffer stays, as it
      // may already hold the start of the next request.
      RecordingParser parser;
      parser.body_limit(kBodyLimit);
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
      if (ec == http::error::end_of_stream || ec == asio::error::eof) break;
      if (ec) {
        // Compares categories, not codes, so every parse error of Beast's HTTP layer gets the 400.
        // Timeouts and socket errors just close the connection.
        if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
          HttpAnswer bad{400, "application/json; charset=UTF-8", {},
                         R"({"errorCode":"BAD_REQUEST","description":"Malformed HTTP request"})"};
          auto res = to_response(bad, 11, false);
          co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
        }
        break;
      }
      RecordedRequest record = to_record(parser, is_tls);
      http::request<http::string_body> req = std::move(parser.request);
      HttpAnswer answer = handler.on_request(record);
      // The stream is moved away here, so this branch returns; a break would reach cut() with a
      // moved-from stream.
      if (record.websocket && answer.status == 101) {
        co_await run_push(std::move(stream), std::move(req), std::move(record));
        co_return;
      }
      if (answer.delay.count() > 0) {
        asio::steady_timer later(co_await asio::this_coro::executor, answer.delay);
        co_await later.async_wait(asio::redirect_error(use_awaitable, ec));
      }
      // keep_alive() reads flags held by the base parser, so it still works after the request was
      // moved out. A refused upgrade closes the connection.
      bool keep_alive = parser.keep_alive() && !record.websocket;
      auto res = to_response(answer, req.version(), keep_alive);
      co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
      if (ec || !keep_alive) break;
    }
    cut(stream);
  }

  template <class Stream>
  awaitable<void> run_push(Stream stream, http::request<http::string_body> req, RecordedRequest record) {
    // The WebSocket stream brings its own timeouts, set below. Left on, the TCP deadline would end
    // the channel 300 seconds after it was last set.
    beast::get_lowest_layer(stream).expires_never();
    websocket::stream<Stream> ws(std::move(stream));
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "dxtrade-sim"); }));
    beast::error_code ec;
    co_await ws.async_accept(req, asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;
    auto channel = std::make_shared<WsChannel<Stream>>(std::move(ws));
    asio::co_spawn(io, channel->write_loop(), log_exception);
    // Frames queued during this call wait for write_loop. on_push_closed follows only once
    // read_loop has ended, so it cannot come before the opening.
    handler.on_push_open(channel, record);
    co_await channel->read_loop();
    handler.on_push_closed(channel.get());
  }
};

Server::Server(asio::io_context& io, RequestHandler& handler, std::optional<TlsFiles> files)
    : impl_(std::make_unique<Impl>(io, handler)) {
  // A constructor cannot return a Status, so a failed load is remembered in tls_failed_ and
  // reported by listen().
  if (files) {
    impl_->tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    impl_->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                            ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    beast::error_code ec;
    impl_->tls->use_certificate_chain_file(files->cert_path, ec);
    if (!ec) impl_->tls->use_private_key_file(files->key_path, ssl::context::pem, ec);
    if (ec) {
      std::cerr << "[dxtrade-sim] cannot load the certificate: " << ec.message() << "\n";
      impl_->tls.reset();
      tls_failed_ = true;
    }
  }
}

Server::~Server() = default;

orvane::Status Server::listen(const std::string& host, std::uint16_t port) {
  if (tls_failed_) return orvane::Error::io("cannot load the TLS certificate");
  beast::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) return orvane::Error::io("bad listen address " + host + ": " + ec.message());
  tcp::endpoint endpoint(address, port);
  auto& a = impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  // Each step runs only if the earlier ones worked, so ec still holds the first failure for the
  // message below.
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return orvane::Error::io("cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());
  }
  // Read back from the socket, because with port 0 the system picks the number.
  impl_->bound_port = a.local_endpoint().port();
  asio::co_spawn(impl_->io, impl_->accept_loop(), log_exception);
  return {};
}

std::uint16_t Server::port() const { return impl_->bound_port; }

void Server::close() {
  beast::error_code ec;
  impl_->acceptor.close(ec);
}

}  // namespace dxsim
