// UTF-8 text: validity of byte strings that reach us from files, the kernel
// keyring or the environment, before they are treated as text; and the cut
// that shortens quoted text in diagnostic lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence. Pure; any thread.
bool is_valid_utf8(std::string_view bytes);

// The first `n` characters of `text` (code points, not bytes, so a cut never
// splits a character); the whole text when it is shorter. Pure; any thread.
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace orvane
