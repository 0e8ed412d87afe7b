// A small streaming writer of compact JSON text, for the hot path where
// building a DOM first would cost more than the encoding itself (the whole
// state snapshot the page receives).
//
// It writes exactly what dump_json writes for the same value: the same
// string escapes, non-finite numbers as null, floating-point numbers in the
// JSON library's shortest round-trip form, invalid UTF-8 replaced by U+FFFD.
// Commas are placed automatically; the caller is responsible for balanced
// begin/end calls and for calling key() before every member value.
//
// Not thread-safe; one writer per thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace orvane {

class JsonWriter {
 public:
  JsonWriter() = default;
  explicit JsonWriter(size_t reserve) { out_.reserve(reserve); }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  // A member name known to need no escaping (plain ASCII letters, digits,
  // '_'), such as the records' fixed names; skips the escape scan.
  void plain_key(std::string_view name);

  void string(std::string_view text);
  void number(double value);  // non-finite is written as null
  void integer(int64_t value);
  void boolean(bool value);
  void null();
  // Any JSON value, written as dump_json writes it.
  void value(const Json& value);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();
  void escaped(std::string_view text);
  // Appends '"', `plain` and `tail` in one step.
  void append_quoted(std::string_view plain, std::string_view tail);

  std::string out_;
};

}  // namespace orvane
