// A minimal HTTP and push client for testing the simulator itself: requests
// go out with exactly the headers given, in that order; the push client reads
// Atmosphere frames and splits them by their length prefixes, so a wrong
// prefix shows up as a failed split.
#pragma once

#include <utility>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dxsim_test {

using Json = nlohmann::ordered_json;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  int status = 0;
  Headers headers;
  std::string body;       // as received (not decompressed)
  std::string header(const std::string& name) const;  // first, ignoring case; "" if none
  std::vector<std::string> all(const std::string& name) const;
  Json json() const;      // discarded value when the body is not JSON
};

// One request on a fresh connection. `ca_file` set = HTTPS verified against
// that CA for host 127.0.0.1. Throws std::runtime_error on transport failure.
HttpReply http(std::uint16_t port, const std::string& method, const std::string& target,
               const Headers& headers, const std::string& body = "",
               const std::optional<std::string>& ca_file = std::nullopt);

// The cookie pairs of Set-Cookie headers, "a=1; b=2".
std::string cookies_from(const HttpReply& reply, const std::string& existing = "");

// A browser-like login: start page, CSRF token, login. Answers the Cookie
// header of the session and the CSRF token.
struct Session {
  std::string cookie;
  std::string csrf;
};
Session login(std::uint16_t port, const std::string& username, const std::string& password);

// API headers of a logged-in session, in the order the connector sends them.
Headers api_headers(const Session& session);

struct Frame {
  std::string text;
  bool binary = false;
  std::vector<std::string> parts;   // length-prefixed payloads, in order
  bool well_formed = true;          // every prefix matched its payload
};

class PushClient {
 public:
  // Opens ws://127.0.0.1:port/client/connector with `cookie`. Throws on failure.
  PushClient(std::uint16_t port, const std::string& cookie);
  ~PushClient();
  // Next frame within `timeout`; nullopt on timeout or when the connection ended.
  std::optional<Frame> next(std::chrono::milliseconds timeout);
  // Reads frames until an envelope satisfies `pred`; answers that envelope.
  // Envelopes passed over are dropped; those after it in the same frame wait
  // for the next call.
  std::optional<Json> wait_for(const std::function<bool(const Json&)>& pred,
                               std::chrono::milliseconds timeout);
  bool ended() const { return ended_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::deque<Json> pending_;   // envelopes of read frames not yet matched
  bool ended_ = false;
};

// Splits an Atmosphere frame by its length prefixes.
Frame split_frame(const std::string& text);

}  // namespace dxsim_test
