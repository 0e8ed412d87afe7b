/*
 * Supplies the one open chart with bars and prints, from the broker or, when the broker has no bar
 * feed, from the market journal. An opening passes through begin, start_feeds and answer in that
 * order. Until the answer, changes gather only in the chart; afterwards they also enter pending
 * lists, which a delayed flush emits as events. A generation number tells work started for a
 * replaced chart that its chart is gone. mu_ guards the shared state, while broker calls and emits
 * run outside it; switch_mu_ makes feed switches take turns.
 */
#include "gui/chart/chart_feed.h"

#include <thread>

#include "core/base/log.h"
#include "gui/chart/bar_builder.h"
#include "gui/chart/trading_day.h"

namespace orvane::gui {

namespace {

// How long the end of a bridge waits for the journal's last writes.
constexpr std::chrono::milliseconds kJournalFlushWait{1000};

// Bounds the list at kTapeLength by dropping the oldest print, so a burst cannot grow the tape or
// the pending prints without limit.
void push_print(std::deque<TradePrint>& prints, const TradePrint& print) {
  prints.push_back(print);
  if (prints.size() > kTapeLength) prints.pop_front();
}

Json prints_json(const std::deque<TradePrint>& prints) {
  Json list = Json::array();
  for (const TradePrint& p : prints) list.push_back(print_json(p));
  return list;
}

// A broker answers a feed it does not have with a Configuration error
// (core/broker.h); anything else is a refusal of this symbol.
bool unsupported(const Error& error) { return error.kind() == ErrorKind::Configuration; }

}  // namespace

Json bar_json(const Bar& bar) {
  Json j = Json::object();
  j["time"] = bar.start_s;
  j["open"] = bar.open;
  j["high"] = bar.high;
  j["low"] = bar.low;
  j["close"] = bar.close;
  j["volume"] = bar.volume;
  return j;
}

// The time here is in milliseconds, while bar_json writes a bar's time in seconds.
Json print_json(const TradePrint& print) {
  Json j = Json::object();
  j["time"] = print.time_ms;
  j["price"] = print.price;
  j["size"] = print.size;
  return j;
}

// --- the event bridge --------------------------------------------------------

std::shared_ptr<MarketJournal> ChartFeed::journal(const Links& links) {
  // Held for the whole opening, so a second caller waits for the first one's result instead of
  // opening the file again. mu_ is taken only briefly around it, which keeps forward from waiting
  // on the disk.
  MutexLock opening(journal_open_mu_);
  {
    MutexLock lock(mu_);
    if (journal_tried_) return journal_;
  }
  Result<std::filesystem::path> file = links.env->home_file(kMarketJournalFile);
  std::filesystem::path path = kInMemory;
  if (file) path = file.value();
  else log::debug_line("[chart] no folder for the market journal (" + file.error().message() + "); kept in memory");
  Result<std::unique_ptr<MarketJournal>> opened = MarketJournal::open(path, links.env->clock);
  if (!opened) log::line("[chart] " + opened.error().text());
  MutexLock lock(mu_);
  // Set on failure too: the open is tried once, and later callers get the null journal.
  journal_tried_ = true;
  if (opened) journal_ = std::move(opened).value();
  return journal_;
}

void ChartFeed::session_started(const Links& links, std::shared_ptr<BrokerHandle> broker) {
  {
    MutexLock lock(mu_);
    links_ = links;
  }
  journal(links);

  // A new session knows nothing of the chart's broker feeds; the page
  // keeps its chart, and what the new session sends is upserted by time.
  std::optional<std::string> symbol;
  {
    MutexLock lock(mu_);
    // A chart not yet answered gets its feeds from open_chart itself.
    if (!chart_ || chart_->source != Source::Broker || !chart_->answered || !broker) return;
    // The chart must name the new broker, since begin compares it when the same symbol is opened
    // again and stop_feeds later cancels on it.
    chart_->broker = broker;
    symbol = chart_->symbol;
  }
  // Runs as a blocking job because broker calls may take long; the symbol is copied so that the
  // job needs no lock.
  links.rt.spawn_blocking([broker, symbol = *symbol] {
    if (Status s = broker->request_bars(symbol); !s) log::line("[chart] bars of " + symbol + ": " + s.error().message());
    if (Status s = broker->subscribe_prints(symbol); !s) {
      log::debug_line("[chart] prints of " + symbol + ": " + s.error().message());
    }
  });
}

void ChartFeed::forward(const BrokerEvent& event) {
  std::optional<std::string> notice;
  std::string symbol;
  std::shared_ptr<EventEmitter> events;
  {
    MutexLock lock(mu_);
    if (const auto* p = std::get_if<event::TradePrinted>(&event)) {
      // Records the prints of every symbol, whether or not a chart shows it. A chart fed by the
      // journal gets its prints back through its watch; current_broker_chart skips it here, so the
      // print is not added twice.
      if (journal_) journal_->record(p->print);
      if (Chart* c = current_broker_chart(p->print.symbol)) printed(*c, p->print);
    } else if (const auto* l = std::get_if<event::BarsLoaded>(&event)) {
      if (Chart* c = current_broker_chart(l->symbol)) loaded(*c, l->bars, {});
    } else if (const auto* u = std::get_if<event::BarUpdated>(&event)) {
      if (Chart* c = current_broker_chart(u->symbol)) bar_changed(*c, u->bar);
    } else if (const auto* e = std::get_if<event::BarsEnded>(&event)) {
      if (Chart* c = current_broker_chart(e->symbol)) {
        // Before the answer, the refusal ends the wait in start_feeds and becomes the answer's
        // notice. After it, the page can learn of it only by the event sent below.
        c->refusal = e->message;
        loaded_cv_.notify_all();
        if (c->answered && links_) {
          notice = "Chart of " + e->symbol + ": " + e->message;
          symbol = e->symbol;
          events = links_->events;
        }
      }
    }
  }
  if (notice) {
    Json payload = Json::object();
    payload["symbol"] = symbol;
    payload["message"] = *notice;
    events->emit(kQuoteNotice, payload);
  }
}

void ChartFeed::session_ended() {
  std::shared_ptr<MarketJournal> journal;
  {
    MutexLock lock(mu_);
    // The pointer is copied so that the flush can wait without holding mu_.
    journal = journal_;
  }
  if (journal) journal->flush(kJournalFlushWait);
}

// --- the commands ---------------------------------------------------------------

ChartFeed::Opening ChartFeed::begin(const Links& links, const std::string& symbol,
                                    std::shared_ptr<BrokerHandle> broker) {
  MutexLock lock(mu_);
  links_ = links;
  Opening opening;
  opening.links = links;
  opening.symbol = symbol;
  // The chart shown already, with its history: its feeds go on (asking the
  // gateway again would wait out its pacing), and the answer is what it has.
  if (chart_ && chart_->symbol == symbol && chart_->broker == broker && chart_->loaded && !chart_->refusal) {
    opening.generation = chart_->generation;
    opening.keeps_feeds = true;
    // From here until answer runs, changes go only into the chart, which answer then sends whole;
    // the pending ones are already part of it.
    chart_->answered = false;
    pending_bars_.clear();
    pending_prints_.clear();
    return opening;
  }
  opening.generation = next_generation_++;
  if (chart_) {
    // The old chart is about to be overwritten, so what stop_feeds needs to end its feeds is saved
    // in the opening.
    opening.previous = chart_->symbol;
    opening.previous_from_journal = chart_->source == Source::Journal;
    opening.previous_broker = chart_->broker;
  }
  Chart chart;
  chart.generation = opening.generation;
  chart.symbol = symbol;
  chart.broker = std::move(broker);
  // When the day's start cannot be found, 0 lets bars of any date since 1970 through.
  chart.day_start_s = new_york_day_start_s(links.env->clock()).value_or(0);
  chart_ = std::move(chart);
  pending_bars_.clear();
  pending_prints_.clear();
  return opening;
}

void ChartFeed::start_feeds(const Opening& opening, std::shared_ptr<BrokerHandle> broker,
                            std::chrono::milliseconds wait) {
  if (opening.keeps_feeds) return;
  {
    // One switch at a time, so a quick second open cannot stop feeds the
    // first has not started yet.
    MutexLock switching(switch_mu_);
    stop_feeds(opening);
    // A newer open may have replaced this chart while switch_mu_ was awaited; then the
    // predecessor's feeds are still stopped, but none are started for this one.
    if (current_generation() == opening.generation) {
      Status bars = broker->request_bars(opening.symbol);
      if (!bars && unsupported(bars.error())) {
        use_journal(*opening.links, opening.generation);
      } else if (!bars) {
        MutexLock lock(mu_);
        if (Chart* c = current(opening.generation)) c->refusal = bars.error().text();
      }
      // A chart fed by the journal needs this subscription too, because forward records these
      // prints in the journal.
      if (Status prints = broker->subscribe_prints(opening.symbol); !prints) {
        log::debug_line("[chart] prints of " + opening.symbol + ": " + prints.error().message());
      }
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  MutexLock lock(mu_);
  for (;;) {
    // Looked up again on each round, since waiting releases mu_ and the chart may be replaced
    // meanwhile. After a timeout the answer goes out with what is there, and late history follows
    // as events through loaded.
    Chart* c = current(opening.generation);
    if (c == nullptr || c->loaded || c->refusal) return;
    if (!lock.wait_until(loaded_cv_, deadline)) return;
  }
}

void ChartFeed::use_journal(const Links& links, uint64_t generation) {
  // The first chart may come before the bridge opened the journal.
  std::shared_ptr<MarketJournal> journal = this->journal(links);
  std::string symbol;
  int64_t from_s = 0;
  {
    MutexLock lock(mu_);
    Chart* c = current(generation);
    if (c == nullptr) return;
    // The source changes before the watch is placed, so from here on broker events no longer touch
    // this chart.
    c->source = Source::Journal;
    symbol = c->symbol;
    from_s = c->day_start_s;
    if (!journal) {
      c->loaded = true;  // nothing recorded, nothing to wait for
      return;
    }
  }
  // The watch holds only a weak pointer, so it does not keep the feed alive, and the generation
  // makes a callback for a replaced chart do nothing.
  std::weak_ptr<ChartFeed> weak = weak_from_this();
  JournalWatch watch;
  watch.loaded = [weak, generation](std::vector<Bar> bars, std::vector<TradePrint> prints) {
    auto self = weak.lock();
    if (!self) return;
    MutexLock lock(self->mu_);
    if (Chart* c = self->current(generation)) self->loaded(*c, std::move(bars), std::move(prints));
  };
  watch.printed = [weak, generation](const Bar& bar, const TradePrint& print) {
    auto self = weak.lock();
    if (!self) return;
    MutexLock lock(self->mu_);
    if (Chart* c = self->current(generation)) {
      self->bar_changed(*c, bar);
      self->printed(*c, print);
    }
  };
  // Called without mu_, which both callbacks lock.
  journal->watch(symbol, from_s, std::move(watch));
}

Json ChartFeed::answer(const Opening& opening, double tick_size, std::chrono::system_clock::time_point now) {
  MutexLock lock(mu_);
  Chart* c = current(opening.generation);
  if (c == nullptr) return Json(nullptr);
  // Marked as answered under the same lock that copies the bars and tape, so no change falls
  // between the answer and the events that follow it. The pending lists are cleared because the
  // answer already holds their content.
  c->answered = true;
  pending_bars_.clear();
  pending_prints_.clear();

  Json out = Json::object();
  out["symbol"] = c->symbol;
  out["tickSize"] = tick_size;
  Json bars = Json::array();
  for (const Bar& b : c->bars) bars.push_back(bar_json(b));
  out["bars"] = std::move(bars);
  out["since"] = c->bars.empty() ? Json(nullptr) : Json(c->bars.front().start_s);
  std::optional<int64_t> open = session_open_s(now);
  out["sessionOpen"] = open ? Json(*open) : Json(nullptr);
  out["prints"] = prints_json(c->tape);
  Json notice = nullptr;
  // A refusal takes precedence. Otherwise a first bar at 10:05 against a 09:30 open gives a
  // "since" notice, and one at or before the open gives none.
  if (c->refusal) {
    notice = *c->refusal;
  } else if (open && !c->bars.empty() && c->bars.front().start_s > *open) {
    if (auto clock = new_york_clock_text(c->bars.front().start_s)) notice = "since " + *clock;
  }
  out["notice"] = std::move(notice);
  return out;
}

// Forgets the chart at once and returns what close_feeds needs to stop its feeds afterwards,
// outside mu_.
ChartFeed::Opening ChartFeed::end() {
  MutexLock lock(mu_);
  Opening opening;
  if (chart_) {
    opening.previous = chart_->symbol;
    opening.previous_from_journal = chart_->source == Source::Journal;
    opening.previous_broker = chart_->broker;
  }
  chart_.reset();
  pending_bars_.clear();
  pending_prints_.clear();
  // Wakes a start_feeds still waiting, which then finds its chart gone and returns.
  loaded_cv_.notify_all();
  return opening;
}

void ChartFeed::close_feeds(const Opening& opening) {
  // Waits for a switch in progress, so feeds it is just starting are not stopped too early.
  MutexLock switching(switch_mu_);
  stop_feeds(opening);
}

void ChartFeed::stop_feeds(const Opening& opening) {
  if (!opening.previous) return;
  const std::string& symbol = *opening.previous;
  if (opening.previous_from_journal) {
    std::shared_ptr<MarketJournal> journal;
    {
      MutexLock lock(mu_);
      journal = journal_;
    }
    if (journal) journal->unwatch();  // queued before the next chart's watch
  } else if (opening.previous_broker) {
    if (Status s = opening.previous_broker->cancel_bars(symbol); !s) {
      log::debug_line("[chart] cancel bars of " + symbol + ": " + s.error().message());
    }
  }
  // Applies to both sources, as a journal chart's prints also come from a broker subscription;
  // only the bars differ above.
  if (opening.previous_broker) {
    if (Status s = opening.previous_broker->unsubscribe_prints(symbol); !s) {
      log::debug_line("[chart] unsubscribe prints of " + symbol + ": " + s.error().message());
    }
  }
}

std::optional<std::string> ChartFeed::symbol() const {
  MutexLock lock(mu_);
  if (!chart_) return std::nullopt;
  return chart_->symbol;
}

uint64_t ChartFeed::current_generation() const {
  MutexLock lock(mu_);
  // 0 stands for no chart.
  return chart_ ? chart_->generation : 0;
}

// --- inside -------------------------------------------------------------------------

ChartFeed::Chart* ChartFeed::current(uint64_t generation) {
  // Points into chart_, so the caller must hold mu_ for as long as it uses the result.
  return chart_ && chart_->generation == generation ? &*chart_ : nullptr;
}

ChartFeed::Chart* ChartFeed::current_broker_chart(const std::string& symbol) {
  return chart_ && chart_->source == Source::Broker && chart_->symbol == symbol ? &*chart_ : nullptr;
}

void ChartFeed::loaded(Chart& chart, std::vector<Bar> bars, std::vector<TradePrint> prints) {
  // History replaces the bars gathered so far, while the prints are appended to the tape.
  chart.bars.clear();
  for (const Bar& b : bars) {
    if (b.start_s >= chart.day_start_s) upsert_bar(chart.bars, b);
  }
  for (const TradePrint& p : prints) push_print(chart.tape, p);
  chart.loaded = true;
  loaded_cv_.notify_all();
  if (!chart.answered) return;
  // History after the answer (a late one, or a new session's): the page
  // upserts each bar by its time.
  for (const Bar& b : chart.bars) upsert_bar(pending_bars_, b);
  for (const TradePrint& p : prints) push_print(pending_prints_, p);
  schedule();
}

void ChartFeed::bar_changed(Chart& chart, const Bar& bar) {
  // Bars from before the chart's day are ignored, as they are in loaded.
  if (bar.start_s < chart.day_start_s) return;
  upsert_bar(chart.bars, bar);
  if (!chart.answered) return;
  upsert_bar(pending_bars_, bar);
  schedule();
}

void ChartFeed::printed(Chart& chart, const TradePrint& print) {
  push_print(chart.tape, print);
  if (!chart.answered) return;
  push_print(pending_prints_, print);
  schedule();
}

void ChartFeed::schedule() {
  // One flush at a time: changes made while it sleeps join the pending lists and leave with it.
  if (flush_scheduled_ || !links_) return;
  flush_scheduled_ = true;
  // A change 10 ms after the last flush waits the interval less 10 ms; after a quiet spell the due
  // time has passed and the flush runs without sleeping.
  const auto due = last_flush_ + kChartFlushInterval;
  std::weak_ptr<ChartFeed> weak = weak_from_this();
  bool queued = links_->rt.spawn_blocking([weak, due] {
    std::this_thread::sleep_until(due);
    if (auto self = weak.lock()) self->flush();
  });
  // Clears the mark so that a later change can try again; the pending lists keep what they have.
  if (!queued) flush_scheduled_ = false;
}

void ChartFeed::flush() {
  std::vector<Bar> bars;
  std::deque<TradePrint> prints;
  std::string symbol;
  std::shared_ptr<EventEmitter> events;
  {
    MutexLock lock(mu_);
    // Cleared under the same lock as the swaps, so a change arriving during the emits below
    // schedules its own flush.
    flush_scheduled_ = false;
    last_flush_ = std::chrono::steady_clock::now();
    // pending_bars_ has one entry per minute, so five changes to the forming bar since the last
    // flush leave as one event with its latest state.
    bars.swap(pending_bars_);
    prints.swap(pending_prints_);
    // Checked after the swaps: with no answered chart, the changes taken out are dropped.
    if (!chart_ || !chart_->answered || !links_) return;
    symbol = chart_->symbol;
    events = links_->events;
  }
  for (const Bar& b : bars) {
    Json payload = Json::object();
    payload["symbol"] = symbol;
    payload["bar"] = bar_json(b);
    events->emit(kChartBar, payload);
  }
  if (!prints.empty()) {
    Json payload = Json::object();
    payload["symbol"] = symbol;
    payload["prints"] = prints_json(prints);
    events->emit(kTapePrints, payload);
  }
}

}  // namespace orvane::gui
