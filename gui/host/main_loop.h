// Handing work from any thread to the window's main loop.
#pragma once

#include <glib.h>

namespace orvane::gui {

// Queues `fn(data)` to run once on the thread that iterates the default
// main context (the window's), at the default priority, even when called
// from that thread. Unlike g_main_context_invoke it never runs `fn` on the
// calling thread: a worker can acquire the default context between two
// iterations of the main loop, and what `fn` touches (WebKit's pending
// requests) belongs to the main thread alone.
void post_to_main_loop(GSourceFunc fn, gpointer data);

}  // namespace orvane::gui
