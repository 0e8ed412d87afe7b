#include "core/dxtrade/wire/frame_parser.h"

#include <utility>

#include "core/base/log.h"
#include "core/base/utf8.h"

namespace orvane::dxtrade::wire {

namespace {

constexpr size_t kTrackingIdLength = 36;
constexpr size_t kEnvelopeRawChars = 300;
constexpr size_t kNonJsonRawChars = 200;

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_hex_or_dash(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// Where the JSON object that opens at `start` closes, following strings and
// escapes as a JSON reader would; nothing when it cannot close as one JSON
// value: the text ends first, or a "|" or "\" stands outside a string
// (neither may, so no span reaching past it can parse).
//
// Why this keeps the whole frame linear: a scan only walks past a "|" while
// inside a string. A later part that begins inside a span already walked
// therefore starts outside a string exactly where the earlier scan was
// inside one, and the two stay mirror images (a quote flips both), so the
// later scan stops at the end of its own part. Scans of different spans
// thus never walk the same bytes twice beyond one part's length.
std::optional<size_t> object_end(std::string_view text, size_t start) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '{':
      case '[': ++depth; break;
      case '}':
      case ']':
        if (--depth == 0) return i + 1;
        break;
      case '|':
      case '\\': return std::nullopt;
      default: break;
    }
  }
  return std::nullopt;
}

size_t part_end(std::string_view text, size_t from) {
  size_t end = text.find('|', from);
  return end == std::string_view::npos ? text.size() : end;
}

void debug_got_message(const WsEnvelope& env) {
  log::line("[ws] Got message type=" + env.type + " accountId=" + dump_json(env.account_id));
}

class FrameParser {
 public:
  explicit FrameParser(std::string_view text) : text_(text) {}

  FrameParseResult run() && {
    size_t pos = 0;
    while (true) {
      size_t end = part_end(text_, pos);
      size_t next_end = handle_part(pos, end);
      if (next_end >= text_.size()) break;
      pos = next_end + 1;
    }
    return std::move(result_);
  }

 private:
  // Handles the part [start, end); answers where the consumed span ends
  // (beyond `end` when later parts were rejoined into an envelope).
  size_t handle_part(size_t start, size_t end) {
    std::string_view part = text_.substr(start, end - start);
    if (part.empty() || all_digits(part)) return end;
    if (!result_.tracking_id && is_tracking_id(part)) {
      result_.tracking_id = std::string(part);
      return end;
    }
    if (part.front() == '{') return handle_object_part(start, end);
    auto env = parse_envelope(part);
    if (env.ok()) {
      emit(std::move(env).value());
    } else if (log::debug_enabled()) {
      log::line("[ws] Non-JSON frame part (" + std::to_string(part.size()) +
                " chars): " + first_chars(part, kNonJsonRawChars));
    }
    return end;
  }

  // A part that opens an object. The structural scan decides first which
  // span can parse at all, so a hopeless part costs one pass over its bytes
  // and no parser error.
  size_t handle_object_part(size_t start, size_t end) {
    auto close = object_end(text_, start);
    if (close && *close <= end) {
      auto env = parse_envelope(text_.substr(start, end - start));
      if (env.ok()) {
        emit(std::move(env).value());
        return end;
      }
    }
    if (close) {
      if (auto recovered = recover(start, end, *close)) return *recovered;
    }
    if (log::debug_enabled()) debug_skipped(start, end);
    return end;
  }

  // The two mends, for an object that closes at `close`: a span that runs
  // over later parts (a "|" inside a string), or an envelope followed by a
  // glued length prefix. Answers the end of the consumed span, or nothing
  // when the part stays lost.
  std::optional<size_t> recover(size_t start, size_t end, size_t close) {
    size_t span_end = part_end(text_, close);
    if (span_end > end) {
      auto joined = parse_envelope(text_.substr(start, span_end - start));
      if (joined.ok()) {
        if (log::debug_enabled()) log::line("[ws] Rejoined an envelope split at \"|\"");
        emit(std::move(joined).value());
        return span_end;
      }
    }
    std::string_view tail = text_.substr(close, span_end - close);
    if (tail.empty() || !all_digits(tail)) return std::nullopt;
    auto head = parse_envelope(text_.substr(start, close - start));
    if (!head.ok()) return std::nullopt;
    emit(std::move(head).value());
    return span_end;  // the digits are a length prefix, skipped like one
  }

  void debug_skipped(size_t start, size_t end) {
    std::string_view part = text_.substr(start, end - start);
    auto env = parse_envelope(part);
    std::string why = env.ok() ? std::string("not a whole envelope") : env.error().text();
    log::line("[ws] Failed to parse envelope: " + why + " | raw: " + first_chars(part, kEnvelopeRawChars));
  }

  void emit(WsEnvelope env) {
    if (log::debug_enabled()) debug_got_message(env);
    result_.messages.push_back(std::move(env).into_message());
  }

  std::string_view text_;
  FrameParseResult result_;
};

}  // namespace

bool is_tracking_id(std::string_view part) {
  if (part.size() != kTrackingIdLength) return false;
  for (char c : part) {
    if (!is_hex_or_dash(c)) return false;
  }
  return true;
}

Result<WsEnvelope> parse_envelope(std::string_view text) {
  auto json = parse_json(text);
  if (!json.ok()) return json.error();
  return WsEnvelope::from_json(std::move(json).value());
}

FrameParseResult parse_atmosphere_frame(std::string_view text) { return FrameParser(text).run(); }

}  // namespace orvane::dxtrade::wire
