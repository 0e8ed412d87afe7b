// The push reader of a connected session: events after trading requests,
// heartbeats, and how the reader ends.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/dxtrade/handle.h"
#include "core/dxtrade/streamer.h"
#include "tests/dxtrade/sim_fixture.h"

namespace orvane::dxtrade {
namespace {

using namespace orvane::dxtrade::testing;
using namespace std::chrono_literals;

// Each test gets a new simulator session with one push reader already running, sends a request
// through the broker handle or makes the simulator misbehave, and then waits on the stream's
// receiver for an event that satisfies a predicate. The receiver is a single queue that waiting
// consumes, so the waits in a test follow the order in which the events are expected. SetUp
// connects before it starts the reader, and TearDown stops the simulator before it joins the
// thread, since a reader blocked in a read would otherwise hold up the join. Tests about the
// reader's end join it themselves.
class StreamTest : public ConnectedSession {
 protected:
  void SetUp() override { start(dxsim::Options{}); }

  void TearDown() override {
    // Stopping the server ends the reader's read at once.
    if (sim_) sim_->stop();
    // Tests that call reader_ends_within have joined the thread already, and joining it again
    // would throw.
    if (stream_.thread.joinable()) stream_.thread.join();
  }

  void start(dxsim::Options options) {
    connect(std::move(options));
    // A fatal assertion inside connect returns only from connect, so this check stops start before
    // it dereferences a session that was not made.
    ASSERT_FALSE(HasFatalFailure());
    auto stream = session_->streamer->start();
    ASSERT_TRUE(stream.ok());
    // The stream owns both the running thread and the receiving end, so it is moved into the
    // fixture, where TearDown can reach it.
    stream_ = std::move(stream).value();
  }

  BrokerHandle& handle() { return *session_->handle; }

  // Ends the reader (if it has not ended) and answers whether the thread
  // finished within `limit`.
  bool reader_ends_within(std::chrono::milliseconds limit) {
    // The limit decides the answer, not how long the call lasts: the future from std::async waits
    // in its destructor until the join is done, so even a false result returns only after the
    // reader has ended. Nothing here stops the reader, so a test must have given it a reason to
    // end first.
    auto joined = std::async(std::launch::async, [this] { stream_.thread.join(); });
    return joined.wait_for(limit) == std::future_status::ready;
  }

  EventStream stream_;
};

// Symbol and status must match on the same order; an AAPL order in another state beside a WORKING
// one for MSFT does not count, and an empty list answers false.
bool has_order(const event::Orders& e, const std::string& symbol, const std::string& status) {
  for (const auto& o : e.orders) {
    if (o.instrument == symbol && o.status == status) return true;
  }
  return false;
}

TEST_F(StreamTest, LimitOrderShowsUpWorkingThenCancelled) {
  // Side and time in force are left out, so the later checks for BUY and DAY also cover the
  // defaults of the order terms.
  ASSERT_TRUE(handle().place_order({
      .symbol = "AAPL", .quantity = 3, .order_type = OrderType::limit(), .price = 1.0
  }).ok());
  auto working = wait_for<event::Orders>(stream_.receiver,
                                         [](const auto& e) { return has_order(e, "AAPL", "WORKING"); });
  ASSERT_TRUE(working);
  EXPECT_EQ(working->account_id, "ACC-1001");
  // This points into working->orders, so it is good only while that event lives and its list is
  // unchanged.
  const Order* order = nullptr;
  for (const auto& o : working->orders) {
    if (o.status == "WORKING") order = &o;
  }
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->account, "ACC-1001");
  EXPECT_EQ(order->side, "BUY");
  EXPECT_EQ(order->tif, "DAY");
  EXPECT_EQ(order->limit_price, 1.0);
  // Fatal because the cancel below dereferences the chain id, which is how the platform is told
  // which order is meant.
  ASSERT_TRUE(order->order_chain_id);
  EXPECT_TRUE(order->issue_time);

  ASSERT_TRUE(handle().cancel_order("ACC-1001", *order->order_chain_id).ok());
  auto cancelled = wait_for<event::Orders>(stream_.receiver,
                                           [](const auto& e) { return has_order(e, "AAPL", "CANCELED"); });
  EXPECT_TRUE(cancelled);
}

TEST_F(StreamTest, MarketOrderFillsIntoAPositionAndCloseRemovesIt) {
  // With no order type or price given this goes out as a market order, and selling 10 with nothing
  // held opens a short.
  ASSERT_TRUE(handle().place_order({.symbol = "MSFT", .side = OrderSide::Sell, .quantity = 10}).ok());
  auto filled = wait_for<event::Orders>(stream_.receiver,
                                        [](const auto& e) { return has_order(e, "MSFT", "COMPLETED"); });
  ASSERT_TRUE(filled);
  auto opened = wait_for<event::Positions>(stream_.receiver, [](const auto& e) {
    // Position quantities are signed: the sale of 10 shows up as -10.0.
    return e.positions.size() == 1 && e.positions[0].quantity == -10.0;
  });
  ASSERT_TRUE(opened);
  // Both levels are optional, and the close below needs the code inside them.
  ASSERT_TRUE(opened->positions[0].position_key && opened->positions[0].position_key->position_code);
  auto metrics = wait_for<event::AccountMetrics>(stream_.receiver, [](const auto&) { return true; });
  EXPECT_TRUE(metrics);

  ASSERT_TRUE(handle().close_position(*opened->positions[0].position_key->position_code, "MSFT").ok());
  // A closed position leaves the list altogether; it is not kept with a quantity of zero.
  auto closed = wait_for<event::Positions>(stream_.receiver, [](const auto& e) { return e.positions.empty(); });
  EXPECT_TRUE(closed);
}

TEST_F(StreamTest, SubscribedQuotesArriveAsPriceUpdates) {
  ASSERT_TRUE(handle().subscribe_quotes({"NVDA"}).ok());
  // Waiting for a first quote shows the subscription is in effect before a price is pushed, so the
  // push cannot be missed.
  auto first = wait_for<event::PriceUpdate>(stream_.receiver, [](const auto& e) { return e.quote.symbol == "NVDA"; });
  ASSERT_TRUE(first);
  ASSERT_TRUE(sim_->push_quote("NVDA", 400.10, 400.20));
  auto moved = wait_for<event::PriceUpdate>(stream_.receiver, [](const auto& e) {
    // Matching the pushed bid passes over earlier NVDA updates still in the queue.
    return e.quote.symbol == "NVDA" && e.quote.bid == 400.10;
  });
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->quote.ask, 400.20);
  EXPECT_TRUE(moved->quote.timestamp);
}

// Trades come with the quote subscription; the chart's own calls succeed
// without a request, and bars are the shell's to build.
TEST_F(StreamTest, SubscribedSymbolsPrintTheirTrades) {
  ASSERT_TRUE(handle().subscribe_quotes({"NVDA"}).ok());
  EXPECT_TRUE(handle().subscribe_prints("NVDA").ok());
  Status bars = handle().request_bars("NVDA");
  ASSERT_FALSE(bars.ok());
  EXPECT_EQ(bars.error().kind(), ErrorKind::Configuration);
  auto first = wait_for<event::TradePrinted>(stream_.receiver, [](const auto& e) { return e.print.symbol == "NVDA"; });
  ASSERT_TRUE(first);
  EXPECT_GT(first->print.price, 0);
  EXPECT_EQ(first->print.size, 100);
  EXPECT_GT(first->print.time_ms, 0);

  ASSERT_TRUE(sim_->push_quote("NVDA", 400.10, 400.20));
  auto moved = wait_for<event::TradePrinted>(stream_.receiver, [](const auto& e) {
    // The print has to lie strictly inside the pushed spread: 400.15 would match, while 400.10 or
    // 400.20 would not. This also keeps out trades made at the earlier price.
    return e.print.symbol == "NVDA" && e.print.price > 400.10 && e.print.price < 400.20;
  });
  ASSERT_TRUE(moved);
  // Equality is allowed because two trades can fall in the same millisecond.
  EXPECT_GE(moved->print.time_ms, first->print.time_ms);
  EXPECT_TRUE(handle().unsubscribe_prints("NVDA").ok());
}

TEST_F(StreamTest, LocateRequestIsQuotedThenAccepted) {
  ASSERT_TRUE(handle().request_short_locate("GME", 200, "VELOCITY").ok());
  auto quoted = wait_for<event::ShortLocateUpdate>(stream_.receiver, [](const auto& e) {
    // The locate's id is first learned from this update, and accepting needs it, so the two steps
    // cannot be swapped.
    return e.request.symbol == "GME" && e.request.status == ShortLocateStatus::Quoted;
  });
  ASSERT_TRUE(quoted);
  ASSERT_TRUE(quoted->request.quote);
  EXPECT_EQ(quoted->request.quote->available_quantity, 200);
  EXPECT_GT(quoted->request.quote->rate_per_share, 0);
  EXPECT_FALSE(quoted->request.quote->expires_at.empty());

  ASSERT_TRUE(handle().accept_short_locate(quoted->request.id).ok());
  auto accepted = wait_for<event::ShortLocateUpdate>(stream_.receiver, [&](const auto& e) {
    return e.request.id == quoted->request.id && e.request.status == ShortLocateStatus::Accepted;
  });
  EXPECT_TRUE(accepted);
}

TEST_F(StreamTest, DeclinedLocateIsReported) {
  ASSERT_TRUE(handle().request_short_locate("AMC", 100, "VELOCITY").ok());
  auto quoted = wait_for<event::ShortLocateUpdate>(stream_.receiver, [](const auto& e) {
    return e.request.status == ShortLocateStatus::Quoted;
  });
  ASSERT_TRUE(quoted);
  ASSERT_TRUE(handle().decline_short_locate(quoted->request.id).ok());
  EXPECT_TRUE(wait_for<event::ShortLocateUpdate>(stream_.receiver, [&](const auto& e) {
    return e.request.id == quoted->request.id && e.request.status == ShortLocateStatus::Declined;
  }));
}

TEST_F(StreamTest, OrderHistoryArrivesAsOrders) {
  ASSERT_TRUE(handle().request_order_history(0, 4102444800000).ok());
  EXPECT_TRUE(wait_for<event::Orders>(stream_.receiver, [](const auto& e) { return e.account_id == "ACC-1001"; }));
}

TEST_F(StreamTest, GarbageIsSkippedAndTheStreamGoesOn) {
  // The frame is broken in its bar-separated head and again in its body, where 5000 braces open
  // and none closes, so neither bad fields nor deep nesting may end the reader.
  sim_->send_raw_frame("{|{\"type\"|X|123|" + std::string(5000, '{'));
  sim_->send_garbage();
  auto quote = wait_for<event::PriceUpdate>(stream_.receiver, [](const auto&) { return true; });
  EXPECT_TRUE(quote);
  // One code holds a bar itself, which shows that the body is not split at the separator used in
  // the head.
  sim_->push_message("SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":["A|B","C"]})");
  auto dest = wait_for<event::ShortLocateDestinations>(stream_.receiver, [](const auto&) { return true; });
  ASSERT_TRUE(dest);
  EXPECT_EQ(dest->destinations, (std::vector<std::string>{"A|B", "C"}));
}

TEST_F(StreamTest, IdleStreamSendsAHeartbeatAfterFiveSeconds) {
  // Drain what connecting left queued, then time the idle period.
  BrokerEvent e;
  while (stream_.receiver.try_recv(e) == RecvStatus::Value) {
  }
  auto start = std::chrono::steady_clock::now();
  // The limit of nine seconds leaves room above the five-second period for a slow machine.
  auto beat = wait_for<event::Heartbeat>(stream_.receiver, [](const auto&) { return true; }, 9s);
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(beat);
  // The idle period began with the last message, a little before the clock was started, so the
  // bound is four seconds and not five.
  EXPECT_GE(waited, 4s);  // not before the read timeout
}

TEST_F(StreamTest, ReaderEndsWithinFiveSecondsOfTheReceiverBeingDropped) {
  BrokerEvent e;
  // A timeout or a value is fine here; only a disconnect would mean that the reader had ended
  // before its receiver was dropped.
  ASSERT_NE(stream_.receiver.recv_timeout(100ms, e), RecvStatus::Disconnected);
  stream_.receiver = EventReceiver();  // the event bridge went away
  // A reader blocked on a quiet socket notices the missing receiver only once its read wakes, so
  // the limit is the five seconds plus a margin.
  EXPECT_TRUE(reader_ends_within(6500ms));
  auto deadline = std::chrono::steady_clock::now() + 3s;
  // The server may see its side close slightly after the thread has finished, so the count is
  // polled and not read once.
  while (sim_->counters().push_sessions_open > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(sim_->counters().push_sessions_open, 0);
}

TEST_F(StreamTest, CutSocketEndsTheStream) {
  sim_->drop_push_sockets(false);
  // The predicate refuses every event, so this drains the queue until the stream ends or ten
  // seconds pass; the join below is what proves the end.
  EXPECT_FALSE(wait_for_event(stream_.receiver, [](const auto&) { return false; }, 10s));
  EXPECT_TRUE(reader_ends_within(2s));
}

TEST_F(StreamTest, ServerCloseEndsTheStream) {
  sim_->drop_push_sockets(true);
  EXPECT_FALSE(wait_for_event(stream_.receiver, [](const auto&) { return false; }, 10s));
  EXPECT_TRUE(reader_ends_within(2s));
}

TEST_F(StreamTest, StartingTwiceGivesAnEndedSecondStream) {
  // The call itself succeeds; that the connection is already taken shows only in the new receiver,
  // which is disconnected.
  auto again = session_->streamer->start();
  ASSERT_TRUE(again.ok());
  BrokerEvent e;
  EXPECT_EQ(again->receiver.recv_timeout(2s, e), RecvStatus::Disconnected);
  // TearDown knows only stream_, so this thread has to be joined before the local stream is
  // destroyed.
  again->thread.join();
  // The first stream still has the connection.
  ASSERT_TRUE(handle().subscribe_quotes({"AAPL"}).ok());
  EXPECT_TRUE(wait_for<event::PriceUpdate>(stream_.receiver, [](const auto&) { return true; }));
}

}  // namespace
}  // namespace orvane::dxtrade
