// The addresses the connector derives from the configured base URL. Pure.
#pragma once

#include <string>
#include <string_view>

namespace orvane::dxtrade {

// The base URL without any trailing "/".
std::string trim_trailing_slashes(std::string_view base_url);

// A query value percent-encoded so that "&", "=", "+", "#", blanks and any
// non-ASCII byte stay inside the one value (RFC 3986 unreserved kept).
std::string encode_query_value(std::string_view value);

// ws:// or wss:// address of the push connector with its fixed query
// (tracking id "0").
std::string push_url(const std::string& base_url);

// The Host header of the push request: the text after "://" up to the next
// "/" (the whole rest when there is none).
std::string push_host(const std::string& base_url);

}  // namespace orvane::dxtrade
