#include "core/net/ws_handshake.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>

#include "core/base/ascii_case.h"
#include "core/net/header_check.h"
#include "core/net/websocket.h"

namespace orvane::net {
namespace {

std::string base64(const unsigned char* data, std::size_t size) {
  // Each started group of 3 bytes gives 4 characters: a 16-byte key gives 24, a 20-byte SHA-1
  // digest 28. EVP_EncodeBlock also writes a NUL after them, which lands on the string's own
  // terminator.
  std::string out(4 * ((size + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Matches whole list items, so "keep-alive, Upgrade" contains "upgrade". Only the list side is
// lowercased; `token` must already be lower case.
bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    if (ascii_lower(trim(list.substr(0, comma))) == token) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

Result<uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so the end check is what refuses "80x". A sign fails
  // too, and the range check comes before the narrowing to 16 bits.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return Error::websocket("bad port in URL: " + std::string(text));
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

Result<WsUrl> parse_ws_url(const std::string& url) {
  // Runs before any splitting, so the target, which build_upgrade_request writes unchecked, cannot
  // break the request line.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return Error::websocket("URL holds a blank or control character");
  }
  WsUrl out;
  std::string_view rest(url);
  const std::string scheme = ascii_lower(rest.substr(0, rest.find("://")));
  if (rest.find("://") == std::string_view::npos || (scheme != "ws" && scheme != "wss")) {
    return Error::websocket("URL scheme is not ws or wss: " + url);
  }
  out.tls = scheme == "wss";
  // Lowercasing keeps the length, so the scheme's size still fits the original text; 3 more skips
  // "://".
  rest.remove_prefix(scheme.size() + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  rest.remove_prefix(authority.size());
  if (authority.find('@') != std::string_view::npos) return Error::websocket("URL with user info is not supported");

  std::string_view port_text;
  // An IPv6 literal has colons of its own, so the port is looked for only after the closing
  // bracket: "[::1]:9000" gives host "::1" and port 9000.
  if (authority.starts_with("[")) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return Error::websocket("unclosed IPv6 address in URL");
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return Error::websocket("bad authority in URL: " + url);
    if (!after.empty()) port_text = after.substr(1);
    if (after == ":") return Error::websocket("bad port in URL: " + url);
  } else {
    // Without brackets the first colon ends the host, so a bare "::1" has an empty host and is
    // refused below.
    std::size_t colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      if (port_text.empty()) return Error::websocket("bad port in URL: " + url);
    }
  }
  if (out.host.empty()) return Error::websocket("URL has no host: " + url);
  if (!port_text.empty()) {
    auto port = parse_port(port_text);
    if (!port) return port.error();
    out.port = *port;
  } else {
    out.port = out.tls ? 443 : 80;
  }
  std::string_view target = rest.substr(0, rest.find('#'));
  out.target = target.starts_with("/") ? std::string(target) : "/" + std::string(target);
  return out;
}

std::string make_websocket_key() {
  std::array<unsigned char, 16> bytes{};
  RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
  return base64(bytes.data(), bytes.size());
}

std::string websocket_accept_for(const std::string& key) {
  const std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  // EVP_Digest sets this to the digest's real length; the buffer is sized for the largest digest,
  // and only the used bytes may be encoded.
  unsigned int size = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha1(), nullptr);
  return base64(digest.data(), size);
}

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (header_name_equals(n, name)) return v;
  }
  return std::nullopt;
}

Result<std::string> build_upgrade_request(const std::string& target, const HeaderList& headers) {
  std::string out = "GET " + target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : headers) {
    if (!is_valid_header_name(name)) return Error::websocket("invalid header name in the upgrade request");
    if (!is_valid_header_value(value)) {
      return Error::websocket("header " + name + " holds a line break or NUL in the upgrade request");
    }
    out += name + ": " + value + "\r\n";
  }
  out += "\r\n";
  return out;
}

Status check_upgrade_response(std::string_view head, const std::string& key) {
  std::size_t eol = head.find("\r\n");
  std::string_view status_line = head.substr(0, eol);
  // "HTTP/1.1 101 ..." : the code is the second word.
  std::size_t sp = status_line.find(' ');
  std::string_view code = sp == std::string_view::npos ? std::string_view() : status_line.substr(sp + 1, 3);
  if (!status_line.starts_with("HTTP/1.") || code != "101") {
    return Error::websocket("HTTP error: upgrade answered with \"" + std::string(status_line) + "\"");
  }
  HeaderList headers;
  std::string_view rest = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
  // Without a line end in `head` there are no headers and the Upgrade check fails. Lines without a
  // colon, such as the blank last one, are skipped.
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  if (ascii_lower(find_header(headers, "Upgrade").value_or("")) != "websocket") {
    return Error::websocket("protocol error: upgrade answer without Upgrade: websocket");
  }
  if (!has_token(find_header(headers, "Connection").value_or(""), "upgrade")) {
    return Error::websocket("protocol error: upgrade answer without Connection: upgrade");
  }
  // Compared exactly, unlike the two checks above, because case carries meaning in Base64.
  if (find_header(headers, "Sec-WebSocket-Accept").value_or("") != websocket_accept_for(key)) {
    return Error::websocket("protocol error: Sec-WebSocket-Accept does not match the key");
  }
  // Presence alone is refused, even with an empty value.
  if (find_header(headers, "Sec-WebSocket-Extensions")) {
    return Error::websocket("protocol error: the server chose an extension that was not offered");
  }
  return {};
}

}  // namespace orvane::net
