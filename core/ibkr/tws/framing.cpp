/*
 * Wraps outgoing fields in length-prefixed frames and undoes that for incoming bytes. On the way
 * in, bytes are appended to a FrameBuffer, next() is called until it gives nullopt, and each
 * payload goes to split_fields. The payload string must outlive the views taken from it.
 */
#include "core/ibkr/tws/framing.h"

namespace orvane::ibkr::tws {

namespace {

// Writes the high byte first whatever the host's byte order: 258 becomes 00 00 01 02.
void append_length(std::string& out, std::size_t length) {
  const auto n = static_cast<std::uint32_t>(length);
  out.push_back(static_cast<char>((n >> 24) & 0xFF));
  out.push_back(static_cast<char>((n >> 16) & 0xFF));
  out.push_back(static_cast<char>((n >> 8) & 0xFF));
  out.push_back(static_cast<char>(n & 0xFF));
}

std::uint32_t read_length(const char* p) {
  // Read as unsigned, since a plain char of 0x80 or more may be negative and would spill sign bits
  // into the higher bytes.
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

Error corrupt_error(std::uint32_t length) {
  return Error::io("corrupt TWS stream: frame length " + std::to_string(length) + " exceeds " +
                   std::to_string(kMaxFrameLength));
}

}  // namespace

std::string encode_frame(const std::vector<std::string>& fields) {
  std::size_t length = 0;
  for (const auto& f : fields) length += f.size() + 1;
  std::string out;
  out.reserve(length + 4);
  append_length(out, length);
  for (const auto& f : fields) {
    out.append(f);
    out.push_back('\0');
  }
  return out;
}

std::string encode_raw_frame(std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 4);
  append_length(out, payload.size());
  out.append(payload);
  return out;
}

std::string encode_greeting(int min_version, int max_version) {
  std::string out(kApiPrefix);
  out += encode_raw_frame("v" + std::to_string(min_version) + ".." + std::to_string(max_version));
  return out;
}

Result<std::optional<std::string>> FrameBuffer::next() {
  if (corrupt_length_) return corrupt_error(*corrupt_length_);
  if (buffered() < 4) return std::optional<std::string>{};
  const std::uint32_t length = read_length(buffer_.data() + consumed_);
  // Checked before waiting for the payload; otherwise a corrupt length would leave the caller
  // waiting for bytes that may never come.
  if (length > kMaxFrameLength) {
    corrupt_length_ = length;
    return corrupt_error(length);
  }
  // consumed_ has not moved yet, so the next call reads the same prefix again once more bytes are
  // in.
  if (buffered() < 4 + std::size_t{length}) return std::optional<std::string>{};
  std::string payload = buffer_.substr(consumed_ + 4, length);
  consumed_ += 4 + length;
  // Compact once the consumed prefix dominates, so a long session does not
  // grow the buffer without bound.
  if (consumed_ > 4096 && consumed_ * 2 > buffer_.size()) {
    // The payload is already a separate copy, and fewer bytes are moved down than were consumed.
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  return std::optional<std::string>{std::move(payload)};
}

Result<std::vector<std::string_view>> split_fields(std::string_view payload) {
  if (payload.empty()) return Error::io("empty TWS message");
  if (payload.back() != '\0') return Error::io("TWS message does not end in NUL");
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < payload.size()) {
    // The NUL check above guarantees a match, so end is never npos. Two NULs in a row yield an
    // empty field: "3\0\0" gives "3" and "".
    const std::size_t end = payload.find('\0', start);
    fields.push_back(payload.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

}  // namespace orvane::ibkr::tws
