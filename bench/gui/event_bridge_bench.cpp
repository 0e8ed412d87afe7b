// The event bridge end to end: an event enters the channel, the bridge
// applies it under the state lock, takes what changed and hands the
// "state-changes" to the EventSink. Sessions of 10, 1,000 and 10,000 orders
// (500 instruments and prices, 50 positions), fed price ticks, the most
// frequent event.
//
// BM_BridgeLatency sends one tick and waits for its change set before the
// next: the counters give the median and p99 of channel-to-sink time.
// BM_BridgeThroughput sends bursts of 100 events at once and counts events
// applied and change sets emitted per second (the "snapshots/s" counter).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bench/support/busy_session.h"
#include "gui/live/event_bridge.h"

namespace orvane::gui {
namespace {

using Clock = std::chrono::steady_clock;
using bench::kInstruments;
using bench::make_state;
using bench::symbol_of;

// Notes when each change set or whole state reaches it, as text (the way
// the window host takes it). One "carries the marker n" when its
// short-locate list, near its end, holds the marker request with quantity
// n; only the tail of the text is searched.
class TimingSink final : public EventSink {
 public:
  void emit(const std::string&, const Json&) override {}
  void emit_text(const std::string& event, std::string payload_json) override {
    if (event != "state-update" && event != "state-changes") return;
    auto now = Clock::now();
    std::size_t from = payload_json.size() > 400 ? payload_json.size() - 400 : 0;
    std::string_view tail(payload_json.data() + from, payload_json.size() - from);
    {
      std::lock_guard<std::mutex> lock(mu_);
      arrivals_.push_back(now);
      std::size_t at = tail.find("\"requestedQuantity\":");
      if (at != std::string_view::npos) marker_ = std::atoll(tail.data() + at + 20);
    }
    cv_.notify_all();
  }
  // Waits for the n-th arrival (counting from 1) and answers its time.
  Clock::time_point wait_for(std::size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return arrivals_.size() >= n; });
    return arrivals_[n - 1];
  }
  // Waits for an arrival carrying the marker n.
  void wait_marker(int64_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return marker_ >= n; });
  }
  std::size_t snapshots() {
    std::lock_guard<std::mutex> lock(mu_);
    return arrivals_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Clock::time_point> arrivals_;
  int64_t marker_ = 0;
};

event::ShortLocateUpdate marker(int64_t n) {
  ShortLocateRequest r;
  r.id = "MARK";
  r.symbol = "SYM0";
  r.requested_quantity = n;
  return event::ShortLocateUpdate{r};
}

// The bench itself is the connector: it holds the sending end.
class BenchStreamer final : public BrokerStreamer {
 public:
  explicit BenchStreamer(EventReceiver rx) : rx_(std::move(rx)) {}
  Result<EventStream> start() override { return EventStream{std::move(rx_), std::thread([] {})}; }

 private:
  EventReceiver rx_;
};

struct Session {
  explicit Session(int orders) {
    auto env = std::make_shared<ShellEnv>();
    env->clock = [] { return std::chrono::system_clock::now(); };
    ctx = ShellContext{std::make_shared<ShellState>(std::nullopt), env, Runtime(), std::make_shared<EventEmitter>(sink)};
    ctx.gui->state.set(make_state(orders));
    auto [tx, rx] = make_channel<BrokerEvent>();
    sender = std::move(tx);
    // No stop: the bridge ends when the channel disconnects.
    start_event_bridge(ctx, std::make_unique<BenchStreamer>(std::move(rx)), std::stop_token{});
  }
  ~Session() {
    sender = EventSender();  // the channel disconnects and the bridge ends
    ctx.events->close();
    ctx.rt.shutdown();
  }

  event::PriceUpdate tick() {
    ++sent;
    int i = static_cast<int>(sent % kInstruments);
    return event::PriceUpdate{PriceQuote{symbol_of(i), std::nullopt, std::nullopt, 100.0 + (sent % 1000) * 0.01, sent}};
  }

  TimingSink sink;
  ShellContext ctx;
  EventSender sender;
  int64_t sent = 0;
};

void BM_BridgeLatency(benchmark::State& state) {
  Session session(static_cast<int>(state.range(0)));
  std::vector<double> micros;
  for (auto _ : state) {
    auto event = session.tick();
    auto sent_at = Clock::now();
    session.sender.send(std::move(event));
    auto arrived = session.sink.wait_for(static_cast<std::size_t>(session.sent));
    micros.push_back(std::chrono::duration<double, std::micro>(arrived - sent_at).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["snapshots/s"] = benchmark::Counter(static_cast<double>(micros.size()), benchmark::Counter::kIsRate);
}

// Bursts of 100 events (99 ticks and a marker) sent at once; the burst is
// done when a change set carrying its marker reaches the sink. The bridge
// applies every event but may fold a burst into fewer change sets.
void BM_BridgeThroughput(benchmark::State& state) {
  constexpr int kBurst = 100;
  Session session(static_cast<int>(state.range(0)));
  int64_t bursts = 0;
  std::size_t snapshots_before = session.sink.snapshots();
  for (auto _ : state) {
    ++bursts;
    for (int i = 0; i < kBurst - 1; ++i) session.sender.send(session.tick());
    session.sender.send(marker(bursts));
    session.sink.wait_marker(bursts);
  }
  auto events = static_cast<double>(bursts * kBurst);
  auto snapshots = static_cast<double>(session.sink.snapshots() - snapshots_before);
  state.counters["events/s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
  state.counters["snapshots/s"] = benchmark::Counter(snapshots, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BridgeLatency)->Arg(10)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BridgeThroughput)->Arg(10)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane::gui

BENCHMARK_MAIN();
