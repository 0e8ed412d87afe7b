// dxtrade-sim: the dxTrade platform simulator as a process, for the demo,
// the end-to-end tests and the load run. Prints the base URL (and the CA
// file with --tls) on standard output once it listens, then runs until
// SIGINT or SIGTERM.
#include <csignal>
#include <iostream>

#include <CLI/CLI.hpp>

#include "core/base/file.h"
#include "tools/dxtrade-sim/simulator.h"

namespace {

// "METHOD:PATH:STATUS", "PATH:STATUS" or "PATH" (status 500).
bool parse_fail_rule(const std::string& text, dxsim::FailRule& rule) {
  std::string rest = text;
  auto first = rest.find(':');
  // Text before the first colon is a method only when the rule does not open with a slash.
  // "POST:/orders:503" gives POST and leaves "/orders:503", while "/orders:503" keeps its colon
  // for the status below.
  if (first != std::string::npos && rest[0] != '/') {
    rule.method = rest.substr(0, first);
    rest = rest.substr(first + 1);
  }
  // The status follows the last colon, so "/orders:503" splits into "/orders" and 503. A path with
  // a colon of its own needs an explicit status, or its tail is taken for the number.
  auto colon = rest.rfind(':');
  if (colon != std::string::npos) {
    try {
      // stoi throws when no number leads the text or when it does not fit an int; either way the
      // rule is refused and the process does not end.
      rule.status = std::stoi(rest.substr(colon + 1));
    } catch (const std::exception&) {
      return false;
    }
    rest = rest.substr(0, colon);
  }
  rule.path = rest;
  // A method given alone fails here too: "POST" has no colon, so it becomes the path and lacks the
  // slash.
  return !rule.path.empty() && rule.path[0] == '/' && rule.status >= 100 && rule.status <= 599;
}

}  // namespace

// Builds the options in two layers, the scenario first and the command line over it, then starts
// the simulator and sleeps until a stop signal. It returns 2 for a bad scenario or --fail rule, 1
// when starting or writing the port file fails, and 0 after a signal.
int main(int argc, char** argv) {
  CLI::App app{"dxTrade platform simulator on loopback"};
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  bool tls = false;
  std::string cert_dir, username, password, scenario = "demo", port_file, framing = "separated";
  // Optional values tell an option that was not given from one set to zero, so the scenario's rate
  // stays unless the user names another.
  std::optional<double> quote_rate, storm_rate;
  int orders = 2000;
  int positions = 50;
  bool never_accounts = false, no_current = false, garbage = false, pipes = false, no_csrf = false,
       no_tracking = false, refuse_ws = false, quiet_market = false, all_symbols = false,
       changed_orders_only = false;
  std::optional<int> drop_after_ms, locate_ttl_ms, locate_delay_ms;
  std::vector<std::string> fails;

  app.add_option("--host", host, "Address to listen on")->capture_default_str();
  app.add_option("--port", port, "Port (0 = any free port)")->capture_default_str();
  app.add_flag("--tls", tls, "Serve HTTPS/WSS (plain HTTP stays available on the same port)");
  app.add_option("--cert-dir", cert_dir, "Where the CA and server certificate are written or reused");
  app.add_option("--username", username, "Accepted user name (default: the scenario's)");
  app.add_option("--password", password, "Accepted password (default: the scenario's)");
  app.add_option("--scenario", scenario, "demo, empty or load")->capture_default_str();
  app.add_option("--orders", orders, "Orders of the load scenario")->capture_default_str();
  app.add_option("--positions", positions, "Positions of the load scenario, each in a symbol of its own")
      ->capture_default_str();
  app.add_option("--quote-rate", quote_rate, "Quote updates per second (all symbols together)");
  app.add_flag("--quote-all-symbols", all_symbols, "Every session gets every symbol's quotes");
  app.add_flag("--quiet-market", quiet_market, "Prices move only by control requests");
  app.add_option("--storm-rate", storm_rate, "Order storm: order transitions per second (new, working, part fill, end)");
  app.add_flag("--changed-orders-only", changed_orders_only, "ORDERS messages carry only the orders that changed");
  app.add_option("--port-file", port_file, "Write the bound port to this file");
  app.add_flag("--never-send-accounts", never_accounts, "Fault: ACCOUNTS is never pushed");
  app.add_flag("--no-current-account", no_current, "Fault: ACCOUNTS names no current account");
  app.add_flag("--garbage-frames", garbage, "Fault: malformed frames between real pushes");
  app.add_flag("--pipe-in-strings", pipes, "Fault: \"|\" inside JSON strings of pushes");
  app.add_flag("--no-csrf", no_csrf, "Fault: start page without the csrf marker");
  app.add_flag("--no-tracking-id", no_tracking, "Fault: no tracking id frame");
  app.add_flag("--refuse-websocket", refuse_ws, "Fault: the push upgrade is answered 503");
  app.add_option("--framing", framing, "separated (len|{..}|len|{..}) or concatenated (len|{..}len|{..})")
      ->check(CLI::IsMember({"separated", "concatenated"}));
  app.add_option("--drop-push-after-ms", drop_after_ms, "Fault: cut every push socket after this long");
  app.add_option("--fail", fails, "Fault: answer METHOD:PATH:STATUS (or PATH:STATUS) with an error; repeatable");
  app.add_option("--locate-ttl-ms", locate_ttl_ms, "How long a locate offer stays open");
  app.add_option("--locate-delay-ms", locate_delay_ms, "How long a locate request waits for its offer");
  std::optional<std::int64_t> precheck_delay_ms;
  app.add_option("--precheck-delay-ms", precheck_delay_ms, "Fault: answer the order pre-check this much later");
  std::optional<std::int64_t> answer_delay_ms;
  app.add_option("--answer-delay-ms", answer_delay_ms, "Fault: answer every HTTP request this much later");
  // On a parse error or --help this macro returns from main with CLI11's exit code, so nothing
  // below runs.
  CLI11_PARSE(app, argc, argv);

  auto base = dxsim::scenario(scenario, orders, positions);
  if (!base.ok()) {
    std::cerr << "dxtrade-sim: " << base.error().text() << "\n";
    return 2;
  }
  dxsim::Options o = std::move(base.value());
  o.host = host;
  o.port = port;
  o.tls = tls;
  o.cert_dir = cert_dir;
  if (!username.empty()) o.username = username;
  if (!password.empty()) o.password = password;
  if (quote_rate) o.quote_rate = *quote_rate;
  if (all_symbols) o.quote_all_symbols = true;
  if (quiet_market) o.market_moves = false;
  if (storm_rate) o.storm_rate = *storm_rate;
  if (changed_orders_only) o.changed_orders_only = true;
  if (locate_ttl_ms) o.locate_offer_ttl = std::chrono::milliseconds(*locate_ttl_ms);
  if (locate_delay_ms) o.locate_offer_delay = std::chrono::milliseconds(*locate_delay_ms);
  // Faults given as plain flags are assigned whether or not the flag was used, so they replace the
  // scenario's value; the optional delays are copied only when given.
  o.faults.never_send_accounts = never_accounts;
  if (precheck_delay_ms) o.faults.precheck_delay = std::chrono::milliseconds(*precheck_delay_ms);
  if (answer_delay_ms) o.faults.answer_delay = std::chrono::milliseconds(*answer_delay_ms);
  o.faults.no_current_account = no_current;
  o.faults.garbage_frames = garbage;
  o.faults.pipe_in_strings = pipes;
  o.faults.omit_csrf_marker = no_csrf;
  o.faults.no_tracking_id = no_tracking;
  o.faults.refuse_websocket = refuse_ws;
  o.faults.framing = framing == "concatenated" ? dxsim::Framing::Concatenated : dxsim::Framing::Separated;
  if (drop_after_ms) o.faults.drop_push_after = std::chrono::milliseconds(*drop_after_ms);
  for (const auto& f : fails) {
    dxsim::FailRule rule;
    if (!parse_fail_rule(f, rule)) {
      std::cerr << "dxtrade-sim: bad --fail \"" << f << "\" (want METHOD:PATH:STATUS)\n";
      return 2;
    }
    o.faults.fail_rules.push_back(rule);
  }

  // Block the stop signals before any thread starts, so only sigwait sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Threads inherit the mask of their creator, so this must stay above sim.start(): a thread with
  // these signals unblocked would let them end the process without sim.stop().
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a socket the client has closed then fails with EPIPE instead of killing the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  dxsim::Simulator sim(std::move(o));
  if (auto st = sim.start(); !st.ok()) {
    std::cerr << "dxtrade-sim: " << st.error().text() << "\n";
    return 1;
  }
  // This waits for start(), because with port 0 the real number exists only once the socket is
  // bound.
  if (!port_file.empty()) {
    // Replaced whole, so a reader never sees half a number.
    if (auto written = orvane::replace_file(port_file, std::to_string(sim.port()) + "\n"); !written) {
      std::cerr << "dxtrade-sim: cannot write " << port_file << ": " << written.error().text() << "\n";
      return 1;
    }
  }
  // endl flushes, so a parent reading through a pipe sees the address while the process keeps
  // running.
  std::cout << "dxtrade-sim listening on " << sim.base_url() << std::endl;
  if (tls) std::cout << "dxtrade-sim CA certificate: " << sim.cert_path() << std::endl;
  int sig = 0;
  // A stop signal that came during startup is still pending, so this returns at once and the
  // request is not lost.
  sigwait(&stop_signals, &sig);
  sim.stop();
  return 0;
}
