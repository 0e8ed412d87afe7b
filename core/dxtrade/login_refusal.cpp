/*
 * Builds the one line shown for a refused login. The reason comes from the JSON answer if it names
 * one, otherwise from the HTTP status; it is then masked, stripped of control characters and cut,
 * in that order.
 */
#include "core/dxtrade/login_refusal.h"

#include <optional>

#include "core/base/json.h"
#include "core/base/utf8.h"

namespace orvane::dxtrade {

namespace {

// Counts the "Login failed: " prefix too, which leaves 286 characters for the reason.
constexpr std::size_t kMaxChars = 300;

// An empty string counts as absent, so an empty "message" still lets "description" be used.
std::optional<std::string> text_member(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// The reason as the platform gives it, or nothing when the body names none.
std::optional<std::string> platform_reason(std::string_view body) {
  Result<Json> parsed = parse_json(body);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  const Json& answer = parsed.value();
  auto info = answer.find("loginInfoTO");
  const Json& where = info != answer.end() && info->is_object() ? *info : answer;
  std::optional<std::string> message = text_member(where, "message");
  if (!message) message = text_member(where, "description");
  std::optional<std::string> code = text_member(where, "errorCode");
  if (message && code) return *message + " (" + *code + ")";
  if (message) return message;
  return code;
}

const char* reason_phrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return nullptr;
  }
}

std::string status_text(long status) {
  if (status < 400) return "no reason given";
  std::string text = "HTTP " + std::to_string(status);
  if (const char* phrase = reason_phrase(status)) text += std::string(" ") + phrase;
  return text;
}

void hide(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  // The search resumes behind the three stars just written; otherwise a password of "*" would
  // match its own replacement forever.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
}

}  // namespace

std::string login_refusal(long status, std::string_view body, std::string_view password) {
  std::string reason = platform_reason(body).value_or(status_text(status));
  // Masking has to precede both later steps: blanking a control character inside the password
  // would stop it matching, and the cut could leave part of it at the end.
  hide(reason, password);
  for (char& c : reason) {
    // The cast keeps UTF-8 bytes from 0x80 up out of the comparison where char is signed and they
    // would be negative.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return first_chars("Login failed: " + reason, kMaxChars);
}

}  // namespace orvane::dxtrade
