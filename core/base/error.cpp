/*
 * Builds the errors that need more than a kind and one ready text, and forms the trader's message
 * by joining a prefix chosen by kind with the stored text.
 */
#include "core/base/error.h"

namespace orvane {

Error Error::live_account_guard(std::string account_id, std::optional<bool> paper_money) {
  return Error(ErrorKind::LiveAccountGuard, std::move(account_id), paper_money);
}

Error Error::http_status(long status, const std::string& url, const std::string& body) {
  return http("HTTP " + std::to_string(status) + " from " + url + ": " + body);
}

std::string Error::message() const {
  switch (kind_) {
    case ErrorKind::Configuration: return "config error: " + text_;
    case ErrorKind::Login: return "login failed: " + text_;
    case ErrorKind::Http: return "HTTP error: " + text_;
    case ErrorKind::WebSocket: return "WebSocket error: " + text_;
    case ErrorKind::Json: return "JSON error: " + text_;
    case ErrorKind::Io: return "IO error: " + text_;
    case ErrorKind::Join: return "Task join error: " + text_;
    case ErrorKind::LiveAccountGuard: {
      // Keeps an absent flag (None) distinct from one that is present and false (Some(false)).
      const char* flag = !paper_money_ ? "None" : (*paper_money_ ? "Some(true)" : "Some(false)");
      return "live account guard: account " + text_ + " is not a paper account (paperMoney=" + flag +
             "). Set allow_live = true to trade on live accounts.";
    }
  }
  // The switch has no default, so a compiler can warn about a kind without a case; this return
  // covers values outside the enumerators.
  return text_;
}

}  // namespace orvane
