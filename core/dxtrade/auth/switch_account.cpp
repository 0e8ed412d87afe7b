#include "core/dxtrade/auth/switch_account.h"

#include "core/dxtrade/browser_headers.h"
#include "core/dxtrade/urls.h"
#include "core/log.h"

namespace orvane::dxtrade {

Status switch_account(const net::HttpClient& client, const std::string& base_url, const std::string& csrf_token,
                      const std::string& account_id, CookieJar& jar) {
  std::string url = base_url + "/api/accounts/switch?accountId=" + encode_query_value(account_id);
  auto response = client.post(url, switch_headers(base_url, csrf_token, jar.to_header_string()), std::nullopt);
  if (!response.ok()) return response.error();
  jar.merge_from_response(response.value());
  if (response->is_error_status()) {
    // The platform answers an error for a switch to the account it is
    // already in; the push stream stays the authority on the account.
    log::line("[auth] switch_account got " + std::to_string(response->status) + " for account " + account_id +
              ": " + response->body);
  }
  return {};
}

}  // namespace orvane::dxtrade
