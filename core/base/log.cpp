/*
 * Sends each line to standard error through write(2), with the newline in the same buffer and a
 * loop for short writes; debug lines first pass a switch read once from the environment.
 */
#include "core/base/log.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orvane::log {

void line(std::string_view text) {
  std::string buf;
  buf.reserve(text.size() + 1);
  buf.append(text);
  buf.push_back('\n');
  const char* p = buf.data();
  size_t left = buf.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;  // nowhere to report a failing stderr
    p += n;
    left -= static_cast<size_t>(n);
  }
}

bool debug_enabled() {
  static const bool on = std::getenv("ORVANE_DEBUG") != nullptr;
  return on;
}

void debug_line(std::string_view text) {
  if (debug_enabled()) line(text);
}

}  // namespace orvane::log
