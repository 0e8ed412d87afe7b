// page_log: a message the page showed the trader (an error on one of its
// status lines), written as one line on standard error under the page's
// tag, e.g. "[page] order bar: Error: Blocked: ...". The page calls it
// fire-and-forget; the answer is null, or one line saying why the
// arguments were refused (nothing is written then).
//
// The page holds no secret, and what it sends is the text it showed, so
// the line is written as given, less its control characters.
//
// Pure apart from the one write; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "gui/async/task.h"
#include "gui/bridge_api.h"

namespace orvane::gui::commands {

// A tag is 1 to 32 characters of a-z, 0-9, space, '-' and '_' ("order bar").
inline constexpr std::size_t kPageLogTagMaxBytes = 32;
// Longer texts are refused, not cut: the page cuts its own well below this.
inline constexpr std::size_t kPageLogTextMaxBytes = 4096;

// "[page] {tag}: {text}" with tabs, line breaks and every other control
// character (C0, DEL, C1) of the text turned into single spaces and the
// ends trimmed. A Configuration error, naming the argument, for a tag
// outside its alphabet or length, a text over its length, a text that is
// not UTF-8, or one that is empty once cleaned.
Result<std::string> page_log_line(std::string_view tag, std::string_view text);

// Writes page_log_line through core/base/log.h; answers null or the refusal.
Task<CommandOutcome> page_log(std::string tag, std::string text);

}  // namespace orvane::gui::commands
