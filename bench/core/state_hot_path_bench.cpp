// What a whole state for the page costs (a state-update): apply an event,
// copy the state, encode the copy. The event bridge sends change sets
// instead (bench/gui/event_bridge_bench.cpp). Measured for states
// holding 10, 1,000 and 10,000 orders (500 instruments, 500 prices), with the
// state's snapshot writer and, as the baseline in the same run, the JSON
// library's DOM of the same ten members (dom_snapshot below).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/busy_session.h"
#include "core/base/json.h"
#include "core/state.h"

namespace orvane {
namespace {

using bench::kPrices;
using bench::make_state;
using bench::symbol_of;

template <typename T>
Json dom_list(const std::vector<T>& items) {
  Json j = Json::array();
  auto& out = j.get_ref<Json::array_t&>();
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(to_json(item));
  return j;
}

// The baseline: the snapshot built as a JSON library tree, member by member,
// then dumped. Its text equals snapshot_json()'s (tests/core/snapshot_test.cpp
// holds the writer to the library's encoding).
std::string dom_snapshot(const AppState& s) {
  Json j = Json::object();
  j["current_account"] = s.current_account() ? to_json(*s.current_account()) : Json(nullptr);
  j["accounts"] = dom_list(s.accounts());
  j["metrics"] = s.metrics() ? to_json(*s.metrics()) : Json(nullptr);
  j["positions"] = dom_list(s.positions());
  j["orders"] = dom_list(s.orders());
  j["instruments"] = dom_list(s.instruments());
  Json prices = Json::object();
  // Symbols are unique map keys, so the members can be appended unchecked.
  auto& members =
      static_cast<std::vector<std::pair<const std::string, Json>>&>(prices.get_ref<Json::object_t&>());
  members.reserve(s.prices().size());
  for (const auto& [symbol, quote] : s.prices()) members.emplace_back(symbol, to_json(quote));
  j["prices"] = std::move(prices);
  j["connected"] = s.connected();
  j["status"] = s.status();
  j["short_locate_requests"] = dom_list(s.short_locate_requests());
  return dump_json(j);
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
  hot_path(bench, [](const AppState& s) { return dom_snapshot(s); });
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
    std::string text = dom_snapshot(state);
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
