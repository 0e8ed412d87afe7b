#include "core/base/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace orvane {

void JsonWriter::separate() {
  if (out_.empty()) return;
  char last = out_.back();
  if (last != '{' && last != '[' && last != ':') out_.push_back(',');
}

void JsonWriter::begin_object() {
  separate();
  out_.push_back('{');
}

void JsonWriter::end_object() { out_.push_back('}'); }

void JsonWriter::begin_array() {
  separate();
  out_.push_back('[');
}

void JsonWriter::end_array() { out_.push_back(']'); }

void JsonWriter::key(std::string_view name) {
  separate();
  escaped(name);
  out_.push_back(':');
}

void JsonWriter::string(std::string_view text) {
  separate();
  escaped(text);
}

void JsonWriter::number(double value) {
  separate();
  if (!std::isfinite(value)) {
    out_.append("null");
    return;
  }
  // The library's own shortest round-trip printer, so that this text and
  // dump_json agree byte for byte (e.g. 100.0 stays "100.0").
  std::array<char, 64> buf{};
  char* end = nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), value);
  out_.append(buf.data(), end);
}

void JsonWriter::integer(int64_t value) {
  separate();
  std::array<char, 24> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out_.append(buf.data(), res.ptr);
}

void JsonWriter::boolean(bool value) {
  separate();
  out_.append(value ? "true" : "false");
}

void JsonWriter::null() {
  separate();
  out_.append("null");
}

void JsonWriter::value(const Json& value) {
  separate();
  out_.append(dump_json(value));
}

namespace {

// 0: written as is; 1: needs a backslash escape; 2: not ASCII.
constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

}  // namespace

void JsonWriter::append_quoted(std::string_view plain, std::string_view tail) {
  size_t old = out_.size();
  out_.resize(old + plain.size() + 1 + tail.size());
  char* d = out_.data() + old;
  *d++ = '"';
  std::memcpy(d, plain.data(), plain.size());
  std::memcpy(d + plain.size(), tail.data(), tail.size());
}

void JsonWriter::escaped(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t first = 0;
  while (first < text.size() && kByteClass[bytes[first]] == 0) ++first;
  if (first == text.size()) {  // the common case: nothing to escape
    append_quoted(text, "\"");
    return;
  }
  for (size_t i = first; i < text.size(); ++i) {
    // Non-ASCII text needs UTF-8 validation and replacement exactly as the
    // library does it; it is rare in trading data, so hand it over whole.
    if (kByteClass[bytes[i]] == 2) {
      out_.append(dump_json(Json(std::string(text))));
      return;
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out_.push_back('"');
  size_t run = 0;  // start of the pending run of bytes that need no escape
  for (size_t i = first; i < text.size(); ++i) {
    unsigned char c = bytes[i];
    if (kByteClass[c] == 0) continue;
    out_.append(text.data() + run, i - run);
    run = i + 1;
    out_.push_back('\\');
    switch (c) {
      case '"': out_.push_back('"'); break;
      case '\\': out_.push_back('\\'); break;
      case '\b': out_.push_back('b'); break;
      case '\t': out_.push_back('t'); break;
      case '\n': out_.push_back('n'); break;
      case '\f': out_.push_back('f'); break;
      case '\r': out_.push_back('r'); break;
      default:
        out_.append("u00");
        out_.push_back(kHex[c >> 4]);
        out_.push_back(kHex[c & 0xF]);
    }
  }
  out_.append(text.data() + run, text.size() - run);
  out_.push_back('"');
}

void JsonWriter::plain_key(std::string_view name) {
  separate();
  append_quoted(name, "\":");
}

}  // namespace orvane
