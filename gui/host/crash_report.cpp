#include "gui/host/crash_report.h"

#include <execinfo.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>

namespace orvane::gui {

namespace {

constexpr int kFrames = 64;

void say(const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); }

// Only async-signal-safe calls from here on: write, backtrace (its first
// call, which may load code, was made at install time) and raise.
void on_fatal_signal(int sig) {
  static volatile std::sig_atomic_t reported = 0;
  if (reported == 0) {
    reported = 1;
    say("orvane-gui: fatal signal ");
    say(sigabbrev_np(sig) != nullptr ? sigabbrev_np(sig) : "?");
    say("; call stack:\n");
    void* frames[kFrames];
    int n = ::backtrace(frames, kFrames);
    ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
  }
  // The web engine chains its own handler in front of this one, so the
  // default goes back explicitly: the process ends as it would have (a
  // core file where the system keeps them).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
}

void on_terminate() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvane-gui: uncaught exception: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "orvane-gui: uncaught exception of an unknown type\n");
    }
  } else {
    std::fprintf(stderr, "orvane-gui: terminate called without an exception\n");
  }
  std::abort();  // reported, with the stack, by the SIGABRT handler
}

}  // namespace

void install_crash_report() {
  void* warm[1];
  (void)::backtrace(warm, 1);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &action, nullptr);
  std::set_terminate(on_terminate);
}

}  // namespace orvane::gui
