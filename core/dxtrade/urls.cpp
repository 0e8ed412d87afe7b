/*
 * Derives push addresses and encoded query values from plain strings, without any network access
 * or shared state.
 */
#include "core/dxtrade/urls.h"

namespace orvane::dxtrade {

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the search text
  // cannot loop forever.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string trim_trailing_slashes(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url);
}

std::string encode_query_value(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  // Bytes are read as unsigned so that the shift below gives an index from 0 to 15 even above
  // 0x7F. For example "&" is 0x26 and becomes %26.
  for (unsigned char c : value) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string push_url(const std::string& base_url) {
  std::string url = base_url;
  // Keeps the security of the base URL: https becomes wss and http becomes ws. An address with
  // neither scheme passes through unchanged.
  replace_all(url, "https://", "wss://");
  replace_all(url, "http://", "ws://");
  return url +
         "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
         "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
         "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new"
         "&guest-mode=false";
}

std::string push_host(const std::string& base_url) {
  size_t scheme = base_url.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t slash = base_url.find('/', start);
  return base_url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
}

}  // namespace orvane::dxtrade
