// The default routing of stock orders of the session's account, found in
// the pushed routes or stored at the platform when it is missing (orders
// without it are rejected).
#pragma once

#include <optional>
#include <string>

#include "core/dxtrade/auth/cookie_jar.h"
#include "core/net/http_client.h"
#include "core/state.h"

namespace orvane::dxtrade {

struct RouteContext {
  const net::HttpClient& client;
  const std::string& base_url;
  const std::string& csrf_token;
  const CookieJar& jar;  // read only: these answers are not merged
};

// The "STOCK" route of the current account in the state's default routes.
// When there is none and a target account exists, stores the target's own
// STOCK route (or "SMART") with PUT {base_url}/api/userSettings, then POST
// when the PUT fails; when both fail writes two warning lines to standard
// error and answers nothing. Never fails. Blocking.
std::optional<std::string> ensure_default_stock_route(const RouteContext& ctx, const AppState& state,
                                                      const std::optional<std::string>& target_account);

// {"settings":{"DEFAULT_ORDER_ROUTE_{account} STOCK":route}}
std::string user_settings_body(const std::string& account, const std::string& route);

}  // namespace orvane::dxtrade
