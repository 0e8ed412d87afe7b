// Checks that a header name or value cannot break the framing of an HTTP/1.1
// request: outside input (a cookie value, a token from a page) must never be
// able to start a new header line or end the header block.
#pragma once

#include <string_view>

namespace orvane::net {

// True for a non-empty RFC 9110 token (letters, digits and !#$%&'*+-.^_`|~).
bool is_valid_header_name(std::string_view name);

// True when the value holds no CR, LF or NUL (other bytes pass unchanged).
bool is_valid_header_value(std::string_view value);

}  // namespace orvane::net
