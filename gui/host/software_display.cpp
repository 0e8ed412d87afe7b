#include "gui/host/software_display.h"

#include <cstdlib>
#include <filesystem>

namespace orvane::gui {

namespace {
// GTK 3 opens no GL while this holds "disable".
constexpr const char* kGdkGl = "GDK_GL";
// The EGL vendors (libglvnd's list of JSON files) to load; a file that
// cannot exist names none, and the engine's display in this process fails
// quietly: it falls back to shared memory, as it does without a GPU anyway.
constexpr const char* kEglVendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr const char* kNoVendor = "/nonexistent/orvane-no-egl-vendor.json";
}  // namespace

bool has_gpu_render_node() {
  std::error_code ec;
  std::filesystem::directory_iterator it("/dev/dri", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

GlOffInWindowProcess::GlOffInWindowProcess() {
  // A user's own GDK_GL setting is theirs to keep.
  if (std::getenv(kGdkGl) == nullptr) set_gdk_gl_ = ::setenv(kGdkGl, "disable", 0) == 0;
  if (const char* own = std::getenv(kEglVendors)) egl_vendors_ = own;
  ::setenv(kEglVendors, kNoVendor, 1);
}

void GlOffInWindowProcess::restore() {
  if (!active_) return;
  active_ = false;
  if (set_gdk_gl_) ::unsetenv(kGdkGl);
  if (egl_vendors_) {
    ::setenv(kEglVendors, egl_vendors_->c_str(), 1);
  } else {
    ::unsetenv(kEglVendors);
  }
}

}  // namespace orvane::gui
