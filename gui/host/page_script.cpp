#include "gui/host/page_script.h"

#include "core/base/json.h"
#include "gui/host/page_assets.h"

namespace orvane::gui {

Result<std::string> page_interface_script(const std::string& nonce) {
  std::optional<PageFile> transport = find_page_file("/transport.js");
  if (!transport) return Error::io("the page interface transport.js is not in the program");
  // The file is one function expression; the call is the statement.
  return transport->body + "(" + Json(nonce).dump() + ", window);\n";
}

}  // namespace orvane::gui
