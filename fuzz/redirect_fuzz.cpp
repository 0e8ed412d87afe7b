// A server's Location header against the URL it answered: resolution, the
// origin test and the request rewrite must not crash, and a hop the client
// would take to another origin must never carry the session's headers.
//
// Input: "current URL\nlocation\nstatus" (the status as a number, optional).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/net/http_client.h"
#include "core/net/redirect.h"

namespace net = orvane::net;

namespace {

std::string_view next_line(std::string_view& rest) {
  const std::size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

bool carries_session(const net::HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    for (const char* secret : {"Cookie", "X-CSRF-Token", "X-Atmosphere-tracking-id", "Authorization"}) {
      if (net::header_name_equals(name, secret)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string current(next_line(rest));
  const std::string location(next_line(rest));
  long status = 302;
  for (char c : next_line(rest)) {
    if (c >= '0' && c <= '9' && status < 100000) status = status * 10 + (c - '0');
  }
  status = 300 + status % 10;

  orvane::Result<std::string> next = net::resolve_location(current, location);
  (void)net::same_origin(current, location);
  if (!next) return 0;
  (void)net::same_origin(current, next.value());

  net::HttpRequest request{"POST", current,
                           {{"Cookie", "s=1"}, {"X-CSRF-Token", "t"}, {"Content-Type", "application/json"}},
                           std::string("{}")};
  if (!net::is_followed_redirect(status)) return 0;
  net::redirect_request(request, status, next.value());
  if (request.url != next.value()) __builtin_trap();
  if (!net::same_origin(current, next.value()) && carries_session(request.headers)) __builtin_trap();
  return 0;
}
