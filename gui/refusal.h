// The shell's one use of an optional text: a refusal. Nothing when the
// request may go ahead, else the line saying why not, shown to the trader
// as it is. Failures of work that was tried are Result/Status (core/base/error.h).
#pragma once

#include <optional>
#include <string>

namespace orvane::gui {

using Refusal = std::optional<std::string>;

}  // namespace orvane::gui
