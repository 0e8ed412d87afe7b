// Strict reading of the members of one JSON object, as a broker's message
// bodies need it: a member given twice or of the wrong JSON kind fails, a
// missing member or null is absent, members nobody asks for are ignored.
//
// The first failure is kept and every later read answers absent, so a
// decoder reads all its members and checks failed() once at the end.
// Not thread-safe; one decoder uses one reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"

namespace orvane {

class JsonReader {
 public:
  // `what` names the body in error texts ("ShortLocateOrderWire"). A value
  // that is not an object fails at once.
  JsonReader(const Json& value, std::string_view what);

  std::optional<std::string> text(std::string_view name);
  // Only JSON numbers without fraction that fit 64 bits.
  std::optional<int64_t> integer(std::string_view name);
  // Any JSON number.
  std::optional<double> number(std::string_view name);
  std::optional<bool> flag(std::string_view name);
  std::optional<std::vector<std::string>> text_list(std::string_view name);
  // The member as received (any kind); nullptr when missing or null.
  const Json* raw(std::string_view name);
  // Records a failure unless the member is there; a present null counts as
  // there and is returned as a null value.
  const Json* required(std::string_view name);

  bool failed() const { return error_.has_value(); }
  // The first failure as a Json error. Only valid when failed().
  Error error() const { return Error::json(*error_); }

 private:
  const Json* find(std::string_view name, bool keep_null = false);
  void fail(std::string_view name, std::string_view expected, const Json& found);

  const Json& value_;
  std::string what_;
  std::optional<std::string> error_;
};

}  // namespace orvane
