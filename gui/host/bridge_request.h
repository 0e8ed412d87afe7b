// The page's calls to the host travel as requests on the page's own origin
// (orvane://app/bridge/...), never through WebKit's script messages: an
// answer is plain bytes, so the window's process holds no JavaScript engine
// of its own while a call waits. Every answer is JSON text,
// {"ok": value} or {"error": text}.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::gui {

// The path prefix of the calls; everything else on the origin is a page file.
inline constexpr std::string_view kBridgePath = "/bridge/";

// The request's body, or nothing when it is missing, unreadable or larger
// than `limit` bytes.
std::optional<std::string> read_request_body(WebKitURISchemeRequest* request, std::size_t limit);

// The value of one request header, or "" when it is absent.
std::string request_header(WebKitURISchemeRequest* request, const char* name);

using ResponseHeaders = std::vector<std::pair<const char*, std::string>>;

// Answers with `body` and exactly these headers (they replace the response's
// own, so they carry the Content-Type). The page files are answered so too.
void finish_with(WebKitURISchemeRequest* request, std::string body, const ResponseHeaders& headers);

// Answers with {"ok": json_value}; `json_value` must be JSON text.
void finish_ok(WebKitURISchemeRequest* request, std::string_view json_value);

// Answers with {"error": text}.
void finish_error(WebKitURISchemeRequest* request, std::string_view text);

}  // namespace orvane::gui
