// Prints each rectangle the X server reports drawn on the screen (the root
// window and every window on it), one line each:
//   <wall clock, ms since the epoch> <x> <y> <width> <height>
// for the given number of seconds. The first line, "ready", says the
// server is reporting. The load run matches these times against the
// page's own clock (the same wall clock) to tell when a change it handled
// was on screen.
//   screen-damage SECONDS
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double wall_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: screen-damage SECONDS\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "screen-damage: cannot open the display\n");
    return 1;
  }
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    std::fprintf(stderr, "screen-damage: the X server has no DAMAGE extension\n");
    return 1;
  }
  // Raw rectangles: one event per drawing, stamped as it arrives, rather
  // than one per emptied region.
  XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);

  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != event_base + XDamageNotify) continue;
      const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
      std::printf("%.1f %d %d %d %d\n", wall_ms(), damage.area.x, damage.area.y, damage.area.width,
                  damage.area.height);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    poll(&connection, 1, static_cast<int>(left.count()));
  }
  XCloseDisplay(display);
  return 0;
}
