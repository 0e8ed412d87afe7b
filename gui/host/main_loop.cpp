#include "gui/host/main_loop.h"

namespace orvane::gui {

void post_to_main_loop(GSourceFunc fn, gpointer data) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, fn, data, nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace orvane::gui
