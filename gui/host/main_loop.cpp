/*
 * Queues a callback as a main-context source, repeated until it returns G_SOURCE_REMOVE.
 */
#include "gui/host/main_loop.h"

namespace orvane::gui {

void post_to_main_loop(GSourceFunc fn, gpointer data) {
  g_idle_add_full(G_PRIORITY_DEFAULT, fn, data, nullptr);
}

}  // namespace orvane::gui
