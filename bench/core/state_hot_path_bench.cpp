// What the event bridge does after every event: apply it under the state
// lock, copy the state, encode the copy for the page. Measured for states
// holding 10, 1,000 and 10,000 orders (500 instruments, 500 prices), with the
// streaming snapshot writer and, as the baseline in the same run, the JSON
// library's DOM (dump_json(snapshot())).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/busy_session.h"
#include "core/json.h"
#include "core/state.h"

namespace orvane {
namespace {

using bench::kPrices;
using bench::make_state;
using bench::symbol_of;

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
    benchmark::DoNotOptimize(copy.orders().data());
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
