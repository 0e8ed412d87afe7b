// What the event bridge does after every event: apply it under the state
// lock, copy the state, encode the copy for the page. Measured for states
// holding 10, 1,000 and 10,000 orders (500 instruments, 500 prices), with the
// streaming snapshot writer and, as the baseline in the same run, the JSON
// library's DOM (dump_json(snapshot())).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "core/state.h"

namespace orvane {
namespace {

constexpr int kInstruments = 500;
constexpr int kPrices = 500;
constexpr int kPositions = 50;

std::string symbol_of(int i) { return "SYM" + std::to_string(i); }

Order make_order(int i) {
  Order o;
  o.account = "ACC-1";
  o.order_id = std::to_string(900000000 + i);
  o.order_code = "OC" + std::to_string(i);
  o.version = 1 + i % 5;
  o.client_order_id = "c-" + std::to_string(i);
  o.action_code = "NEW";
  o.leg_count = 1;
  o.order_type = i % 2 ? "LIMIT" : "MARKET";
  o.instrument = symbol_of(i % kInstruments);
  o.status = i % 3 ? "WORKING" : "COMPLETED";
  o.final_status = i % 3 == 0;
  o.side = i % 2 ? "BUY" : "SELL";
  o.tif = "DAY";
  o.legs = std::vector<OrderLeg>{
      OrderLeg{o.instrument, "OPENING", 100.25 + i * 0.01, 1.0, 100.0, 0.0, 100.0, std::nullopt}};
  o.issue_time = "2024-03-01T14:30:00Z";
  o.transaction_time = "2024-03-01T14:30:01Z";
  o.order_chain_id = std::to_string(800000000 + i);
  o.quantity = 100.0;
  o.limit_price = 100.25 + i * 0.01;
  o.filled_quantity = 0.0;
  o.remaining_quantity = 100.0;
  o.time_in_force = "DAY";
  return o;
}

Instrument make_instrument(int i) {
  Instrument ins;
  ins.id = std::to_string(1000 + i);
  ins.symbol = symbol_of(i);
  ins.description = "Instrument number " + std::to_string(i);
  ins.instrument_type = "STOCK";
  ins.currency = "USD";
  ins.currency_precision = 2;
  ins.precision = 2;
  ins.pips_size = 0.01;
  ins.quantity_increment = 1.0;
  ins.quantity_precision = 0;
  ins.price_increment = 0.01;
  ins.lot_size = 1.0;
  ins.multiplier = 1.0;
  ins.open = true;
  ins.additional_fields = std::map<std::string, std::string>{{"borrowStatus", "ETB"}};
  return ins;
}

AppState make_state(int orders) {
  AppState s;
  s.connected = true;
  s.status = "Connected";
  Account a;
  a.id = "ACC-1";
  a.paper_money = true;
  a.currency = "USD";
  s.apply(event::Accounts{a, {a}});
  AccountMetrics m;
  m.equity = 100000.0;
  m.stock_buying_power = 400000.0;
  m.open_pl = -12.5;
  s.apply(event::AccountMetrics{"ACC-1", m});
  event::Instruments instruments;
  for (int i = 0; i < kInstruments; ++i) instruments.instruments.push_back(make_instrument(i));
  s.apply(std::move(instruments));
  for (int i = 0; i < kPrices; ++i) {
    s.apply(event::PriceUpdate{PriceQuote{symbol_of(i), 100.0 + i, 100.05 + i, 100.02 + i, 1709303400000}});
  }
  event::Positions positions{"ACC-1", {}};
  for (int i = 0; i < kPositions; ++i) {
    Position p;
    p.uid = "pos-" + std::to_string(i);
    p.account_id = "ACC-1";
    p.position_key = PositionKey{std::to_string(1000 + i), "PC-" + std::to_string(i)};
    p.quantity = 100.0 * (i % 2 ? 1 : -1);
    p.cost_basis = 100.0 + i;
    p.time = 1709303400000;
    positions.positions.push_back(std::move(p));
  }
  s.apply(std::move(positions));
  event::Orders list{"ACC-1", {}};
  for (int i = 0; i < orders; ++i) list.orders.push_back(make_order(i));
  s.apply(std::move(list));
  return s;
}

// Price ticks are by far the most frequent event.
event::PriceUpdate tick(int64_t n) {
  int i = static_cast<int>(n % kPrices);
  return event::PriceUpdate{PriceQuote{symbol_of(i), std::nullopt, std::nullopt, 100.0 + (n % 1000) * 0.01, n}};
}

template <typename Encode>
void hot_path(benchmark::State& bench, Encode encode) {
  AppState state = make_state(static_cast<int>(bench.range(0)));
  int64_t n = 0;
  int64_t bytes = 0;
  for (auto _ : bench) {
    bool applied = state.apply(tick(n++));
    if (applied) {
      AppState copy = state;
      std::string text = encode(copy);
      bytes += static_cast<int64_t>(text.size());
      benchmark::DoNotOptimize(text.data());
    }
  }
  bench.SetItemsProcessed(n);
  bench.SetBytesProcessed(bytes);
  bench.counters["json_bytes"] = static_cast<double>(bytes) / static_cast<double>(n ? n : 1);
}

void BM_HotPath_Writer(benchmark::State& bench) {
  hot_path(bench, [](const AppState& s) { return s.snapshot_json(); });
}

void BM_HotPath_DomBaseline(benchmark::State& bench) {
  hot_path(bench, [](const AppState& s) { return dump_json(s.snapshot()); });
}

// The parts on their own, to see where the time goes.
void BM_CopyOnly(benchmark::State& bench) {
  AppState state = make_state(static_cast<int>(bench.range(0)));
  for (auto _ : bench) {
    AppState copy = state;
    benchmark::DoNotOptimize(copy.orders.data());
  }
  bench.SetItemsProcessed(bench.iterations());
}

void BM_EncodeOnly_Writer(benchmark::State& bench) {
  AppState state = make_state(static_cast<int>(bench.range(0)));
  int64_t bytes = 0;
  for (auto _ : bench) {
    std::string text = state.snapshot_json();
    bytes += static_cast<int64_t>(text.size());
    benchmark::DoNotOptimize(text.data());
  }
  bench.SetItemsProcessed(bench.iterations());
  bench.SetBytesProcessed(bytes);
}

void BM_EncodeOnly_DomBaseline(benchmark::State& bench) {
  AppState state = make_state(static_cast<int>(bench.range(0)));
  int64_t bytes = 0;
  for (auto _ : bench) {
    std::string text = dump_json(state.snapshot());
    bytes += static_cast<int64_t>(text.size());
    benchmark::DoNotOptimize(text.data());
  }
  bench.SetItemsProcessed(bench.iterations());
  bench.SetBytesProcessed(bytes);
}

BENCHMARK(BM_HotPath_Writer)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HotPath_DomBaseline)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyOnly)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeOnly_Writer)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeOnly_DomBaseline)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
