// A last word from a dying process: on a fatal signal, or a C++ exception
// nobody caught, the program writes what happened and the call stack to
// standard error before it ends as it would have. A trader's bug report,
// and a test run's log, then say where instead of only that.
#pragma once

namespace orvane::gui {

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT and
// the terminate handler. Call once, early in main.
void install_crash_report();

}  // namespace orvane::gui
