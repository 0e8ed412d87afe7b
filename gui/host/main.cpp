// orvane-gui: the program entry.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include <CLI/CLI.hpp>

#include "gui/host/crash_report.h"
#include "gui/host/window_host.h"
#include "gui/journal/latency_report.h"
#include "gui/shell.h"
#include "gui/shell_env.h"
#include "gui/version.h"

namespace {

std::unique_ptr<orvane::gui::Shell> make(orvane::gui::EventSink& sink, void* user) {
  auto* startup = static_cast<orvane::gui::StartupLoad*>(user);
  return orvane::gui::make_shell(std::move(*startup), sink);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"orvane: a day-trading window for dxTrade and Interactive Brokers", "orvane-gui"};
  bool debug = false;
  cli.add_flag("--debug", debug, "Enable debug logging to stderr");
  cli.set_version_flag("--version", std::string(orvane::gui::kProgramName) + " " + orvane::gui::kVersion,
                       "Print the program's name and version and exit");
  bool latency_report = false;
  std::optional<std::string> day;
  auto* report = cli.add_flag("--latency-report", latency_report,
                              "Print a New York day's order latency figures from the order journal and exit");
  cli.add_option("--day", day, "The day for --latency-report (YYYY-MM-DD; default today)")->needs(report);
  CLI11_PARSE(cli, argc, argv);
  if (latency_report) return orvane::gui::print_latency_report(day, orvane::gui::local_shell_env());

  // Before anything else runs: every module reads the switch once, at its
  // first use.
  if (debug && ::setenv("ORVANE_DEBUG", "1", 1) != 0) {
    std::fprintf(stderr, "orvane-gui: cannot set ORVANE_DEBUG: %s\n", std::strerror(errno));
    return 1;
  }

  // A file size limit must fail the write that meets it (the journal and
  // the config saver report their errors), not end the trader's window.
  std::signal(SIGXFSZ, SIG_IGN);
  // One heap for all threads. Messages are parsed on the broker's thread
  // and their records freed on the main one, so an arena per thread keeps
  // memory resident under a quote flood, with no gain in speed on the few
  // threads this window runs.
  ::mallopt(M_ARENA_MAX, 1);
  orvane::gui::install_crash_report();

  orvane::gui::StartupLoad startup = orvane::gui::load_startup_config();
  orvane::gui::WindowOptions options;
  options.debug = debug;  // the web inspector comes only with the flag
  return orvane::gui::run_window(options, &make, &startup);
}
