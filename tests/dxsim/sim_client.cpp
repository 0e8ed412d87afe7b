#include "tests/dxsim/sim_client.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

namespace dxsim_test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

template <class Stream>
HttpReply exchange(Stream& stream, const std::string& method, const std::string& target,
                   const Headers& headers, const std::string& body, std::uint16_t port) {
  // Built by hand so the header order on the wire is exactly the caller's.
  std::string wire = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [name, value] : headers) wire += name + ": " + value + "\r\n";
  // An empty POST or PUT still states a length of 0; a GET or DELETE without a body states none.
  if (!body.empty() || method == "POST" || method == "PUT") wire += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  wire += "Connection: close\r\n\r\n" + body;
  asio::write(stream, asio::buffer(wire));
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  // Beast limits response bodies to 8 MB by default, and a larger answer would fail the read.
  parser.body_limit(256 * 1024 * 1024);
  bhttp::read(stream, buffer, parser);
  auto res = parser.release();
  HttpReply reply;
  reply.status = static_cast<int>(res.result_int());
  // Repeated fields stay separate entries, which all() needs to return each Set-Cookie.
  for (const auto& f : res) reply.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  reply.body = res.body();
  return reply;
}

}  // namespace

std::string HttpReply::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return {};
}

std::vector<std::string> HttpReply::all(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) out.push_back(v);
  }
  return out;
}

Json HttpReply::json() const { return Json::parse(body, nullptr, false); }

HttpReply http(std::uint16_t port, const std::string& method, const std::string& target, const Headers& headers,
               const std::string& body, const std::optional<std::string>& ca_file) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  if (!ca_file) return exchange(socket, method, target, headers, body, port);
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.load_verify_file(*ca_file);
  ctx.set_verify_mode(asio::ssl::verify_peer);
  asio::ssl::stream<tcp::socket> tls(std::move(socket), ctx);
  // Must be set before the handshake, which checks the certificate against the CA and this name
  // and throws on a mismatch.
  tls.set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
  tls.handshake(asio::ssl::stream_base::client);
  return exchange(tls, method, target, headers, body, port);
}

// New values replace old ones in place: existing "a=1; b=2" with a reply setting "a=3; Path=/"
// gives "a=3; b=2".
std::string cookies_from(const HttpReply& reply, const std::string& existing) {
  std::vector<std::pair<std::string, std::string>> jar;
  auto put = [&](const std::string& pair) {
    auto eq = pair.find('=');
    if (eq == std::string::npos) return;
    std::string name = pair.substr(0, eq);
    // Without this, " b" after a semicolon and "b" would count as two cookies.
    name.erase(0, name.find_first_not_of(' '));
    std::string value = pair.substr(eq + 1);
    auto it = std::find_if(jar.begin(), jar.end(), [&](const auto& kv) { return kv.first == name; });
    if (it != jar.end()) it->second = value; else jar.emplace_back(name, value);
  };
  std::size_t pos = 0;
  while (!existing.empty() && pos < existing.size()) {
    auto semi = existing.find(';', pos);
    put(existing.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos));
    if (semi == std::string::npos) break;
    pos = semi + 1;
  }
  for (const auto& c : reply.all("Set-Cookie")) put(c.substr(0, c.find(';')));
  std::string out;
  for (const auto& [n, v] : jar) out += (out.empty() ? "" : "; ") + n + "=" + v;
  return out;
}

Session login(std::uint16_t port, const std::string& username, const std::string& password) {
  HttpReply page = http(port, "GET", "/", {{"Accept", "text/html"}});
  std::string marker = "name=\"csrf\" content=\"";
  auto at = page.body.find(marker);
  std::string csrf;
  // A page without the marker leaves the token empty and the login goes on, so callers that need
  // the token check it.
  if (at != std::string::npos) {
    auto start = at + marker.size();
    csrf = page.body.substr(start, page.body.find('"', start) - start);
  }
  std::string cookie = cookies_from(page);
  Json body = {{"password", password}, {"username", username}};
  HttpReply res = http(port, "POST", "/api/auth/login",
                       {{"Content-Type", "application/json; charset=UTF-8"}, {"Cookie", cookie}}, body.dump());
  return Session{cookies_from(res, cookie), csrf};
}

Headers api_headers(const Session& s) {
  return {{"Content-Type", "application/json; charset=UTF-8"},
          {"Accept", "*/*"},
          {"X-Requested-With", "XMLHttpRequest"},
          {"X-CSRF-Token", s.csrf},
          {"X-Atmosphere-tracking-id", "0"},
          {"Cookie", s.cookie}};
}

// Both "3|abc|2|de" and "3|abc2|de" give "abc" and "de", because the bar after a payload is
// optional. Lengths count bytes, so a payload may itself contain bars.
Frame split_frame(const std::string& text) {
  Frame f;
  f.text = text;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t bar = text.find('|', pos);
    std::string digits = text.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
    if (bar == std::string::npos || digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      f.well_formed = false;
      return f;
    }
    std::size_t len = std::stoul(digits);
    // The parts split before a bad prefix stay in the frame.
    if (bar + 1 + len > text.size()) {
      f.well_formed = false;
      return f;
    }
    f.parts.push_back(text.substr(bar + 1, len));
    pos = bar + 1 + len;
    if (pos < text.size() && text[pos] == '|') ++pos;
  }
  return f;
}

struct PushClient::Impl {
  asio::io_context io;
  // Declared after io, which it is built on, so that it is destroyed first.
  websocket::stream<tcp::socket> ws{io};
};

PushClient::PushClient(std::uint16_t port, const std::string& cookie) : impl_(std::make_unique<Impl>()) {
  impl_->ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // Has to precede the handshake, whose upgrade request it changes. The cookie is captured by
  // value because the stream keeps the function.
  impl_->ws.set_option(websocket::stream_base::decorator(
      [cookie](websocket::request_type& req) { req.set(bhttp::field::cookie, cookie); }));
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port),
                      "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Transport=websocket");
}

// Defaulted here, where Impl is complete, as unique_ptr needs to delete it.
PushClient::~PushClient() = default;

std::optional<Frame> PushClient::next(std::chrono::milliseconds timeout) {
  if (ended_) return std::nullopt;
  beast::flat_buffer buffer;
  beast::error_code ec = asio::error::would_block;
  bool done = false;
  impl_->ws.async_read(buffer, [&](beast::error_code e, std::size_t) {
    ec = e;
    done = true;
  });
  // An io_context that has run out of work stays stopped until restarted, so a second call to next
  // would otherwise read nothing.
  impl_->io.restart();
  impl_->io.run_for(timeout);
  if (!done) {
    // A cancelled read leaves the stream unusable; a timeout ends this client.
    beast::error_code ignored;
    impl_->ws.next_layer().cancel(ignored);
    impl_->io.restart();
    // Runs the cancelled handler now, while the locals it refers to still exist.
    impl_->io.run();
  }
  if (!done || ec) {
    ended_ = true;
    return std::nullopt;
  }
  std::string text = beast::buffers_to_string(buffer.data());
  if (!impl_->ws.got_text()) {
    Frame f;
    f.text = text;
    // No parts are split and well_formed stays true, so callers test binary first.
    f.binary = true;
    return f;
  }
  return split_frame(text);
}

// The queue is searched before the deadline is checked, so a queued match is found even with a
// zero timeout. A timeout inside next also ends the client.
std::optional<Json> PushClient::wait_for(const std::function<bool(const Json&)>& pred,
                                         std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (!pending_.empty()) {
      Json e = std::move(pending_.front());
      pending_.pop_front();
      if (pred(e)) return e;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto frame = next(left);
    if (!frame) return std::nullopt;
    for (const auto& part : frame->parts) {
      // Parts that are not JSON objects, such as the tracking id, are dropped here, so pred can
      // look up keys.
      Json j = Json::parse(part, nullptr, false);
      if (!j.is_discarded() && j.is_object()) pending_.push_back(std::move(j));
    }
  }
}

}  // namespace dxsim_test
