// The account switch request of a dxTrade session.
#pragma once

#include <string>

#include "core/dxtrade/auth/cookie_jar.h"
#include "core/error.h"
#include "core/net/http_client.h"

namespace orvane::dxtrade {

// POST {base_url}/api/accounts/switch?accountId={id} with the switch headers
// and no body, then merges the answer's cookies into `jar`. An error status
// is written to standard error ("[auth] switch_account got ...") and still
// counts as success; only a transport failure is an Http error. Blocking;
// the caller guards `jar`.
Status switch_account(const net::HttpClient& client, const std::string& base_url, const std::string& csrf_token,
                      const std::string& account_id, CookieJar& jar);

}  // namespace orvane::dxtrade
