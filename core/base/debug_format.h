// The debug form used in diagnostic lines: optional values as Some(..) or
// None, texts in quotes, lists in brackets, maps in braces, records as
// `Type { field: value, ... }`. Diagnostic only; the exact text is not a
// contract beyond that shape.
//
// Records render through their own debug_string overload (found by
// argument-dependent lookup). Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace orvane {

void debug_append(std::string& out, std::string_view text);  // quoted
void debug_append(std::string& out, const std::string& text);  // quoted
void debug_append(std::string& out, const char* text);         // quoted
void debug_append(std::string& out, double value);
void debug_append(std::string& out, int64_t value);
void debug_append(std::string& out, int32_t value);
void debug_append(std::string& out, uint64_t value);
void debug_append(std::string& out, bool value);
void debug_append(std::string& out, const Json& value);

// Declared together first so that each template sees all the others.
template <typename T>
void debug_append(std::string& out, const T& record);
template <typename T>
void debug_append(std::string& out, const std::optional<T>& value);
template <typename T>
void debug_append(std::string& out, const std::vector<T>& values);
template <typename K, typename V, typename C, typename A>
void debug_append(std::string& out, const std::map<K, V, C, A>& values);

// Records: anything with a debug_string overload.
template <typename T>
void debug_append(std::string& out, const T& record) {
  out += debug_string(record);
}

template <typename T>
void debug_append(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  debug_append(out, *value);
  out += ')';
}

template <typename T>
void debug_append(std::string& out, const std::vector<T>& values) {
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    debug_append(out, values[i]);
  }
  out += ']';
}

template <typename K, typename V, typename C, typename A>
void debug_append(std::string& out, const std::map<K, V, C, A>& values) {
  out += '{';
  bool first = true;
  for (const auto& [k, v] : values) {
    if (!first) out += ", ";
    first = false;
    debug_append(out, k);
    out += ": ";
    debug_append(out, v);
  }
  out += '}';
}

// The debug form of one value as its own text.
template <typename T>
std::string debug_text(const T& value) {
  std::string out;
  debug_append(out, value);
  return out;
}

// Builds `Type { a: 1, b: None }`.
class DebugStruct {
 public:
  explicit DebugStruct(std::string_view type) : out_(type) {}

  template <typename T>
  DebugStruct& field(std::string_view name, const T& value) {
    begin_field(name);
    debug_append(out_, value);
    return *this;
  }
  // A field whose debug form the caller already has (an enum's name).
  DebugStruct& raw_field(std::string_view name, std::string_view text) {
    begin_field(name);
    out_ += text;
    return *this;
  }

  std::string finish() {
    out_ += fields_ ? " }" : "";
    return std::move(out_);
  }

 private:
  void begin_field(std::string_view name) {
    out_ += fields_++ ? ", " : " { ";
    out_ += name;
    out_ += ": ";
  }

  std::string out_;
  int fields_ = 0;
};

}  // namespace orvane
