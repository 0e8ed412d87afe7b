#include "core/dxtrade/auth/switch_account.h"

#include "core/base/log.h"
#include "core/dxtrade/browser_headers.h"
#include "core/dxtrade/urls.h"

namespace orvane::dxtrade {

Status switch_account(const net::HttpClient& client, const std::string& base_url, const std::string& csrf_token,
                      const std::string& account_id, CookieJar& jar, SwitchRefusal on_refusal) {
  std::string url = base_url + "/api/accounts/switch?accountId=" + encode_query_value(account_id);
  auto response = client.post(url, switch_headers(base_url, csrf_token, jar.to_header_string()), std::nullopt);
  if (!response.ok()) return response.error();
  // Merging comes before the status check so that cookies sent with a refusal are kept too; later
  // requests are built from this jar.
  jar.merge_from_response(response.value());
  if (response->is_error_status()) {
    log::line("[auth] switch_account got " + std::to_string(response->status) + " for account " + account_id +
              ": " + response->body);
    if (on_refusal == SwitchRefusal::Fail) return Error::http_status(response->status, url, response->body);
  }
  return {};
}

}  // namespace orvane::dxtrade
