// Drawing without a GPU. The page's process then paints on the CPU and
// hands its frames to the window's process in shared memory, which draws
// them with cairo and needs no GL at all. GTK still opens GLX when it opens
// the display, and the web engine an EGL display when its context is made;
// each loads Mesa's software rasterizer and the LLVM compiler behind it,
// resident in the window's process for nothing.
//
// The page's process does need its EGL display (it ends without one), and
// it inherits this process's environment when the engine starts it, so
// the window's process turns GL off for itself only while GTK and the
// engine's context start, and gives the environment back before the page.
#pragma once

#include <optional>
#include <string>

namespace orvane::gui {

// A DRM render node (/dev/dri/renderD*) is what GL needs to run on a GPU.
bool has_gpu_render_node();

class GlOffInWindowProcess {
 public:
  // Before GTK starts, while this is the only thread: setting the
  // environment is not safe once others may read it.
  GlOffInWindowProcess();
  ~GlOffInWindowProcess() { restore(); }
  GlOffInWindowProcess(const GlOffInWindowProcess&) = delete;
  GlOffInWindowProcess& operator=(const GlOffInWindowProcess&) = delete;

  // After the engine's context is made, before its page process starts.
  // Only takes variables out or puts back a value in its own slot, so the
  // environment's array is never moved under a thread reading it.
  void restore();

 private:
  bool active_ = true;
  bool set_gdk_gl_ = false;
  std::optional<std::string> egl_vendors_;  // the user's own, if any
};

}  // namespace orvane::gui
