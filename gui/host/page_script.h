// The page interface injected into the main frame before the page's own
// scripts run: window.orvane.invoke(command, args) and
// window.orvane.listen(event, handler).
#pragma once

#include <string>

namespace orvane::gui {

// The script for one page load. `nonce` is a per-window random token that
// every invoke carries, so the host can tell the main frame's calls (the
// only frame that receives this script) from anything else.
std::string page_interface_script(const std::string& nonce);

// JavaScript that hands `payload_json` (compact JSON text) to the page's
// listeners of `event`.
std::string dispatch_event_script(const std::string& event, const std::string& payload_json);

}  // namespace orvane::gui
