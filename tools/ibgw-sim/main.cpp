// ibgw-sim: the IB Gateway simulator as a program, for demos, the load run
// and clients written in other languages. Prints one line
// "ibgw-sim listening on HOST:PORT" to standard output (and the port to
// --port-file) once it accepts connections, also with --port 0, then runs
// until SIGINT or SIGTERM. tools/ibgw-sim/README.md describes the options.
#include <CLI/CLI.hpp>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>

#include "core/base/file.h"
#include "tools/ibgw-sim/simulator.h"

namespace {

// Cuts the text at commas and drops empty pieces, so "DU1,,DU2," gives DU1 and DU2, and "," gives
// an empty list. Spaces are kept as part of the item.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// Folds the names to upper case, so "aapl,AAPL" becomes the single entry AAPL. An empty option
// gives an empty set.
std::set<std::string> symbol_set(const std::string& text) {
  std::set<std::string> out;
  for (auto symbol : split_list(text)) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (auto& ch : symbol) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    out.insert(symbol);
  }
  return out;
}

// Rows of the scenario that name an account no longer offered move to the
// first account, so --accounts keeps the scenario's data visible.
void retarget(ibsim::Options& o, const std::vector<std::string>& accounts) {
  // Falls back to front(), so the account list must hold at least one name; main checks that
  // before it calls retarget.
  auto keep = [&](std::string& account) {
    if (std::find(accounts.begin(), accounts.end(), account) == accounts.end()) account = accounts.front();
  };
  for (auto& p : o.positions) keep(p.account);
  for (auto& s : o.open_orders) keep(s.account);
  for (auto& r : o.summary) {
    // This row carries the account name in its value as well, so both must change together or the
    // summary would report an account that is gone. With a list of DU9, a row DU1/DU1 becomes
    // DU9/DU9.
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

// Starts from a scenario, lays the command line over it, then runs the simulator until a stop
// signal arrives. The order matters: the scenario is chosen first, generated load is added next,
// accounts are retargeted after that, and the single options overwrite what is left. Returns 2
// when the scenario or the account list is unusable, 1 when the simulator cannot start or the port
// file cannot be written, and 0 after a normal stop.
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
  // Negative means the fault is off, which leaves 0 free as a real delay.
  int close_after_ms = -1;
  bool no_price_walk = false;
  std::string port_file;
  // Optional, so that leaving the option out keeps the rate the scenario came with, while an
  // explicit 0 is still passed on.
  std::optional<double> tick_rate;
  std::string market_data = "live";
  std::string no_data_symbols;
  std::string no_live_symbols;
  bool pacing_limit = false;
  int max_tickers = 0;
  bool no_history = false;
  bool no_tick_by_tick = false;
  std::string message_log;
  std::string tick_log;
  // Optional for both counts, because the fallback depends on the scenario: the load scenario
  // takes 2000 orders and 50 positions, the others add none.
  std::optional<int> orders;
  std::optional<int> positions;
  app.add_option("--host", host, "address to bind")->capture_default_str();
  app.add_option("--port", port, "port to listen on; 0 picks a free one")->capture_default_str()->check(CLI::Range(0, 65535));
  app.add_option("--server-version", server_version, "highest server version offered")->capture_default_str()->check(CLI::Range(100, 193));
  app.add_option("--min-server-version", min_server_version, "clients whose maximum is below this are closed")->capture_default_str();
  app.add_option("--accounts", accounts, "comma-separated managed accounts (DU... are paper), replacing the scenario's");
  app.add_option("--scenario", scenario_name, "demo, empty or load")->capture_default_str()->check(CLI::IsMember({"demo", "empty", "load"}));
  app.add_option("--pnl-interval-ms", pnl_interval_ms, "P&L update interval")->capture_default_str()->check(CLI::Range(10, 600000));
  app.add_flag("--refuse", refuse, "fault: bind the port but never listen (connections are refused)");
  app.add_flag("--close-during-handshake", close_during_handshake, "fault: close after reading the greeting");
  app.add_option("--close-after-ms", close_after_ms, "fault: close each connection this long after its start-API");
  app.add_flag("--no-price-walk", no_price_walk, "keep prices still (ticks still flow, repeating the values)");
  app.add_option("--port-file", port_file, "write the bound port to this file once listening");
  app.add_option("--tick-rate", tick_rate,
                 "price ticks per second across all streamed symbols (default 4 per symbol; load: 1000)")
      ->check(CLI::Range(0.0, 100000.0));
  app.add_option("--market-data", market_data,
                 "live; no-live (10167 and delayed ticks after reqMarketDataType 3/4, else 354); none (10168)")
      ->capture_default_str()->check(CLI::IsMember({"live", "no-live", "none"}));
  app.add_option("--no-data-symbols", no_data_symbols, "comma-separated symbols answered 10168 whatever --market-data says");
  app.add_option("--no-live-symbols", no_live_symbols, "comma-separated symbols answered as under --market-data no-live");
  app.add_flag("--pacing-limit", pacing_limit,
               "past 50 client messages within a second: error 100, then close the connection; historical "
               "requests past the gateway's limits: error 162");
  app.add_flag("--no-history", no_history, "reqHistoricalData answers error 162 (no market data permissions)");
  app.add_flag("--no-tick-by-tick", no_tick_by_tick,
               "reqTickByTickData answers error 10190 (the most tick-by-tick requests reached)");
  app.add_option("--max-tickers", max_tickers, "error 101 past this many simultaneous tickers of a connection (0: no limit)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--message-log", message_log,
                 "append \"EPOCH_MS msg CLIENT_ID MESSAGE_ID ID\" per client message to this file (flushed per line)");
  app.add_option("--tick-log", tick_log,
                 "append \"EPOCH_MS tick CLIENT_ID TICKER_ID TICK_TYPE PRICE\" per price tick sent (may be the message log)");
  app.add_option("--orders", orders, "orders of the first account entered in TWS (load: default 2000; others: added)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--positions", positions, "positions on generated symbols S001.. (load: default 50; others: added)")
      ->check(CLI::NonNegativeNumber);
  // The macro returns from main by itself on a parse error or after printing the help, so the code
  // below sees options that passed their checks.
  CLI11_PARSE(app, argc, argv);

  // The load scenario gets its counts here, while it is built; an explicit --orders 0 is honoured,
  // since value_or replaces a missing value and not a zero.
  auto chosen = scenario_name == "load" ? ibsim::load_scenario(orders.value_or(2000), positions.value_or(50))
                                        : ibsim::scenario(scenario_name);
  if (!chosen.ok()) {
    std::cerr << "ibgw-sim: " << chosen.error().message() << "\n";
    return 2;
  }
  ibsim::Options options = std::move(chosen.value());
  // Load is excluded because its counts were already used above and would be added twice. For the
  // others, one count given alone leaves the other at 0: --orders 10 adds ten orders and no
  // positions.
  if (scenario_name != "load" && (orders || positions)) {
    ibsim::add_load(options, orders.value_or(0), positions.value_or(0));
  }
  if (!accounts.empty()) {
    auto list = split_list(accounts);
    // The option can be non-empty and still name nothing, as with ",". Going on would make
    // retarget take the front of an empty list.
    if (list.empty()) {
      std::cerr << "ibgw-sim: --accounts names no account\n";
      return 2;
    }
    // Runs after add_load, so rows added there are checked against the new accounts too.
    retarget(options, list);
  }
  options.host = host;
  // The range check on the option keeps the value within 0 to 65535, so the narrowing loses
  // nothing.
  options.port = static_cast<std::uint16_t>(port);
  options.server_version = server_version;
  options.min_server_version = min_server_version;
  options.pnl_interval = std::chrono::milliseconds(pnl_interval_ms);
  options.faults.refuse = refuse;
  options.faults.close_during_handshake = close_during_handshake;
  if (close_after_ms >= 0) options.faults.close_after = std::chrono::milliseconds(close_after_ms);
  // The flag can switch the walk off but not on; without it the scenario's own setting stands.
  if (no_price_walk) options.price_walk = false;
  if (tick_rate) options.market_data.tick_rate = *tick_rate;
  // The membership check allows three words, so whatever is not "none" or "no-live" here is
  // "live".
  options.market_data.access = market_data == "none"      ? ibsim::MarketDataAccess::None
                               : market_data == "no-live" ? ibsim::MarketDataAccess::NoLive
                                                          : ibsim::MarketDataAccess::Live;
  options.market_data.no_data_symbols = symbol_set(no_data_symbols);
  options.market_data.delayed_only_symbols = symbol_set(no_live_symbols);
  options.market_data.max_tickers = max_tickers;
  options.market_data.no_history = no_history;
  options.market_data.no_tick_by_tick = no_tick_by_tick;
  options.pacing_limit = pacing_limit;
  options.message_log = message_log;
  options.tick_log = tick_log;

  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // New threads inherit this mask, so none of the simulator's threads takes the signal with its
  // default action, which would end the process before stop() runs. The mask also has to be in
  // place for sigwait below.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  ibsim::Simulator sim(options);
  if (auto started = sim.start(); !started.ok()) {
    std::cerr << "ibgw-sim: " << started.error().message() << "\n";
    return 1;
  }
  // Comes after start(), when sim.port() can give the port really bound, which matters with --port
  // 0.
  if (!port_file.empty()) {
    // Replaced whole, so a reader never sees half a number.
    if (auto written = orvane::replace_file(port_file, std::to_string(sim.port()) + "\n"); !written) {
      std::cerr << "ibgw-sim: cannot write " << port_file << ": " << written.error().text() << "\n";
      return 1;
    }
  }
  // endl flushes, so a program reading this through a pipe gets the line at once instead of when
  // the buffer fills.
  std::cout << "ibgw-sim " << (refuse ? "refusing on " : "listening on ") << host << ":" << sim.port() << std::endl;
  int signal = 0;
  // A signal that arrived since the mask was set is still pending and is taken here at once, so an
  // early stop request is not lost.
  sigwait(&stop_signals, &signal);
  sim.stop();
  return 0;
}
