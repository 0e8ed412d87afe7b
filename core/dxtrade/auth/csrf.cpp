/*
 * Finds the token by plain text search, not HTML parsing, so the content attribute has to come
 * after the name attribute in the page.
 */
#include "core/dxtrade/auth/csrf.h"

namespace orvane::dxtrade {

std::string extract_csrf_token(std::string_view page) {
  constexpr std::string_view kName = "name=\"csrf\"";
  constexpr std::string_view kContent = "content=\"";
  size_t name = page.find(kName);
  if (name == std::string_view::npos) return {};
  // Starting at the name skips the content attributes of earlier tags.
  size_t content = page.find(kContent, name);
  if (content == std::string_view::npos) return {};
  size_t start = content + kContent.size();
  size_t quote = page.find('"', start);
  if (quote == std::string_view::npos) return {};
  return std::string(page.substr(start, quote - start));
}

}  // namespace orvane::dxtrade
