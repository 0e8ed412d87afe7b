// Browser sessions of the simulated platform. A start page opens a page
// session (JSESSIONID cookie, CSRF token); a successful login turns it into a
// login session under a fresh JSESSIONID value, which keeps the page's CSRF
// token, the current account and the market-data subscriptions.
//
// Not thread-safe: the simulator's I/O thread is its only user.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

namespace dxsim {

inline constexpr const char* kSessionCookie = "JSESSIONID";

struct Login {
  std::string token;            // the JSESSIONID value
  std::string username;
  std::string csrf;
  std::string current_account;  // empty = none
  std::set<std::string> subscriptions;
};

class Sessions {
 public:
  // A new page session; answers its cookie value and stores `csrf` for it.
  std::string open_page(const std::string& csrf);
  // Logs in: the CSRF token comes from the page session named by
  // `page_cookie` (consumed), or is fresh and unknown to the client when
  // there is none. Answers the new login.
  Login& login(const std::optional<std::string>& page_cookie, const std::string& username,
               const std::string& current_account);
  Login* find(const std::optional<std::string>& token);
  std::map<std::string, Login>& all() { return logins_; }

 private:
  std::map<std::string, std::string> pages_;  // cookie value -> csrf
  std::map<std::string, Login> logins_;       // cookie value -> login
};

// The value of cookie `name` in a Cookie request header ("a=1; b=2").
std::optional<std::string> cookie_value(const std::string& header, const std::string& name);

}  // namespace dxsim
