// ibgw-sim: the IB Gateway simulator as a program, for demos and for
// clients written in other languages. Prints one line
// "ibgw-sim listening on HOST:PORT" to standard output (and the port to
// --port-file) once it accepts connections, also with --port 0, then runs
// until SIGINT or SIGTERM.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/file.h"
#include "tools/ibgw-sim/simulator.h"

namespace {

std::vector<std::string> split_accounts(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// Rows of the scenario that name an account no longer offered move to the
// first account, so --accounts keeps the scenario's data visible.
void retarget(ibsim::Options& o, const std::vector<std::string>& accounts) {
  auto keep = [&](std::string& account) {
    if (std::find(accounts.begin(), accounts.end(), account) == accounts.end()) account = accounts.front();
  };
  for (auto& p : o.positions) keep(p.account);
  for (auto& s : o.open_orders) keep(s.account);
  for (auto& r : o.summary) {
    if (r.tag == "AccountOrGroup" && r.value == r.account) {
      keep(r.account);
      r.value = r.account;
    } else {
      keep(r.account);
    }
  }
  o.accounts = accounts;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"IB Gateway simulator: the TWS API on loopback"};
  std::string host = "127.0.0.1";
  int port = 4002;
  int server_version = 176;
  int min_server_version = 100;
  std::string accounts;
  std::string scenario_name = "demo";
  int pnl_interval_ms = 1000;
  bool refuse = false;
  bool close_during_handshake = false;
  int close_after_ms = -1;
  bool no_price_walk = false;
  std::string port_file;
  app.add_option("--host", host, "address to bind")->capture_default_str();
  app.add_option("--port", port, "port to listen on; 0 picks a free one")->capture_default_str()->check(CLI::Range(0, 65535));
  app.add_option("--server-version", server_version, "highest server version offered")->capture_default_str()->check(CLI::Range(100, 193));
  app.add_option("--min-server-version", min_server_version, "clients whose maximum is below this are closed")->capture_default_str();
  app.add_option("--accounts", accounts, "comma-separated managed accounts (DU... are paper), replacing the scenario's");
  app.add_option("--scenario", scenario_name, "demo or empty")->capture_default_str()->check(CLI::IsMember({"demo", "empty"}));
  app.add_option("--pnl-interval-ms", pnl_interval_ms, "P&L update interval")->capture_default_str()->check(CLI::Range(10, 600000));
  app.add_flag("--refuse", refuse, "fault: bind the port but never listen (connections are refused)");
  app.add_flag("--close-during-handshake", close_during_handshake, "fault: close after reading the greeting");
  app.add_option("--close-after-ms", close_after_ms, "fault: close each connection this long after its start-API");
  app.add_flag("--no-price-walk", no_price_walk, "keep prices still");
  app.add_option("--port-file", port_file, "write the bound port to this file once listening");
  CLI11_PARSE(app, argc, argv);

  auto chosen = ibsim::scenario(scenario_name);
  if (!chosen.ok()) {
    std::cerr << "ibgw-sim: " << chosen.error().message() << "\n";
    return 2;
  }
  ibsim::Options options = std::move(chosen.value());
  if (!accounts.empty()) {
    auto list = split_accounts(accounts);
    if (list.empty()) {
      std::cerr << "ibgw-sim: --accounts names no account\n";
      return 2;
    }
    retarget(options, list);
  }
  options.host = host;
  options.port = static_cast<std::uint16_t>(port);
  options.server_version = server_version;
  options.min_server_version = min_server_version;
  options.pnl_interval = std::chrono::milliseconds(pnl_interval_ms);
  options.faults.refuse = refuse;
  options.faults.close_during_handshake = close_during_handshake;
  if (close_after_ms >= 0) options.faults.close_after = std::chrono::milliseconds(close_after_ms);
  if (no_price_walk) options.price_walk = false;

  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  ibsim::Simulator sim(options);
  if (auto started = sim.start(); !started.ok()) {
    std::cerr << "ibgw-sim: " << started.error().message() << "\n";
    return 1;
  }
  if (!port_file.empty()) {
    // Replaced whole, so a reader never sees half a number.
    if (auto written = orvane::replace_file(port_file, std::to_string(sim.port()) + "\n"); !written) {
      std::cerr << "ibgw-sim: cannot write " << port_file << ": " << written.error().text() << "\n";
      return 1;
    }
  }
  std::cout << "ibgw-sim " << (refuse ? "refusing on " : "listening on ") << host << ":" << sim.port() << std::endl;
  int signal = 0;
  sigwait(&stop_signals, &signal);
  sim.stop();
  return 0;
}
