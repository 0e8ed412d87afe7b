/*
 * Keeps two maps keyed by cookie value: pages that were opened but not logged in, and logins.
 * Logging in removes the page entry and carries its CSRF token over to a new key, so a second
 * login with the same page cookie gets a fresh token instead.
 */
#include "tools/dxtrade-sim/sessions.h"

#include "tools/dxtrade-sim/atmosphere.h"

namespace dxsim {
namespace {

std::string trim(std::string s) {
  auto b = s.find_first_not_of(" \t");
  auto e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

std::string Sessions::open_page(const std::string& csrf) {
  std::string token = random_hex(16);
  pages_[token] = csrf;
  return token;
}

Login& Sessions::login(const std::optional<std::string>& page_cookie, const std::string& username,
                       const std::string& current_account) {
  std::string csrf;
  auto page = page_cookie ? pages_.find(*page_cookie) : pages_.end();
  if (page != pages_.end()) {
    csrf = page->second;
    pages_.erase(page);
  } else {
    csrf = random_hex(24);
  }
  std::string token = random_hex(16);
  // References into a std::map survive later inserts, so the caller may keep this one.
  Login& l = logins_[token];
  l = Login{token, username, csrf, current_account, {}};
  return l;
}

Login* Sessions::find(const std::optional<std::string>& token) {
  if (!token) return nullptr;
  auto it = logins_.find(*token);
  return it == logins_.end() ? nullptr : &it->second;
}

std::optional<std::string> cookie_value(const std::string& header, const std::string& name) {
  std::size_t pos = 0;
  // For "a=1; b=2" and name b, the first piece "a=1" fails, pos becomes 4, and " b=2" trims to b
  // and 2.
  while (pos <= header.size()) {
    auto semi = header.find(';', pos);
    std::string pair = header.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
    auto eq = pair.find('=');
    if (eq != std::string::npos && trim(pair.substr(0, eq)) == name) return trim(pair.substr(eq + 1));
    if (semi == std::string::npos) break;
    pos = semi + 1;
  }
  return std::nullopt;
}

}  // namespace dxsim
