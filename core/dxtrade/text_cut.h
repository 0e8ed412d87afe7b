// Shortening of quoted text in diagnostic lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::dxtrade {

// The first `n` characters of `text` (UTF-8 code points, so a cut never
// splits a character); the whole text when it is shorter. Pure.
std::string first_chars(std::string_view text, size_t n);

}  // namespace orvane::dxtrade
