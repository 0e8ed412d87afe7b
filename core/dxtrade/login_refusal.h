// The line a refused dxTrade login gives the trader, read from the
// platform's answer instead of quoting it.
//
// The platform refuses a login with {"loginInfoTO": {"successful": false,
// "errorCode", "message"}} and answers other failures with {"errorCode",
// "description"}; both forms are read, the inner one first:
//   "Login failed: {message} ({code})", e.g.
//   "Login failed: Invalid username or password (INVALID_CREDENTIALS)";
//   "Login failed: {message}" without a code, "Login failed: {code}"
//   without a message.
// A body that is not JSON, or names neither, gives the HTTP status instead:
// "Login failed: HTTP 503 Service Unavailable" (for a status below 400:
// "Login failed: no reason given"). The answer is never quoted beyond those
// two members. Wherever they repeat the password it reads "***"; the line
// holds no control characters and at most 300 characters.
//
// Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace orvane::dxtrade {

std::string login_refusal(long status, std::string_view body, std::string_view password);

}  // namespace orvane::dxtrade
