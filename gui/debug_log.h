// The shell's debug switch: true when ORVANE_DEBUG existed (any value) the
// first time it was asked. Debug lines are written only when it is on;
// callers test it before building a line so a quiet run pays nothing.
// Thread-safe.
#pragma once

#include <string_view>

namespace orvane::gui {

bool debug_enabled();

// Writes `text` as one line on standard error when debug_enabled().
void debug_line(std::string_view text);

}  // namespace orvane::gui
