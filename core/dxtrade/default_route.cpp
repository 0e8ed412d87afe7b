#include "core/dxtrade/default_route.h"

#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/dxtrade/browser_headers.h"
#include "core/dxtrade/http_outcome.h"

namespace orvane::dxtrade {

namespace {

// Limit for logged answers only; the returned route does not depend on the answer's text.
constexpr size_t kSettingsResponseChars = 200;

std::optional<std::string> stock_route_of(const AppState& state, const std::string& account) {
  auto routes = state.default_routes().find(account);
  if (routes == state.default_routes().end()) return std::nullopt;
  auto stock = routes->second.find("STOCK");
  if (stock == routes->second.end()) return std::nullopt;
  return stock->second;
}

Result<net::HttpResponse> store_settings(const RouteContext& ctx, const std::string& method, const std::string& url,
                                         const std::string& body) {
  net::HttpRequest request;
  request.method = method;
  request.url = url;
  request.headers = user_settings_headers(ctx.csrf_token, ctx.jar.to_header_string());
  request.body = body;
  return successful(ctx.client.send(request));
}

}  // namespace

std::string user_settings_body(const std::string& account, const std::string& route) {
  Json settings = Json::object();
  // The space before STOCK is part of the key: account 123 gives "DEFAULT_ORDER_ROUTE_123 STOCK".
  settings["DEFAULT_ORDER_ROUTE_" + account + " STOCK"] = route;
  Json body = Json::object();
  body["settings"] = std::move(settings);
  return dump_json(body);
}

std::optional<std::string> ensure_default_stock_route(const RouteContext& ctx, const AppState& state,
                                                      const std::optional<std::string>& target_account) {
  std::optional<std::string> found;
  // The lookup follows the account the platform reports, not the target; the two can differ after
  // a tolerated refusal.
  if (auto current = state.current_account_id()) {
    found = stock_route_of(state, *current);
    log::debug_line("[connect] default_stock_route=" + (found ? "Some(\"" + *found + "\")" : std::string("None")));
  }
  // Without a target there is no account to name in the settings key, so nothing is sent.
  if (found || !target_account) return found;

  // The target may have a route although the current account has none or is unknown. When both are
  // the same account, this lookup fails again and "SMART" is used.
  std::string route = stock_route_of(state, *target_account).value_or("SMART");
  std::string body = user_settings_body(*target_account, route);
  std::string url = ctx.base_url + "/api/userSettings";
  log::debug_line("[connect] Setting missing stock route: PUT " + url + " body=" + body);

  auto put = store_settings(ctx, "PUT", url, body);
  if (put.ok()) {
    log::debug_line("[connect] userSettings response: " + first_chars(put->body, kSettingsResponseChars));
    // The caller must keep this value, since the state is const here and still lacks the route.
    return route;
  }
  log::debug_line("[connect] userSettings PUT failed (will retry with POST): " + put.error().message());
  auto post = store_settings(ctx, "POST", url, body);
  if (post.ok()) {
    log::debug_line("[connect] userSettings POST response: " + first_chars(post->body, kSettingsResponseChars));
    return route;
  }
  log::line("[connect] WARNING: Could not set default stock route: " + post.error().message() +
            ". Orders may be rejected.");
  log::line("[connect] Set the default STOCK route to SMART in the Capitall web UI to fix this.");
  return std::nullopt;
}

}  // namespace orvane::dxtrade
