/*
 * Checks a tag and a message and writes them as a single log line. page_log hands both to
 * page_log_line, which tests the tag, then the text's size and encoding, and then cleans the text,
 * stopping at the first failure. The encoding test has to come before the cleaning, which reads
 * its bytes as valid UTF-8. The log is reached only with a finished line.
 */
#include "gui/commands/page_log.h"

#include "core/base/log.h"
#include "core/base/utf8.h"
#include "gui/commands/command_args.h"

namespace orvane::gui::commands {

namespace {

bool is_tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_';
}

Error refused(std::string_view arg, std::string_view problem) {
  return Error::configuration(arg_refusal("page_log", arg, problem));
}

// The text with every run of control characters as one space, trimmed.
// `text` is valid UTF-8, so a C1 control is always the pair C2 80..C2 9F.
std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) {
      gap = true;
      if (c1) ++i;
      continue;
    }
    // The space is owed until another character follows, so control characters at either end add
    // none: "\n\na\t\r\nb\n" becomes "a b". Real spaces are copied as they are, so "a \n b" keeps
    // three in a row.
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    out.push_back(static_cast<char>(c));
  }
  std::size_t end = out.find_last_not_of(' ');
  // A text of spaces alone gives npos and is erased whole; the search below then finds nothing as
  // well and the result is empty, which page_log_line refuses.
  out.erase(end == std::string::npos ? 0 : end + 1);
  std::size_t start = out.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : out.substr(start);
}

}  // namespace

Result<std::string> page_log_line(std::string_view tag, std::string_view text) {
  if (tag.empty() || tag.size() > kPageLogTagMaxBytes) {
    return refused("tag", "expected 1 to " + std::to_string(kPageLogTagMaxBytes) + " characters");
  }
  for (char c : tag) {
    if (!is_tag_char(c)) return refused("tag", "expected only a-z, 0-9, space, - and _");
  }
  if (text.size() > kPageLogTextMaxBytes) {
    return refused("text", "longer than " + std::to_string(kPageLogTextMaxBytes) + " bytes");
  }
  if (!is_valid_utf8(text)) return refused("text", "not UTF-8");
  std::string clean = without_controls(text);
  if (clean.empty()) return refused("text", "empty");
  return "[page] " + std::string(tag) + ": " + clean;
}

Task<CommandOutcome> page_log(std::string tag, std::string text) {
  Result<std::string> line = page_log_line(tag, text);
  if (!line) co_return CommandOutcome::fail(line.error().text());
  log::line(*line);
  co_return CommandOutcome::nothing();
}

}  // namespace orvane::gui::commands
