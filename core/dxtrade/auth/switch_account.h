// The account switch request of a dxTrade session.
#pragma once

#include <string>

#include "core/base/error.h"
#include "core/dxtrade/auth/cookie_jar.h"
#include "core/net/http_client.h"

namespace orvane::dxtrade {

// What an error status from the platform means to the caller.
enum class SwitchRefusal {
  // The switch at login to the account the platform already has: the
  // platform answers that with an error and the push stream stays the
  // authority on the account, so the refusal still counts as success.
  Tolerate,
  // The trader's switch: the server session and the push stream stay on
  // the old account, so the caller must keep it too.
  Fail,
};

// POST {base_url}/api/accounts/switch?accountId={id} with the switch headers
// and no body, then merges the answer's cookies into `jar`. An error status
// is always written to standard error ("[auth] switch_account got ...");
// with SwitchRefusal::Fail it is also the Http error "HTTP {status} from
// {url}: {body}". A transport failure is always an Http error. Blocking;
// the caller guards `jar`.
Status switch_account(const net::HttpClient& client, const std::string& base_url, const std::string& csrf_token,
                      const std::string& account_id, CookieJar& jar, SwitchRefusal on_refusal);

}  // namespace orvane::dxtrade
