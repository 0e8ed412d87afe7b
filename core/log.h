// Diagnostic lines on standard error. Every line starts with a bracketed
// area tag ("[state]", "[ws]", ...). Debug lines are written only when the
// environment variable ORVANE_DEBUG exists; each module reads it once, at
// first use, through its own function-local static:
//
//   namespace { bool debug_enabled() { static const bool on = log::debug_env(); return on; } }
//
// Never pass a password, cookie or CSRF token to these functions.
#pragma once

#include <string_view>

namespace orvane::log {

// Writes `text` and a newline to standard error as one write, so lines of
// concurrent threads never interleave. Safe from any thread.
void line(std::string_view text);

// Reads ORVANE_DEBUG now: true when it exists, whatever its value.
bool debug_env();

}  // namespace orvane::log
