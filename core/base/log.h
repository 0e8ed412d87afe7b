// Diagnostic lines on standard error. Every line starts with a bracketed
// area tag ("[state]", "[ws]", ...).
//
// The debug switch is one for the whole process: ORVANE_DEBUG is read the
// first time any module asks and the answer is kept for the process's life,
// so whoever sets it (the shell's --debug, a test binary) must do so before
// the first debug line.
//
// Never pass a password, cookie or CSRF token to these functions.
#pragma once

#include <string_view>

namespace orvane::log {

// Writes `text` and a newline to standard error as one write, so lines of
// concurrent threads never interleave. Safe from any thread.
void line(std::string_view text);

// True when ORVANE_DEBUG existed (any value, even empty) the first time it
// was asked. Any thread.
bool debug_enabled();

// Writes `text` as one line when debug_enabled(). Callers whose line is
// costly to build test debug_enabled() first, or use debug_lazy.
void debug_line(std::string_view text);

// Calls `make` and writes what it returns only when debug_enabled(), so a
// quiet run never builds the line.
template <typename MakeLine>
void debug_lazy(MakeLine&& make) {
  if (debug_enabled()) line(make());
}

}  // namespace orvane::log
