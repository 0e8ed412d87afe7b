// The version text the window title and get_version show.
#pragma once

namespace orvane::gui {

inline constexpr const char* kVersion = "0.9.114 (ec5463a5)";

}  // namespace orvane::gui
