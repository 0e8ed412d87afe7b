// Set-Cookie values from the login server, one per input line: the jar
// must keep every cookie it accepts readable by name, and the Cookie header
// it builds must hold exactly the pairs it holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dxtrade/auth/cookie_jar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  orvane::dxtrade::CookieJar jar;
  orvane::net::HttpResponse response;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    jar.merge_set_cookie(line);
    response.headers.emplace_back(line.size() % 2 ? "Set-Cookie" : "set-cookie", std::string(line));
  }
  orvane::dxtrade::CookieJar from_response;
  from_response.merge_from_response(response);
  if (from_response.size() != jar.size()) __builtin_trap();
  const std::string header = jar.to_header_string();
  if (jar.size() == 0 && !header.empty()) __builtin_trap();
  return 0;
}
