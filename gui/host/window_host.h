// The one trading window: a GTK window holding a WebKit view that shows the
// embedded page and bridges it to the shell.
//
// The page is treated as untrusted: commands are accepted only from the
// main frame of our own scheme, navigation away from it, new windows and
// dropped links are refused, script cannot reach the clipboard, and the
// web inspector exists only in debug mode.
//
// All methods run on the GTK main thread, except the EventSink's emit(),
// which is safe from any thread.
#pragma once

#include <memory>
#include <string>

#include "gui/shell.h"
#include "gui/bridge_api.h"

namespace orvane::gui {

struct WindowOptions {
  bool debug = false;  // enables the web inspector
};

// Runs the application: creates the window, starts the page, runs the GTK
// main loop until the window closes. Returns the process exit status.
// When a window of the same configuration directory already runs on the
// session bus, that window comes to the front and this call returns 0
// without opening one (see instance_id.h); without a session bus every
// start opens its own window.
// `make` builds the shell once the window exists (the start-up
// hook); it receives the sink through which events reach the page.
using ShellFactory = std::unique_ptr<Shell> (*)(EventSink& sink, void* user);
int run_window(const WindowOptions& options, ShellFactory make, void* user);

}  // namespace orvane::gui
