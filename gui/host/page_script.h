// The page interface injected into the main frame before the page's own
// scripts run: window.orvane.invoke(command, args) and
// window.orvane.listen(event, handler). Events are fetched by the script
// itself: it asks the host for the next batch once the page has loaded and
// again each time it has handed a batch to the listeners. The script is the
// embedded page file transport.js, whose pacing gui/bridge_api.h describes.
#pragma once

#include <string>

#include "core/base/error.h"

namespace orvane::gui {

// The script for one page load: transport.js called with `nonce` and the
// window. `nonce` is a per-window random token that every invoke carries,
// so the host can tell the main frame's calls (the only frame that receives
// this script) from anything else. An error only when the program was built
// without the file.
Result<std::string> page_interface_script(const std::string& nonce);

}  // namespace orvane::gui
