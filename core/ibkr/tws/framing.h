// The byte layer of the TWS API: length-prefixed frames whose payload is a
// list of NUL-terminated text fields, and the raw "API\0" greeting that
// precedes the first frame.
//
// Pure functions and plain value types; safe from any thread. FrameBuffer
// belongs to one reader at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace orvane::ibkr::tws {

// A frame longer than this cannot come from a healthy gateway; the stream
// is corrupt and cannot be resynchronised.
inline constexpr std::uint32_t kMaxFrameLength = 0xFFFFFF;

// The four raw bytes that open a connection (no length prefix).
inline constexpr std::string_view kApiPrefix{"API\0", 4};

// 4-byte big-endian payload length, then each field followed by one NUL
// (the last field too). Fields must not contain NUL themselves.
std::string encode_frame(const std::vector<std::string>& fields);

// A length prefix around raw bytes: the client's version range text is
// framed this way, without a trailing NUL.
std::string encode_raw_frame(std::string_view payload);

// The whole greeting: "API\0", then the framed "v{min}..{max}" text.
std::string encode_greeting(int min_version, int max_version);

// Cuts complete frames off a growing receive buffer. One recv may carry
// several frames or only part of one.
class FrameBuffer {
 public:
  void append(std::string_view bytes) { buffer_.append(bytes); }

  // The next complete payload; nullopt when more bytes are needed. An
  // error (a length above kMaxFrameLength) is final: the stream is corrupt
  // and every later call answers the same error.
  Result<std::optional<std::string>> next();

  std::size_t buffered() const { return buffer_.size() - consumed_; }

 private:
  std::string buffer_;
  std::size_t consumed_ = 0;  // bytes at the front already handed out
  std::optional<std::uint32_t> corrupt_length_;
};

// Splits a payload into its fields. The views point into `payload`. A
// payload that does not end in NUL is malformed (its last field would be
// cut off) and gives an error; an empty payload has no fields and is
// malformed too.
Result<std::vector<std::string_view>> split_fields(std::string_view payload);

}  // namespace orvane::ibkr::tws
