/*
 * Parses set-cookie values into a name-to-value map and joins the map into the text of one Cookie
 * header. When a response sets the same name twice, the later value stays.
 */
#include "core/dxtrade/auth/cookie_jar.h"

namespace orvane::dxtrade {

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  size_t first = s.find_first_not_of(kBlank);
  // Blank text must leave here, because substr would throw with npos as its start.
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(kBlank);
  return s.substr(first, last - first + 1);
}

}  // namespace

void CookieJar::merge_from_response(const net::HttpResponse& response) {
  for (const auto& value : response.header_values("set-cookie")) merge_set_cookie(value);
}

void CookieJar::merge_set_cookie(std::string_view header_value) {
  // With no ";" find gives npos and the whole value is kept. The value "id=a=b; Path=/" becomes
  // name "id" and value "a=b".
  std::string_view pair = header_value.substr(0, header_value.find(';'));
  size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return;
  cookies_.insert_or_assign(std::string(trim(pair.substr(0, eq))), std::string(trim(pair.substr(eq + 1))));
}

std::string CookieJar::to_header_string() const {
  std::string out;
  for (const auto& [name, value] : cookies_) {
    if (!out.empty()) out += "; ";
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

std::optional<std::string> CookieJar::get(const std::string& name) const {
  auto it = cookies_.find(name);
  if (it == cookies_.end()) return std::nullopt;
  return it->second;
}

}  // namespace orvane::dxtrade
