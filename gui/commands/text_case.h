// ASCII upper-casing of symbols and queries, as the brokers spell them.
#pragma once

#include <string>

namespace orvane::gui::commands {

// Only ASCII letters change; other bytes (UTF-8 included) pass through.
std::string to_upper(std::string text);

}  // namespace orvane::gui::commands
