// Frames per second and megabytes per second through the push pipeline
// (parse_atmosphere_frame + WsEnvelope::into_message +
// DxTradeMessage::into_broker_events) for realistic ORDERS and QUOTE frames,
// beside parsing the same envelope bytes with the JSON library alone. After
// the runs a table prints both throughputs and their ratio.
//
// The hostile-frame runs feed frames of many "{|" parts at growing sizes: a
// linear parser keeps its bytes per second as the frame grows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/dxtrade/wire/frame_parser.h"

namespace {

using orvane::Json;

// An order as the platform pushes it (the members of the real ORDERS body).
Json order_json(int i) {
  Json leg = Json::object();
  leg["instrument"] = "SYM" + std::to_string(i % 40);
  leg["positionEffect"] = "OPENING";
  leg["price"] = 100.25 + i;
  leg["legRatio"] = 1;
  leg["quantity"] = 100;
  leg["filledQuantity"] = 0;
  leg["remainingQuantity"] = 100;
  leg["averagePrice"] = nullptr;
  Json o = Json::object();
  o["accountId"] = "ACC-1001";
  o["orderId"] = 900000 + i;
  o["orderCode"] = "DX" + std::to_string(900000 + i);
  o["version"] = 3;
  o["clientOrderId"] = "gwt-uid-4821-0f8fad5b-d9cb-469f-a165-70867728950e";
  o["actionCode"] = "NEW";
  o["legCount"] = 1;
  o["type"] = "LIMIT";
  o["status"] = "WORKING";
  o["finalStatus"] = false;
  o["timeInForce"] = "DAY";
  o["legs"] = Json::array({leg});
  o["orderChainId"] = 900000 + i;
  o["quantity"] = i % 2 ? -100 : 100;
  o["limitPrice"] = 100.25 + i;
  o["averagePrice"] = nullptr;
  o["filledQuantity"] = 0;
  o["remainingQuantity"] = 100;
  o["instruments"] = Json{{"SYM" + std::to_string(i % 40), Json{{"id", 1000 + i % 40}, {"symbol", "SYM"}}}};
  o["createdTime"] = 1700000000000LL + i;
  o["modifiedTime"] = 1700000000500LL + i;
  return o;
}

std::string envelope(const std::string& type, const Json& account, const Json& body) {
  Json e = Json::object();
  e["type"] = type;
  e["accountId"] = account;
  e["body"] = body;
  return orvane::dump_json(e);
}

// "len|envelope|len|envelope..." as the platform frames several pushes.
std::string frame_of(const std::vector<std::string>& envelopes) {
  std::string f;
  for (const auto& e : envelopes) {
    if (!f.empty()) f += '|';
    f += std::to_string(e.size()) + "|" + e;
  }
  return f;
}

struct Sample {
  std::string frame;
  std::vector<std::string> envelopes;  // the JSON parts of the frame
};

Sample orders_sample() {
  Json body = Json::array();
  for (int i = 0; i < 25; ++i) body.push_back(order_json(i));
  std::vector<std::string> envs{envelope("ORDERS", "ACC-1001", body)};
  return {frame_of(envs), envs};
}

Sample quotes_sample() {
  std::vector<std::string> envs;
  for (int i = 0; i < 8; ++i) {
    Json q = Json::object();
    q["symbol"] = "SYM" + std::to_string(i);
    q["bid"] = 191.43 + i;
    q["ask"] = 191.45 + i;
    q["markPrice"] = 191.44 + i;
    q["date"] = 1700000000123LL + i;
    envs.push_back(envelope("QUOTE", nullptr, Json::array({q})));
  }
  return {frame_of(envs), envs};
}

const Sample& sample(int which) {
  static const Sample orders = orders_sample();
  static const Sample quotes = quotes_sample();
  return which == 0 ? orders : quotes;
}

void Pipeline(benchmark::State& state) {
  const Sample& s = sample(static_cast<int>(state.range(0)));
  size_t events = 0;
  for (auto _ : state) {
    auto parsed = orvane::dxtrade::wire::parse_atmosphere_frame(s.frame);
    for (auto& m : parsed.messages) events += std::move(m).into_broker_events().size();
    benchmark::DoNotOptimize(events);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.frame.size()));
  state.SetLabel(state.range(0) == 0 ? "ORDERS" : "QUOTE");
}

void JsonOnly(benchmark::State& state) {
  const Sample& s = sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const auto& e : s.envelopes) {
      Json j = Json::parse(e);
      benchmark::DoNotOptimize(j);
    }
  }
  // The same bytes as the pipeline is charged for, so the rates compare.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.frame.size()));
  state.SetLabel(state.range(0) == 0 ? "ORDERS" : "QUOTE");
}

void HostileFrame(benchmark::State& state) {
  std::string frame;
  while (frame.size() < static_cast<size_t>(state.range(0))) frame += "{\"a\":\"|{|";
  for (auto _ : state) {
    auto parsed = orvane::dxtrade::wire::parse_atmosphere_frame(frame);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

BENCHMARK(Pipeline)->Arg(0)->Arg(1);
BENCHMARK(JsonOnly)->Arg(0)->Arg(1);
BENCHMARK(HostileFrame)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20);

// Prints the usual table, then pipeline against baseline per frame kind.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      std::string name = r.benchmark_name();
      auto bytes = r.counters.find("bytes_per_second");
      auto items = r.counters.find("items_per_second");
      if (bytes == r.counters.end() || items == r.counters.end()) continue;
      rates_[name] = {items->second.value, bytes->second.value};
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-8s %16s %12s %16s %12s %8s\n", "frame", "pipeline fr/s", "MB/s", "json-only fr/s", "MB/s",
                "ratio");
    for (int which : {0, 1}) {
      auto p = rates_.find("Pipeline/" + std::to_string(which));
      auto j = rates_.find("JsonOnly/" + std::to_string(which));
      if (p == rates_.end() || j == rates_.end()) continue;
      std::printf("%-8s %16.0f %12.1f %16.0f %12.1f %8.2f\n", which == 0 ? "ORDERS" : "QUOTE", p->second.first,
                  p->second.second / 1e6, j->second.first, j->second.second / 1e6, p->second.second / j->second.second);
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
