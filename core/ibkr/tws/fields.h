// Reading and writing the text fields of TWS messages: integers, decimal
// numbers as Java prints them, 1/0 flags, and the gateway's "no value"
// spellings (an empty field, the double-max and int-max sentinels).
//
// FieldReader records the first failure and answers neutral values from
// then on, so a decoder can read a whole layout and check ok() once; it
// never reads past the end and never loops on a count the message cannot
// hold. Both classes are plain values owned by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::ibkr::tws {

// What the gateway writes for an unset double / int in order messages.
inline constexpr std::string_view kUnsetDoubleText = "1.7976931348623157E308";
inline constexpr std::int32_t kUnsetInt = 2147483647;

// Strict parsers: the whole text must be the number. An empty text is not
// a number here; the reader decides what empty means.
std::optional<std::int64_t> parse_int64(std::string_view text);
std::optional<double> parse_double(std::string_view text);

// The shortest text that reads back as the same double ("150.25", "100").
std::string format_double(double value);

class FieldReader {
 public:
  // `start` skips the message id (field 0) by default.
  explicit FieldReader(const std::vector<std::string_view>& fields, std::size_t start = 1)
      : fields_(fields), pos_(start) {}

  std::string str();
  // Empty is 0 (the gateway's spelling of a default int).
  std::int32_t int32();
  std::int64_t int64();
  // Empty or the int-max sentinel is absent.
  std::optional<std::int32_t> optional_int32();
  // Empty is 0.
  double number();
  // Empty or the double-max sentinel is absent.
  std::optional<double> optional_number();
  // "1"/"0"; empty is false; any other integer is true.
  bool flag();
  // A repeat count for the entries that follow: it must be >= 0 and no
  // larger than the fields left, else the message is malformed.
  std::size_t count();
  void skip(std::size_t n);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return pos_ < fields_.size() ? fields_.size() - pos_ : 0; }
  void fail(std::string reason);

 private:
  std::optional<std::string_view> take();

  const std::vector<std::string_view>& fields_;
  std::size_t pos_;
  std::string error_;
};

// Builds one outgoing message field by field.
class FieldWriter {
 public:
  FieldWriter& add(std::string_view text);
  FieldWriter& add(const char* text) { return add(std::string_view(text)); }
  FieldWriter& add(const std::string& text) { return add(std::string_view(text)); }
  FieldWriter& add(int value) { return add(static_cast<std::int64_t>(value)); }
  FieldWriter& add(std::int64_t value);
  FieldWriter& add(double value);
  FieldWriter& add(bool value) { return add(value ? "1" : "0"); }
  // Absent numbers go out as empty fields, which the gateway reads as unset.
  FieldWriter& add_optional(std::optional<double> value);
  FieldWriter& add_empty(std::size_t n = 1);

  const std::vector<std::string>& fields() const { return fields_; }
  std::vector<std::string> take() { return std::move(fields_); }

 private:
  std::vector<std::string> fields_;
};

}  // namespace orvane::ibkr::tws
