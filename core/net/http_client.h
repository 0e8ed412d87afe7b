// The HTTP client of the dxTrade connector: HTTP/1.1 over libcurl with TLS.
//
// One HttpClient is shared by every request of a session. It pools and reuses
// connections, sends the caller's request headers byte for byte in the
// caller's order, follows at most five redirects itself, and decodes gzip
// (and deflate, br, zstd) response bodies.
//
// On the wire, a request carries exactly:
//   the request line, Host (unless the caller lists one), the caller's headers
//   in order, User-Agent (the client's, unless the caller lists one), and
//   Content-Length when a body is sent.
// libcurl's own Accept, Accept-Encoding, Expect and Content-Type defaults are
// suppressed; a header the caller lists with an empty value goes out empty
// ("Name:" with nothing after the colon).
//
// Redirects (301, 302, 303, 307, 308 with a Location): 301/302/303 turn any
// method but GET/HEAD into a body-less GET (as browsers do); 307/308 repeat the
// request. When a hop leads to another origin (scheme, host or port), the
// session headers Cookie, X-CSRF-Token, X-Atmosphere-tracking-id (and
// Authorization, Proxy-Authorization) are dropped for that hop and every later
// one. A sixth redirect is an error. Only http and https are ever fetched.
//
// TLS: certificates and host names are always verified; TLS below 1.2 is
// refused. Trust roots: the file named by SSL_CERT_FILE when that variable is
// set at client creation, else the system's public roots (the same roots the
// WebSocket client uses, see trust_roots.h).
//
// Timeouts: 30 s to connect; no read, write or overall timeout.
//
// Errors: a transport failure (refused, TLS, resolve, too many redirects, a
// header that would break the request framing) is an Http error whose text is
// the client's message. An HTTP error status is NOT an error: it is a normal
// HttpResponse; turn it into one with error_for_status().
//
// Logging: "[http]" debug lines name method, URL and status only; header
// values and bodies are never logged.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace orvane::net {

// One header as (name, value). Lists keep their order and may repeat names.
using Header = std::pair<std::string, std::string>;
using HeaderList = std::vector<Header>;

// Case-insensitive ASCII comparison of header names.
bool header_name_equals(std::string_view a, std::string_view b);

inline constexpr std::string_view kDefaultUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/133.0.0.0 Safari/537.36";

struct HttpRequest {
  std::string method = "GET";  // "GET", "POST", "PUT", "DELETE", ...
  std::string url;             // absolute http:// or https:// URL
  HeaderList headers;          // sent in this order, exactly as given
  // Sent as the body with its Content-Length. std::nullopt sends no body
  // (a POST or PUT without body still gets "Content-Length: 0").
  std::optional<std::string> body;
  // Called once, on the sending thread, right after the first hop's whole
  // request (line, headers, body) was written to the socket; not called
  // when it never was. For timing orders: it must return at once.
  std::function<void()> on_sent;
};

struct HttpResponse {
  long status = 0;
  std::string request_url;  // the URL the caller asked for
  std::string url;          // the final URL, after redirects
  // Every header of the final response, in arrival order, repeats included,
  // names as the server wrote them, values trimmed of surrounding blanks.
  HeaderList headers;
  std::string body;  // decoded (no longer gzip etc.)

  bool is_error_status() const { return status >= 400; }
  // All values of the named header (case-insensitive), in order.
  std::vector<std::string> header_values(std::string_view name) const;
  // The first value of the named header, if any.
  std::optional<std::string> header(std::string_view name) const;
};

// Error::http_status(status, request URL, body): "HTTP {status} from {url}: {body}".
Error status_error(const HttpResponse& response);

// The response itself when its status is below 400, else status_error().
Result<HttpResponse> error_for_status(HttpResponse response);

struct HttpClientOptions {
  std::string user_agent = std::string(kDefaultUserAgent);
  long connect_timeout_seconds = 30;
  int max_redirects = 5;
};

// Thread-safe: every member may be called from any thread at any time,
// concurrently; each call is one blocking exchange (including its redirects).
class HttpClient {
 public:
  // Reads SSL_CERT_FILE now. Fails (Http error) only when libcurl cannot be
  // set up.
  static Result<std::shared_ptr<HttpClient>> create(HttpClientOptions options = {});

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and returns the final response (any status), or an Http
  // error for a transport failure.
  Result<HttpResponse> send(const HttpRequest& request) const;

  Result<HttpResponse> get(std::string url, HeaderList headers) const;
  Result<HttpResponse> post(std::string url, HeaderList headers, std::optional<std::string> body) const;
  Result<HttpResponse> put(std::string url, HeaderList headers, std::optional<std::string> body) const;

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::net
