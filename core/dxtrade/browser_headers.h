// The request headers with which the connector passes for the platform's
// own browser front end. Every list is in the exact order the platform's
// front end sends it; the order is part of the wire format. Pure.
#pragma once

#include <string>
#include <string_view>

#include "core/net/http_client.h"

namespace orvane::dxtrade {

inline constexpr std::string_view kAcceptPage =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8";
inline constexpr std::string_view kAcceptApi = "*/*";
inline constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.9";
inline constexpr std::string_view kAcceptEncoding = "gzip, deflate, br, zstd";
inline constexpr std::string_view kContentTypeJson = "application/json; charset=UTF-8";
inline constexpr std::string_view kXRequestedWith = "XMLHttpRequest";
inline constexpr std::string_view kSecChUa = R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
inline constexpr std::string_view kSecChUaMobile = "?0";
inline constexpr std::string_view kSecChUaPlatform = R"("Linux")";

// The start-page GET: Accept (page) ... Upgrade-Insecure-Requests; no Cookie.
net::HeaderList page_load_headers();

// The login POST: the API headers without X-CSRF-Token and tracking id.
net::HeaderList login_headers(const std::string& base_url, const std::string& cookie);

// The account switch POST: like the API headers but without the tracking id.
net::HeaderList switch_headers(const std::string& base_url, const std::string& csrf_token,
                               const std::string& cookie);

// The 16 headers of every REST call of a session (DxTradeHandle::auth_headers).
net::HeaderList api_headers(const std::string& base_url, const std::string& csrf_token,
                            const std::string& tracking_id, const std::string& cookie);

// The user-settings PUT/POST at login: Content-Type, X-CSRF-Token, Cookie.
net::HeaderList user_settings_headers(const std::string& csrf_token, const std::string& cookie);

}  // namespace orvane::dxtrade
