// The one failure type of the core and the connectors, and the result type
// that carries either a value or an Error. Errors are values: nothing in the
// core throws across a module or thread boundary.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orvane {

enum class ErrorKind {
  Configuration,     // bad or missing settings, or a request refused before the broker is asked
  Login,
  Http,
  WebSocket,
  Json,
  Io,
  LiveAccountGuard,  // trading refused on a non-paper account
  Join,              // a job of the shell's runtime that could not be joined (it threw, or never ran)
};

class Error {
 public:
  static Error configuration(std::string text) { return {ErrorKind::Configuration, std::move(text)}; }
  static Error login(std::string text) { return {ErrorKind::Login, std::move(text)}; }
  static Error http(std::string text) { return {ErrorKind::Http, std::move(text)}; }
  static Error websocket(std::string text) { return {ErrorKind::WebSocket, std::move(text)}; }
  static Error json(std::string text) { return {ErrorKind::Json, std::move(text)}; }
  static Error io(std::string text) { return {ErrorKind::Io, std::move(text)}; }
  static Error join(std::string text) { return {ErrorKind::Join, std::move(text)}; }
  static Error live_account_guard(std::string account_id, std::optional<bool> paper_money);

  // An HTTP answer with an error status: "HTTP {status} from {url}: {body}".
  static Error http_status(long status, const std::string& url, const std::string& body);

  ErrorKind kind() const { return kind_; }
  // The kind's own text (the inner message), without the kind's prefix.
  // For LiveAccountGuard this is the account id.
  const std::string& text() const { return text_; }
  std::optional<bool> paper_money() const { return paper_money_; }

  // The message shown to the trader, e.g. "HTTP error: HTTP 401 from ...".
  std::string message() const;

 private:
  Error(ErrorKind kind, std::string text, std::optional<bool> paper = std::nullopt)
      : kind_(kind), text_(std::move(text)), paper_money_(paper) {}

  ErrorKind kind_;
  std::string text_;
  std::optional<bool> paper_money_;
};

// Either a T or an Error. Check ok() before value(); value() on an error
// (or error() on a value) is a programming fault.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}        // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}    // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace orvane
