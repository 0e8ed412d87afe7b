// The session cookies of a dxTrade login: name -> value, nothing else (no
// domain, path, expiry or flags). A newer value replaces an older one;
// cookies are never removed. The jar, not the HTTP client's own store, is
// what every REST request and the push handshake send.
//
// Not thread-safe: the handle keeps it behind its own lock. Cookie values
// are secrets; nothing here logs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/net/http_client.h"

namespace orvane::dxtrade {

class CookieJar {
 public:
  // Takes every "set-cookie" header of the response, in order.
  void merge_from_response(const net::HttpResponse& response);

  // One set-cookie value: the text before the first ";" split at its first
  // "=", name and value trimmed of white space. Without "=" it is ignored.
  void merge_set_cookie(std::string_view header_value);

  // "{name}={value}" pairs joined with "; " in the map's order; "" when empty.
  std::string to_header_string() const;

  std::optional<std::string> get(const std::string& name) const;
  size_t size() const { return cookies_.size(); }

 private:
  std::unordered_map<std::string, std::string> cookies_;
};

}  // namespace orvane::dxtrade
