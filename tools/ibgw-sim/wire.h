// The TWS API byte layer as the gateway sees it: length-prefixed frames of
// NUL-terminated text fields, the value spellings the gateway writes
// (Java-style doubles, the "unset" sentinels), and a cursor that reads a
// client's fields with every parse failure reported instead of guessed.
//
// Pure functions and plain value types; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ibsim::wire {

using Message = std::vector<std::string>;  // field 0 is the message id

// Frames above this length mean the stream is corrupt.
inline constexpr std::uint32_t kMaxFrameLength = 0xFFFFFF;
inline constexpr const char* kUnsetDouble = "1.7976931348623157E308";
inline constexpr const char* kUnsetInt = "2147483647";

// 4-byte big-endian length, then every field followed by one NUL.
std::string frame(const Message& fields);
// Only the length prefix around raw bytes (the version reply and the
// client's version text are framed this way too).
std::string frame_raw(std::string_view payload);

// Cuts complete frames off the front of a growing buffer.
class FrameReader {
 public:
  void append(std::string_view bytes) { buffer_.append(bytes); }
  // The next complete payload, or nullopt when more bytes are needed.
  // Sets corrupt() and answers nullopt for a length above kMaxFrameLength.
  std::optional<std::string> next();
  bool corrupt() const { return corrupt_; }
  // Bytes not yet consumed (the raw greeting is read through this).
  std::string& pending() { return buffer_; }

 private:
  std::string buffer_;
  bool corrupt_ = false;
};

// Splits a payload into fields. A payload must end in NUL (the last field
// is terminated too); without it the answer is nullopt.
std::optional<Message> split_fields(std::string_view payload);

// Doubles as Java prints them for ordinary magnitudes: "150.25", "100.0", "0.0".
std::string format_double(double value);
// A value, or the unset-double sentinel when absent.
std::string format_optional(std::optional<double> value);
// A quantity: "100" for whole numbers, "0.5" otherwise (the gateway's Decimal spelling).
std::string format_decimal(double value);

// Non-ASCII characters as \uXXXX escapes (surrogate pairs above the BMP),
// which is how gateways from version 153 on send free text.
std::string escape_non_ascii(std::string_view utf8);

// Reads a client's fields in order. Every read that fails records the first
// failure (field index and reason) and answers a neutral value, so a
// decoder can read a whole layout and check ok() once at the end.
class Cursor {
 public:
  explicit Cursor(const Message& fields, std::size_t start = 1) : fields_(fields), pos_(start) {}

  std::string str();
  // Decimal integer; an empty field is 0, as the gateway reads it.
  std::int64_t integer();
  // "1"/"0"/"" (empty is false); anything else is a failure.
  bool boolean();
  // Decimal number; empty or the sentinel is absent.
  std::optional<double> number();
  void skip(std::size_t count);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return pos_ < fields_.size() ? fields_.size() - pos_ : 0; }
  // Records a failure unless every field was consumed.
  void expect_end();
  void fail(std::string reason);

 private:
  const std::string* take();

  const Message& fields_;
  std::size_t pos_;
  std::string error_;
};

// Strict parsers shared by the cursor and the handshake.
std::optional<std::int64_t> parse_int(std::string_view text);
std::optional<double> parse_double(std::string_view text);

}  // namespace ibsim::wire
