// What recording an order's timeline adds to the native order path: the
// timeline created with the page's key stamp, put in the session's book,
// its wire and answer stages marked, then published (a journal row queued
// for the logger's thread, the "order-latency" page event queued for the
// blocking pool). The book holds the 500 timelines of a busy day; the page
// event's figures are worked out over them on the pool, once for a burst,
// which this does not count.
//
// BM_RecordOrderTimeline is the whole cost per order; the budget is 20 µs.
// BM_MarkStage is one stage mark, the part a connector's thread pays.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

#include "core/order_timeline.h"
#include "core/order_timeline_book.h"
#include "gui/live/order_latency_feed.h"
#include "gui/live/page_events.h"
#include "gui/shell_state.h"

namespace orvane::gui {
namespace {

class NullSink final : public EventSink {
 public:
  void emit(const std::string&, const Json&) override {}
  void emit_text(const std::string&, std::string) override {}
};

struct Session {
  NullSink sink;
  ShellContext ctx;

  // A directory of its own, emptied each time: the benchmark builds a
  // session per run, and a write-ahead log left beside a fresh database
  // file would make SQLite call it malformed.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvane-bench-latency-" + std::to_string(::getpid()));

  Session() {
    ctx.gui = std::make_shared<ShellState>(std::nullopt);
    ctx.events = std::make_shared<EventEmitter>(sink);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto logger = OrderLogger::start(dir / "orders.db");
    if (logger.ok()) *ctx.gui->order_logger.lock() = std::move(*logger);
    for (int i = 0; i < 500; ++i) {
      auto t = std::make_shared<OrderTimeline>("dxtrade", "AAPL", "BUY");
      t->set_order_ids(std::to_string(i), std::to_string(i));
      t->mark(OrderStage::Wire);
      t->mark(OrderStage::Answer);
      t->finish("filled");
      ctx.timelines->add(t);
    }
  }

  ~Session() {
    if (std::optional<OrderLogger> logger = ctx.gui->order_logger.exchange(std::nullopt)) logger->shutdown();
    std::filesystem::remove_all(dir);
  }
};

double wall_ms_now() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count()) /
         1000.0;
}

void BM_RecordOrderTimeline(benchmark::State& state) {
  Session session;
  for (auto _ : state) {
    auto timeline = std::make_shared<OrderTimeline>("dxtrade", "AAPL", "BUY");
    timeline->mark_key(wall_ms_now() - 1.0, 0.8);
    timeline->set_account("ACC-1");
    session.ctx.timelines->add(timeline);
    timeline->mark(OrderStage::Wire);
    timeline->mark(OrderStage::Answer);
    timeline->set_order_ids("1", "1");
    publish_latency(session.ctx, *timeline);
  }
}
BENCHMARK(BM_RecordOrderTimeline)->Unit(benchmark::kMicrosecond);

void BM_MarkStage(benchmark::State& state) {
  OrderTimeline timeline("ibkr", "AAPL", "BUY");
  for (auto _ : state) {
    benchmark::DoNotOptimize(timeline.mark(OrderStage::Answer));
  }
}
BENCHMARK(BM_MarkStage);

}  // namespace
}  // namespace orvane::gui

BENCHMARK_MAIN();
