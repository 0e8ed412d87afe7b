// The CSRF token of the platform's start page.
#pragma once

#include <string>
#include <string_view>

namespace orvane::dxtrade {

// The text between the first `content="` at or after the first
// `name="csrf"` and the next double quote; "" when any of the three is
// missing (not an error: the session then sends an empty token). Pure.
std::string extract_csrf_token(std::string_view page);

}  // namespace orvane::dxtrade
