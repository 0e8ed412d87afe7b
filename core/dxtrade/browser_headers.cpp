/*
 * Builds the header lists for page loads, login, account switches, REST calls and user settings,
 * mostly from shared blocks. The API-style lists begin with the same five headers and end with
 * three client hints and six fetch and cookie headers. The CSRF token and tracking id go between
 * these blocks, so the order of calls in each builder is the order of the list.
 */
#include "core/dxtrade/browser_headers.h"

namespace orvane::dxtrade {

namespace {

net::Header h(std::string_view name, std::string_view value) { return {std::string(name), std::string(value)}; }

void add_client_hints(net::HeaderList& list) {
  list.push_back(h("Sec-CH-UA", kSecChUa));
  list.push_back(h("Sec-CH-UA-Mobile", kSecChUaMobile));
  list.push_back(h("Sec-CH-UA-Platform", kSecChUaPlatform));
}

// base_url must come without a trailing slash, or Referer would end in two. An empty cookie text
// still adds a Cookie header, with an empty value.
void add_cors_fetch(net::HeaderList& list, const std::string& base_url, const std::string& cookie) {
  list.push_back(h("Sec-Fetch-Dest", "empty"));
  list.push_back(h("Sec-Fetch-Mode", "cors"));
  list.push_back(h("Sec-Fetch-Site", "same-origin"));
  list.push_back(h("Origin", base_url));
  list.push_back(h("Referer", base_url + "/"));
  list.push_back(h("Cookie", cookie));
}

// Content-Type through X-Requested-With, shared by every API-style request.
net::HeaderList api_prefix() {
  return {h("Content-Type", kContentTypeJson), h("Accept", kAcceptApi), h("Accept-Language", kAcceptLanguage),
          h("Accept-Encoding", kAcceptEncoding), h("X-Requested-With", kXRequestedWith)};
}

}  // namespace

net::HeaderList page_load_headers() {
  net::HeaderList list{h("Accept", kAcceptPage), h("Accept-Language", kAcceptLanguage),
                       h("Accept-Encoding", kAcceptEncoding)};
  add_client_hints(list);
  // These values describe a top-level navigation with no referring site, unlike the same-origin
  // requests that add_cors_fetch describes.
  list.push_back(h("Sec-Fetch-Dest", "document"));
  list.push_back(h("Sec-Fetch-Mode", "navigate"));
  list.push_back(h("Sec-Fetch-Site", "none"));
  list.push_back(h("Sec-Fetch-User", "?1"));
  list.push_back(h("Upgrade-Insecure-Requests", "1"));
  return list;
}

net::HeaderList login_headers(const std::string& base_url, const std::string& cookie) {
  auto list = api_prefix();
  add_client_hints(list);
  add_cors_fetch(list, base_url, cookie);
  return list;
}

net::HeaderList switch_headers(const std::string& base_url, const std::string& csrf_token,
                               const std::string& cookie) {
  auto list = api_prefix();
  // The token follows the shared prefix directly, which gives 5 + 1 + 3 + 6 = 15 headers.
  list.push_back(h("X-CSRF-Token", csrf_token));
  add_client_hints(list);
  add_cors_fetch(list, base_url, cookie);
  return list;
}

net::HeaderList api_headers(const std::string& base_url, const std::string& csrf_token,
                            const std::string& tracking_id, const std::string& cookie) {
  auto list = api_prefix();
  list.push_back(h("X-CSRF-Token", csrf_token));
  // The tracking id comes after the token and brings the list to 5 + 2 + 3 + 6 = 16 headers.
  list.push_back(h("X-Atmosphere-tracking-id", tracking_id));
  add_client_hints(list);
  add_cors_fetch(list, base_url, cookie);
  return list;
}

net::HeaderList user_settings_headers(const std::string& csrf_token, const std::string& cookie) {
  // The shared blocks are left out, so no client hints, Origin or Referer are set here.
  return {h("Content-Type", kContentTypeJson), h("X-CSRF-Token", csrf_token), h("Cookie", cookie)};
}

}  // namespace orvane::dxtrade
