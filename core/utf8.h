// UTF-8 validity of byte strings that reach us from files, the kernel
// keyring or the environment, before they are treated as text.
#pragma once

#include <string_view>

namespace orvane {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence. Pure; any thread.
bool is_valid_utf8(std::string_view bytes);

}  // namespace orvane
