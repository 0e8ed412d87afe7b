// ASCII case: symbols and queries as the brokers spell them, statuses as
// the rules compare them, and the case-blind words of HTTP (methods, header
// names, schemes, tokens).
//
// Only the 26 ASCII letters change or compare case-blind; every other byte
// (UTF-8 included) passes through as it is, whatever the locale. Pure; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);

// Equal but for the case of ASCII letters.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace orvane
