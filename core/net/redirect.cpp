/*
 * Turns a redirect answer into the next request, with libcurl's URL parser doing the URL work. The
 * location must first be resolved against the current URL into an absolute http or https address,
 * and the request is then rewritten in place for it. Because the caller's object itself changes, a
 * header dropped on one hop stays gone for every later hop made with the same request.
 */
#include "core/net/redirect.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "core/base/ascii_case.h"

namespace orvane::net {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  // libcurl allocates the text, so it is copied and then released with curl_free. A part the URL
  // lacks comes back as nullopt.
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{ascii_lower(*scheme), ascii_lower(*host), *port};
}

void remove_headers(HeaderList& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const Header& h) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return header_name_equals(h.first, n); });
  });
}

}  // namespace

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<std::string> resolve_location(const std::string& current, const std::string& location) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, current.c_str(), 0) != CURLUE_OK) {
    return Error::http("cannot parse URL " + current);
  }
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0);
  if (rc != CURLUE_OK) {
    return Error::http("bad redirect location from " + current + ": " + curl_url_strerror(rc));
  }
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme || (ascii_lower(*scheme) != "http" && ascii_lower(*scheme) != "https")) {
    return Error::http("refused redirect from " + current + " to a non-HTTP scheme");
  }
  auto next = url_part(url.get(), CURLUPART_URL);
  if (!next) return Error::http("bad redirect location from " + current);
  return *next;
}

bool same_origin(const std::string& a, const std::string& b) {
  auto oa = origin_of(a);
  auto ob = origin_of(b);
  return oa && ob && *oa == *ob;
}

void drop_session_headers(HeaderList& headers) {
  remove_headers(headers, {"Cookie", "X-CSRF-Token", "X-Atmosphere-tracking-id", "Authorization",
                           "Proxy-Authorization"});
}

void redirect_request(HttpRequest& request, long status, const std::string& next_url) {
  if (status == 301 || status == 302 || status == 303) {
    if (request.method != "GET" && request.method != "HEAD") request.method = "GET";
    request.body.reset();
    remove_headers(request.headers, {"Content-Type", "Content-Length", "Content-Encoding", "Transfer-Encoding"});
  }
  // The origins must be compared before request.url is overwritten, or the new URL would be
  // compared with itself and the session headers would never be dropped.
  if (!same_origin(request.url, next_url)) drop_session_headers(request.headers);
  request.url = next_url;
}

}  // namespace orvane::net
