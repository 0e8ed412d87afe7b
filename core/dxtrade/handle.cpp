/*
 * Builds REST requests from the session's constants and its current cookies, and carries out
 * account switches. api_call goes through api_request to auth_headers, which reads the jar anew
 * for each request, so cookies from a switch reach the requests built after it.
 */
#include "core/dxtrade/handle.h"

#include <utility>

#include "core/dxtrade/auth/switch_account.h"
#include "core/dxtrade/browser_headers.h"

namespace orvane::dxtrade {

DxTradeHandle::DxTradeHandle(DxTradeHandleFields f)
    : base_url_(std::move(f.base_url)),
      csrf_token_(std::move(f.csrf_token)),
      tracking_id_(std::move(f.tracking_id)),
      default_stock_route_(std::move(f.default_stock_route)),
      client_(std::move(f.client)),
      allow_live_(f.allow_live),
      cookies_(std::move(f.cookies)),
      account_id_(std::move(f.account_id)) {}

net::HeaderList DxTradeHandle::auth_headers() const {
  std::string cookie;
  {
    // The block releases the lock once the cookie text is built, so building the list does not
    // hold it.
    MutexLock lock(cookies_mu_);
    cookie = cookies_.to_header_string();
  }
  return api_headers(base_url_, csrf_token_, tracking_id_, cookie);
}

std::optional<std::string> DxTradeHandle::account_id() const {
  MutexLock lock(account_mu_);
  // Returned as a copy, because a reference could be read after the unlock while a switch writes
  // the id.
  return account_id_;
}

net::HttpRequest DxTradeHandle::api_request(const std::string& method, const std::string& url,
                                            std::optional<std::string> body) const {
  net::HttpRequest request;
  request.method = method;
  request.url = url;
  request.headers = auth_headers();
  request.body = std::move(body);
  return request;
}

Result<net::HttpResponse> DxTradeHandle::api_call(const std::string& method, const std::string& url,
                                                  std::optional<std::string> body) const {
  return client_->send(api_request(method, url, std::move(body)));
}

Status DxTradeHandle::switch_account(const std::string& account_id) {
  {
    // Held through the whole exchange, which both reads the jar and merges into it. A concurrent
    // auth_headers call waits until the switch is done.
    MutexLock lock(cookies_mu_);
    Status switched =
        dxtrade::switch_account(*client_, base_url_, csrf_token_, account_id, cookies_, SwitchRefusal::Fail);
    // Leaves account_id_ as it was, though the jar may already hold cookies from the refusal.
    if (!switched.ok()) return switched;
  }
  // The cookie lock is already released here, so the two are not nested. Until this write,
  // account_id() still answers the old id.
  MutexLock lock(account_mu_);
  account_id_ = account_id;
  return {};
}

}  // namespace orvane::dxtrade
