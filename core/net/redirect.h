// How the HTTP client moves a request to the next hop of a redirect. Pure
// functions over URLs and header lists; any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/net/http_client.h"

namespace orvane::net {

// True for the statuses the client follows: 301, 302, 303, 307, 308.
bool is_followed_redirect(long status);

// The absolute URL that `location` (absolute or relative) names when
// answered for `current`. Fails (Http error) for an unparsable location or a
// scheme other than http and https.
Result<std::string> resolve_location(const std::string& current, const std::string& location);

// True when both URLs have the same scheme, host (case-insensitive) and port
// (default ports filled in). Unparsable URLs are never the same origin.
bool same_origin(const std::string& a, const std::string& b);

// Removes the headers that belong to the session at one origin and must not
// reach another: Cookie, X-CSRF-Token, X-Atmosphere-tracking-id,
// Authorization and Proxy-Authorization.
void drop_session_headers(HeaderList& headers);

// Rewrites `request` for the hop to `next_url` after `status`: 301/302/303
// make any method but GET and HEAD a GET and drop the body with its
// Content-Type/Content-Length/Content-Encoding/Transfer-Encoding headers;
// 307/308 keep method and body. A hop to another origin drops the session
// headers.
void redirect_request(HttpRequest& request, long status, const std::string& next_url);

}  // namespace orvane::net
