// The streaming side: order events, P&L-driven figures, the position poll,
// account switches and the end of everything on disconnect.
#include "core/ibkr/streamer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "core/ibkr/connect.h"
#include "sim_support.h"

namespace orvane::ibkr {
namespace {

using namespace orvane::ibkr::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Two steps of 50 ms make a position poll about every 100 ms, so tests that wait for positions
// need not sit through the default ten seconds.
ConnectOptions fast_polls() {
  ConnectOptions o;
  o.client = quick_client();
  o.timing.poll_step = 50ms;
  o.timing.poll_steps = 2;
  return o;
}

// The first event of kind T that satisfies `pred`, skipping the others.
template <typename T>
std::optional<T> wait_event(EventReceiver& rx, std::chrono::milliseconds timeout,
                            const std::function<bool(const T&)>& pred = [](const T&) { return true; }) {
  // The deadline covers the whole wait, not each event, so a steady flow of other events cannot
  // stretch it.
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    BrokerEvent e;
    const auto status = rx.recv_timeout(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()), e);
    // The end of the channel and a timeout both come back as an empty result. Events passed over
    // on the way are gone, so a test must wait for things in the order in which they arrive.
    if (status == RecvStatus::Disconnected) return std::nullopt;
    if (status == RecvStatus::Timeout) break;
    if (const auto* t = std::get_if<T>(&e); t && pred(*t)) return *t;
  }
  return std::nullopt;
}

// Drains until the channel reports its end; false when it did not end in time.
bool wait_end(EventReceiver& rx, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    BrokerEvent e;
    // Values and timeouts both just continue the loop. The short 50 ms waits keep the overshoot
    // past the deadline small.
    if (rx.recv_timeout(50ms, e) == RecvStatus::Disconnected) return true;
  }
  return false;
}

// Keeps one connected client together with the simulator it talks to. Members are destroyed in
// reverse order, so the simulator, declared first, outlives the session and the stream.
struct Session {
  std::unique_ptr<ibsim::Simulator> sim;
  BrokerSession session;
  EventStream stream;
  // Borrowed from session.handle, which owns the object. It must not be used after the session is
  // gone.
  IbkrHandle* handle = nullptr;

  Session() = default;
  // The destructor below would suppress an implicit move, and open_session needs one to return by
  // value. A moved-from Session has no joinable thread, so its destructor does nothing.
  Session(Session&&) = default;
  // A test that stopped at a failed assertion still ends its threads.
  ~Session() {
    // Not joinable means that the test has already joined the thread or that this object was moved
    // from. In either case there is nothing left to stop.
    if (!stream.thread.joinable()) return;
    // The disconnect has to come before the join, because the stream runs until it is told to
    // stop. Leaving the thread joinable would terminate the whole test program.
    session.handle->disconnect();
    stream.thread.join();
  }
};

Session open_session(ibsim::Options options, ConnectOptions connect_options = fast_polls()) {
  Session s;
  s.sim = start_sim(std::move(options));
  auto session = connect(config_for(*s.sim), connect_options);
  EXPECT_TRUE(session.ok()) << session.error().message();
  s.session = std::move(*session);
  // The same object as session.handle, seen as its concrete type.
  s.handle = dynamic_cast<IbkrHandle*>(s.session.handle.get());
  auto stream = s.session.streamer->start();
  EXPECT_TRUE(stream.ok());
  s.stream = std::move(*stream);
  return s;
}

// The regular end of a test: disconnect, drain the channel to its end, then join. Afterwards the
// thread is not joinable, so the destructor of Session skips its own shutdown. Unlike that
// destructor, this also checks that the channel ends within five seconds.
void finish(Session& s) {
  s.session.handle->disconnect();
  EXPECT_TRUE(wait_end(s.stream.receiver, 5000ms));
  if (s.stream.thread.joinable()) s.stream.thread.join();
}

TEST(IbkrStreams, OrderEventsCarryTheLatestReport) {
  auto s = open_session(base_options());
  auto placed = s.session.handle->place_order({
      .symbol = "AAPL", .quantity = 10, .order_type = OrderType::limit(), .price = 100.0
  });
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  // The predicate passes over reports with another status, so the test does not depend on how many
  // reports the gateway sends before the order is working.
  auto working = wait_event<event::Orders>(s.stream.receiver, 3000ms, [](const event::Orders& e) {
    return e.orders.size() == 1 && e.orders[0].status == std::optional<std::string>("WORKING");
  });
  ASSERT_TRUE(working.has_value());
  EXPECT_EQ(working->account_id, "DU1234567");
  // The id is taken from the event because place_order answers with a sentence and not with a bare
  // number. The simulator wants it as an integer, hence the stoi further down.
  const std::string id = *working->orders[0].order_id;
  EXPECT_EQ(working->orders[0].instrument, std::optional<std::string>("AAPL"));
  EXPECT_EQ(working->orders[0].limit_price, std::optional<double>(100.0));

  ASSERT_TRUE(s.sim->fill_order(std::stoi(id)));
  auto filled = wait_event<event::Orders>(s.stream.receiver, 3000ms, [](const event::Orders& e) {
    return e.orders[0].status == std::optional<std::string>("FILLED");
  });
  ASSERT_TRUE(filled.has_value());
  EXPECT_EQ(filled->orders[0].order_id, std::optional<std::string>(id));
  // All 10 are filled in one go, so 0 remain, and the average price is expected at the limit of
  // 100.
  EXPECT_EQ(filled->orders[0].filled_quantity, std::optional<double>(10));
  EXPECT_EQ(filled->orders[0].remaining_quantity, std::optional<double>(0));
  EXPECT_EQ(filled->orders[0].average_price, std::optional<double>(100.0));
  finish(s);
}

// The same three P&L values are served at three server versions. At 176 all of them arrive, at 134
// the closed figure is expected as 0 and not as -1.5, and at 128 the open figure is missing as
// well.
TEST(IbkrStreams, PnlUpdatesBecomeAccountFigures) {
  struct Case {
    int version;
    std::optional<double> open_pl;
    double day_closed_pl;
  };
  for (const Case& c : {Case{176, 3.25, -1.5}, Case{134, 3.25, 0.0}, Case{128, std::nullopt, 0.0}}) {
    SCOPED_TRACE(c.version);
    auto options = base_options();
    options.server_version = c.version;
    options.pnl = {ibsim::PnlValues{12.5, 3.25, -1.5}};
    // The 99 is a decoy: if the account summary were used for the open P&L, 99 would turn up in
    // place of 3.25 or of no value.
    options.summary = {{"DU1234567", "NetLiquidation", "1000"}, {"DU1234567", "UnrealizedPnL", "99"},
                       {"DU1234567", "SettledCash", "5"}};
    auto s = open_session(options);
    auto metrics = wait_event<event::AccountMetrics>(s.stream.receiver, 3000ms);
    ASSERT_TRUE(metrics.has_value());
    EXPECT_EQ(metrics->account_id, "DU1234567");
    EXPECT_EQ(metrics->metrics.net_liquidation, std::optional<double>(1000));
    EXPECT_EQ(metrics->metrics.open_pl, c.open_pl);  // never the summary's UnrealizedPnL
    EXPECT_EQ(metrics->metrics.day_closed_pl, std::optional<double>(c.day_closed_pl));
    EXPECT_EQ(metrics->metrics.day_net_pl, std::optional<double>(12.5));
    // The summary does hold a SettledCash of 5, but it must not be shown as settled funds.
    EXPECT_FALSE(metrics->metrics.settled_funds.has_value());
    EXPECT_FALSE(metrics->metrics.day_open_pl.has_value());
    finish(s);
  }
}

// Runs with the connector's default timing, so it takes about twenty seconds. The quick client
// options only shorten timeouts and leave the poll interval alone.
TEST(IbkrStreams, PositionsArePolledEveryTenSeconds) {
  auto options = base_options();
  options.positions = {{"DU1234567", "AAPL", 100, 180.0}};
  ConnectOptions product_timing;
  product_timing.client = quick_client();
  auto s = open_session(options, product_timing);
  const auto started = Clock::now();
  auto first = wait_event<event::Positions>(s.stream.receiver, 15000ms);
  const auto first_at = Clock::now() - started;
  ASSERT_TRUE(first.has_value());
  // The clock starts after open_session returns, a little later than the poller itself. The half
  // second of slack absorbs that, and the check still shows that no poll happens right at the
  // start.
  EXPECT_GE(first_at, 9500ms);
  EXPECT_EQ(first->account_id, "DU1234567");
  ASSERT_EQ(first->positions.size(), 1u);
  EXPECT_EQ(first->positions[0].quantity, std::optional<double>(100));
  auto second = wait_event<event::Positions>(s.stream.receiver, 15000ms);
  ASSERT_TRUE(second.has_value());
  // Measured from the arrival of the first event, so this checks the gap between two polls and not
  // just the total time.
  EXPECT_GE(Clock::now() - started, first_at + 9500ms);
  finish(s);
}

// Applies the stream's events to `state` in arrival order until `done`
// holds; false when it did not within the timeout.
bool apply_until(EventReceiver& rx, AppState& state, std::chrono::milliseconds timeout,
                 const std::function<bool(const AppState&)>& done) {
  const auto deadline = Clock::now() + timeout;
  // The condition is tested before each receive, so a state that already satisfies it returns at
  // once. Events after the one that satisfies it stay in the channel for the next call.
  while (!done(state)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    BrokerEvent e;
    // Running out of time and reaching the end of the channel both count as failure here.
    if (left <= 0ms || rx.recv_timeout(left, e) != RecvStatus::Value) return false;
    state.apply(std::move(e));
  }
  return true;
}

// The screen follows the account that orders go to: after a switch the
// state moves to the new account, shows its figures (its P&L subscription
// replaces the old one) and its positions, and a new order is placed for it.
TEST(IbkrStreams, SwitchAccountMovesTheScreenWithTheOrders) {
  // The two accounts differ in every figure checked, for example 1000 against 2000 in net
  // liquidation and AAPL against IBM. A value left over from the first account therefore cannot
  // pass for one of the second.
  auto options = base_options();
  options.positions = {{"DU1234567", "AAPL", 100, 180.0}, {"DU7654321", "IBM", 5, 150.0}};
  options.pnl = {ibsim::PnlValues{12.5, 3.25, -1.5}, ibsim::PnlValues{-40.0, -10.0, -30.0}};
  options.summary = {{"DU1234567", "NetLiquidation", "1000"}, {"DU7654321", "NetLiquidation", "2000"}};
  auto s = open_session(options);
  // A copy of the state the session starts with. The test plays the part of the screen and changes
  // it only by applying events from the stream.
  AppState state = s.session.state;
  ASSERT_TRUE(apply_until(s.stream.receiver, state, 3000ms, [](const AppState& st) {
    return st.metrics() && st.metrics()->day_net_pl == std::optional<double>(12.5);
  }));

  ASSERT_TRUE(s.session.handle->switch_account("DU7654321").ok());
  // Account, P&L and positions are awaited in one condition because they need not arrive in one
  // event. Each account holds one position, so the count alone does not tell them apart; the
  // symbol is checked below.
  const bool shown = apply_until(s.stream.receiver, state, 3000ms, [](const AppState& st) {
    return st.current_account_id() == std::optional<std::string>("DU7654321") && st.metrics() &&
           st.metrics()->day_net_pl == std::optional<double>(-40.0) && st.positions().size() == 1;
  });
  ASSERT_TRUE(shown) << "current=" << state.current_account_id().value_or("none");
  EXPECT_EQ(state.metrics()->net_liquidation, std::optional<double>(2000));
  EXPECT_EQ(state.positions()[0].symbol, std::optional<std::string>("IBM"));
  // This is polled at the gateway because the cancel of the old subscription may get there after
  // the new figures are on the screen. Exactly one P&L subscription has to remain, and it must be
  // for DU7654321.
  EXPECT_TRUE(s.sim->wait_for(
      [&](const ibsim::Received&) {
        const auto subs = s.sim->active_subscriptions();
        return std::count_if(subs.begin(), subs.end(), [](const auto& sub) { return sub.kind == "pnl"; }) == 1 &&
               std::any_of(subs.begin(), subs.end(),
                           [](const auto& sub) { return sub.kind == "pnl" && sub.detail == "DU7654321"; });
      },
      3000ms))
      << "the first account's P&L subscription is still open, or none for the new one";

  auto placed = s.session.handle->place_order({
      .symbol = "MSFT", .side = OrderSide::Sell, .quantity = 1, .order_type = OrderType::limit(), .price = 999.0,
      .tif = TimeInForce::gtc()
  });
  ASSERT_TRUE(placed.ok());
  ASSERT_TRUE(apply_until(s.stream.receiver, state, 3000ms, [](const AppState& st) { return !st.orders().empty(); }));
  EXPECT_EQ(state.orders()[0].account, std::optional<std::string>("DU7654321"));
  // The event above shows what the screen was told, while this shows what the gateway was sent.
  // Both must name the new account.
  EXPECT_EQ(s.sim->received().placed_orders.back().account, "DU7654321");

  // An account this login does not manage is refused and nothing moves.
  auto refused = s.session.handle->switch_account("NOT-AN-ACCOUNT");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "config error: Account NOT-AN-ACCOUNT is not managed by this login");
  // A refused switch must leave the handle on the account it had, or later orders would go to a
  // different one from that on the screen.
  EXPECT_EQ(s.handle->account_id(), "DU7654321");
  finish(s);
}

// Uses the default timing on purpose: with the fast polls the time limit below would say nothing
// about real use.
TEST(IbkrStreams, DisconnectEndsEveryThreadWithinItsBounds) {
  ConnectOptions product_timing;
  product_timing.client = quick_client();
  auto s = open_session(base_options(), product_timing);
  // Waiting for the first figures makes sure that the P&L side is really running before it is told
  // to stop.
  ASSERT_TRUE(wait_event<event::AccountMetrics>(s.stream.receiver, 3000ms).has_value());
  ::testing::internal::CaptureStderr();
  const auto start = Clock::now();
  s.session.handle->disconnect();
  const bool ended = wait_end(s.stream.receiver, 3000ms);
  const auto took = Clock::now() - start;
  // A second disconnect must do no harm. It leaves its own line in the log, which is the last one
  // looked for below.
  s.session.handle->disconnect();
  // The join comes before the captured log is read, so that the joined thread has written its last
  // line by then.
  s.stream.thread.join();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);
  EXPECT_LT(took, 2000ms);  // the poller's one-second step bounds it
  // Each line has to be present, but their order is not checked, since they come from several
  // threads.
  for (const char* line : {"[ibkr] disconnect: setting shutdown flag",
                           "[ibkr] disconnect: client dropped, subscriptions will unblock",
                           "[ibkr] order stream thread exited", "[ibkr] P&L stream thread exited",
                           "[ibkr] position polling thread exited", "[ibkr] disconnect: client already gone"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_TRUE(s.sim->wait_for([&](const ibsim::Received&) { return s.sim->connection_count() == 0; }, 3000ms));

  // A request after the disconnect has to come back with an error instead of waiting for an answer
  // that cannot arrive.
  auto after = s.session.handle->get_positions();
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().message(), "config error: IBKR client disconnected");
}

// A lost gateway is not a disconnect by the user. The P&L thread ends, but the poller carries on
// and reports an empty list of positions for each failed fetch.
TEST(IbkrStreams, GatewayGoneEndsPnlWhilePollsReportNoPositions) {
  auto options = base_options();
  options.positions = {{"DU1234567", "AAPL", 100, 180.0}};
  auto s = open_session(options);
  ASSERT_TRUE(wait_event<event::Positions>(s.stream.receiver, 3000ms).has_value());
  ::testing::internal::CaptureStderr();
  s.sim->close_all_connections();
  // The first positions event held AAPL, so the predicate skips any such event still in the
  // channel and waits for the empty one.
  auto empty = wait_event<event::Positions>(s.stream.receiver, 3000ms,
                                            [](const event::Positions& e) { return e.positions.empty(); });
  // Gives the P&L thread time to notice the loss and write its exit line before the log is read.
  std::this_thread::sleep_for(200ms);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(empty.has_value());
  EXPECT_NE(log.find("[ibkr] P&L stream thread exited"), std::string::npos) << log;
  EXPECT_NE(log.find("[ibkr] failed to fetch positions: "), std::string::npos) << log;
  // The poller must still be running at this point. It ends only in finish, after the log has been
  // taken.
  EXPECT_EQ(log.find("[ibkr] position polling thread exited"), std::string::npos) << log;
  finish(s);
}

TEST(IbkrStreams, ThreadsStopWhenTheShellStopsReading) {
  auto s = open_session(base_options());
  ::testing::internal::CaptureStderr();
  { EventReceiver gone = std::move(s.stream.receiver); }  // the shell drops its end
  // No disconnect has been called, so this join returns only because the poller notices that its
  // receiver is gone.
  s.stream.thread.join();  // the poller ends at its next send
  // The simulator sends P&L every 200 ms, so 500 ms leaves room for two updates, and the first
  // that cannot be delivered ends the thread.
  std::this_thread::sleep_for(500ms);  // the P&L thread at its next update
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[ibkr] position polling thread exited"), std::string::npos) << log;
  EXPECT_NE(log.find("[ibkr] P&L stream thread exited"), std::string::npos) << log;
  // Called by hand because the thread is already joined, so the destructor of Session will not
  // disconnect.
  s.session.handle->disconnect();
}

TEST(IbkrStreams, StartTwiceFails) {
  auto s = open_session(base_options());
  // open_session has already started the streamer, so this is the second call.
  EXPECT_FALSE(s.session.streamer->start().ok());
  finish(s);
}

// The order-stream body on its own, fed by a scripted update sequence.
TEST(IbkrStreams, StatusBeforeItsOrderIsHeldUntilTheOrderArrives) {
  // The test fills the queue itself and passes null for the client, so no gateway takes part. All
  // updates are queued before the body starts, which fixes their order.
  auto queue = std::make_shared<tws::StreamQueue<tws::OrderUpdate>>();
  tws::Subscription<tws::OrderUpdate> updates(queue, nullptr, std::nullopt);
  auto shutdown = std::make_shared<std::atomic<bool>>(false);
  IbkrHandle handle(nullptr, "DU1", shutdown);
  auto [tx, rx] = make_channel<BrokerEvent>();

  tws::OrderStatus status;
  status.order_id = 5;
  status.status = "Submitted";
  // The held status and the report disagree on purpose. Seeing WORKING with 1 filled in the first
  // event shows that the earlier status was joined to the order when its report came.
  status.filled = 1;
  status.remaining = 9;
  tws::OpenOrder report;
  report.order.order_id = 5;
  report.order.action = "BUY";
  report.order.order_type = "LMT";
  report.order.lmt_price = 1.0;
  report.state.status = "PreSubmitted";
  queue->push(status);                 // no order yet: nothing sent
  queue->push(tws::ErrorNotice{5, 399, "warning", ""});  // notices are ignored
  queue->push(report);                 // sent with the held status
  report.order.lmt_price = 2.0;
  queue->push(report);                 // a second report: sent again, newest data
  tws::OrderStatus unknown = status;
  unknown.order_id = 6;
  queue->push(unknown);                // never seen as an open order: nothing

  std::thread body([&] { stream_order_updates(updates, handle, tx, *shutdown, 10ms); });
  BrokerEvent e;
  ASSERT_EQ(rx.recv_timeout(2000ms, e), RecvStatus::Value);
  // This refers into e, which the next receive overwrites, so it is read completely before that
  // call.
  const auto& first = std::get<event::Orders>(e);
  EXPECT_EQ(first.account_id, "DU1");
  EXPECT_EQ(first.orders[0].status, std::optional<std::string>("WORKING"));
  EXPECT_EQ(first.orders[0].filled_quantity, std::optional<double>(1));
  ASSERT_EQ(rx.recv_timeout(2000ms, e), RecvStatus::Value);
  EXPECT_EQ(std::get<event::Orders>(e).orders[0].limit_price, std::optional<double>(2.0));
  // Five updates went in and two events came out. The quiet 200 ms shows that neither the warning
  // nor the status of order 6 produced a third.
  EXPECT_EQ(rx.recv_timeout(200ms, e), RecvStatus::Timeout);
  // The body runs until this flag is set, so it has to be set before the join. The thread uses the
  // test's locals by reference, and the join keeps them alive long enough.
  shutdown->store(true);
  body.join();
}

// The gateway refuses an order it took: its error text rides on the
// refused order, whichever of the two arrives first; a cancel's
// confirmation and errors for other ids are not reasons.
TEST(IbkrStreams, ARefusedOrderCarriesTheGatewaysReason) {
  auto queue = std::make_shared<tws::StreamQueue<tws::OrderUpdate>>();
  tws::Subscription<tws::OrderUpdate> updates(queue, nullptr, std::nullopt);
  auto shutdown = std::make_shared<std::atomic<bool>>(false);
  IbkrHandle handle(nullptr, "DU1", shutdown);
  auto [tx, rx] = make_channel<BrokerEvent>();

  auto report = [](std::int32_t id) {
    tws::OpenOrder r;
    r.order.order_id = id;
    r.order.action = "BUY";
    r.order.order_type = "LMT";
    r.order.lmt_price = 1.0;
    r.state.status = "Submitted";
    return r;
  };
  auto status = [](std::int32_t id, const char* text) {
    tws::OrderStatus s;
    s.order_id = id;
    s.status = text;
    return s;
  };
  // Order 7 gets its reason before the refusal, so the text has to be kept until the Inactive
  // status arrives.
  queue->push(report(7));
  queue->push(tws::ErrorNotice{7, 201, "Order rejected - reason:Not enough buying power", ""});
  queue->push(status(7, "Inactive"));   // refused: sent with the reason
  queue->push(report(8));
  queue->push(status(8, "Inactive"));   // refused first ...
  // The refusal of order 8 has already been sent by now, so the reason can reach the screen only
  // if the order is sent once more.
  queue->push(tws::ErrorNotice{8, 201, "Order rejected - reason:Outside trading hours", ""});  // ... then why
  queue->push(report(9));
  // Code 202 arrives as the same type of notice as 201, yet it only confirms a cancel. Order 9
  // must end as CANCELLED without a reason.
  queue->push(tws::ErrorNotice{9, 202, "Order Canceled - reason:", ""});
  queue->push(status(9, "Cancelled"));
  queue->push(tws::ErrorNotice{42, 201, "Order rejected - reason:someone else's", ""});

  std::thread body([&] { stream_order_updates(updates, handle, tx, *shutdown, 10ms); });
  std::vector<Order> got;
  BrokerEvent e;
  while (rx.recv_timeout(300ms, e) == RecvStatus::Value) got.push_back(std::get<event::Orders>(e).orders[0]);
  shutdown->store(true);
  body.join();

  // The orders are kept in arrival order and each match replaces the one before, so the result is
  // the newest version of that order, or empty if it never came.
  auto last_of = [&](const std::string& id) {
    std::optional<Order> found;
    for (const auto& o : got) {
      if (o.order_id == id) found = o;
    }
    return found;
  };
  ASSERT_TRUE(last_of("7") && last_of("8") && last_of("9"));
  EXPECT_EQ(last_of("7")->reject_reason, std::optional<std::string>("Order rejected - reason:Not enough buying power"));
  EXPECT_EQ(last_of("8")->reject_reason, std::optional<std::string>("Order rejected - reason:Outside trading hours"));
  EXPECT_EQ(last_of("9")->status, std::optional<std::string>("CANCELLED"));
  EXPECT_EQ(last_of("9")->reject_reason, std::nullopt);
  // Before its refusal, order 7 was working and carried no reason.
  EXPECT_EQ(got.front().reject_reason, std::nullopt);
  // Order 7 is sent twice, as report and refusal. Order 8 is sent three times, as report, refusal
  // and reason. Order 9 is sent twice, as report and cancel. The notice for 42 adds nothing, which
  // makes 7.
  EXPECT_EQ(got.size(), 7u);
}

// ---- quotes -------------------------------------------------------------------

std::optional<event::PriceUpdate> wait_quote(Session& s, const std::string& symbol,
                                             const std::function<bool(const PriceQuote&)>& pred,
                                             std::chrono::milliseconds timeout = 3000ms) {
  // Quotes for other symbols are consumed and lost while waiting, just like other kinds of event.
  return wait_event<event::PriceUpdate>(s.stream.receiver, timeout, [&](const event::PriceUpdate& e) {
    return e.quote.symbol == symbol && pred(e.quote);
  });
}

std::vector<int> mkdata_tickers(const ibsim::Simulator& sim, const std::string& symbol) {
  std::vector<int> ids;
  for (const auto& sub : sim.active_subscriptions()) {
    // rfind with position 0 tests whether the text starts with the symbol, so the detail may hold
    // more after it. For the same reason Q1 would also match a line for Q10, so pass symbols that
    // are no prefix of another open one.
    if (sub.kind == "mktData" && sub.detail.rfind(symbol, 0) == 0) ids.push_back(sub.req_id);
  }
  return ids;
}

TEST(IbkrQuotes, TicksArriveAsPriceUpdatesUntilCancelled) {
  auto options = base_options();
  // The silence expected at the end of the test only means something if prices would otherwise
  // keep moving.
  options.price_walk = true;
  auto s = open_session(options);
  ASSERT_TRUE(s.handle->subscribe_quotes({"AAPL"}));
  auto bid = wait_quote(s, "AAPL", [](const PriceQuote& q) { return q.bid.has_value(); });
  ASSERT_TRUE(bid.has_value());
  EXPECT_GT(*bid->quote.bid, 0);
  EXPECT_EQ(bid->quote.delayed, std::optional<bool>(false));
  EXPECT_TRUE(bid->quote.timestamp.has_value());
  // Updates may carry a single side, so one with both ask and last need not come. The second wait
  // then accepts an ask alone, after the first has used up its three seconds.
  ASSERT_TRUE(wait_quote(s, "AAPL", [](const PriceQuote& q) { return q.ask && q.last; }) ||
              wait_quote(s, "AAPL", [](const PriceQuote& q) { return q.ask.has_value(); }));
  EXPECT_EQ(mkdata_tickers(*s.sim, "AAPL").size(), 1u);
  // A second subscription of the same symbol opens no second line.
  ASSERT_TRUE(s.handle->subscribe_quotes({"AAPL"}));
  EXPECT_EQ(s.handle->quote_book()->size(), 1u);

  ASSERT_TRUE(s.handle->unsubscribe_quotes({"AAPL"}));
  // The gateway's own record is awaited because unsubscribe_quotes may return before the cancel is
  // sent. Message id 2 is the cancel of a market data line.
  ASSERT_TRUE(s.sim->wait_for([](const ibsim::Received& r) {
    return std::any_of(r.messages.begin(), r.messages.end(), [](const auto& m) { return m.message_id == 2; });
  }, 3000ms));
  EXPECT_TRUE(mkdata_tickers(*s.sim, "AAPL").empty());
  // What was in flight drains; after that no AAPL quote comes.
  std::this_thread::sleep_for(200ms);
  // Keeps reading until 50 ms pass without an AAPL quote, so that quotes sent before the cancel
  // are not counted against it.
  while (wait_quote(s, "AAPL", [](const PriceQuote&) { return true; }, 50ms)) {
  }
  EXPECT_FALSE(wait_quote(s, "AAPL", [](const PriceQuote&) { return true; }, 700ms).has_value());
  finish(s);
}

TEST(IbkrQuotes, WithoutALiveSubscriptionQuotesAreDelayedAndSaySo) {
  auto options = base_options();
  options.market_data.access = ibsim::MarketDataAccess::NoLive;
  auto s = open_session(options);
  ASSERT_TRUE(s.handle->subscribe_quotes({"MSFT"}));
  auto quote = wait_quote(s, "MSFT", [](const PriceQuote& q) { return q.bid.has_value(); });
  ASSERT_TRUE(quote.has_value()) << "the connector asks for delayed data where live is not there";
  EXPECT_EQ(quote->quote.delayed, std::optional<bool>(true));
  // The notice about missing live data must not end the line, so the ticker is still open at the
  // gateway.
  EXPECT_EQ(mkdata_tickers(*s.sim, "MSFT").size(), 1u) << "10167 keeps the line";
  finish(s);
}

TEST(IbkrQuotes, ASymbolWithoutDataEndsAloneAndSaysWhy) {
  auto options = base_options();
  options.market_data.no_data_symbols = {"IBM"};
  auto s = open_session(options);
  // Both symbols go out in one call, with the failing one first, to show that the refusal of IBM
  // does not stop AAPL.
  ASSERT_TRUE(s.handle->subscribe_quotes({"IBM", "AAPL"}));
  auto ended = wait_event<event::QuotesEnded>(s.stream.receiver, 3000ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->symbol, "IBM");
  EXPECT_NE(ended->reason.find("Delayed market data is not enabled"), std::string::npos) << ended->reason;
  // The wait for QuotesEnded threw away any AAPL quotes that came before it, so a bid found here
  // shows that the line still works after the other one ended.
  EXPECT_TRUE(wait_quote(s, "AAPL", [](const PriceQuote& q) { return q.bid.has_value(); }).has_value());
  EXPECT_EQ(s.handle->quote_book()->size(), 1u);
  finish(s);
}

// The largest number of messages the gateway saw from one client within
// any one second.
std::size_t busiest_second(const std::vector<ibsim::ClientMessage>& messages, int client_id) {
  // Slides a window over the arrival times, which must not decrease. For 0, 400, 999 and 1000 ms
  // the first three fit in one second. At 1000 the entry at 0 drops out, as exactly 1000 ms apart
  // is too far, and the answer is 3. Without messages from that client it is 0.
  std::vector<std::int64_t> times;
  for (const auto& m : messages) {
    if (m.client_id == client_id) times.push_back(m.epoch_ms);
  }
  std::size_t most = 0;
  std::size_t first = 0;
  for (std::size_t last = 0; last < times.size(); ++last) {
    while (times[last] - times[first] >= 1000) ++first;
    most = std::max(most, last - first + 1);
  }
  return most;
}

TEST(IbkrQuotes, ABurstKeepsThePacingAndLosesNothingOrdersFirst) {
  auto options = base_options();
  options.pacing_limit = true;  // the gateway closes a connection past 50 a second
  // The product's rhythm: the tests' quick polls would spend most of each
  // second's messages themselves.
  ConnectOptions calm;
  calm.client = quick_client();
  auto s = open_session(options, calm);
  // Taken right after connecting, so the last id in the list is this client's. Only its messages
  // are counted against the limit.
  const int client_id = s.sim->received().client_ids.back();
  std::vector<std::string> symbols;
  // With the 100 orders that follow, 400 messages are waiting. At no more than 50 in any second
  // they need at least seven seconds, which is why the wait below allows thirty.
  for (int i = 0; i < 300; ++i) symbols.push_back("Q" + std::to_string(i));
  ASSERT_TRUE(s.handle->subscribe_quotes(symbols));
  std::vector<std::string> submitted;
  for (int i = 0; i < 100; ++i) {
    auto placed = s.session.handle->place_order(
        {.symbol = "AAPL", .quantity = 1, .order_type = OrderType::limit(), .price = 100.0 + i});
    ASSERT_TRUE(placed.ok()) << placed.error().message();
    submitted.push_back(*placed);
  }
  // Message id 1 is a market data request. Both counts must be reached before the record is read,
  // or a lost message could not be told from a late one.
  ASSERT_TRUE(s.sim->wait_for([](const ibsim::Received& r) {
    return r.placed_orders.size() >= 100 &&
           std::count_if(r.messages.begin(), r.messages.end(), [](const auto& m) { return m.message_id == 1; }) >= 300;
  }, 30000ms));
  const ibsim::Received got = s.sim->received();
  EXPECT_LE(busiest_second(got.messages, client_id), 50u);
  EXPECT_EQ(s.sim->connection_count(), 1) << "no pacing violation closed the connection";
  // Every order arrived, in the order placed, and the orders went ahead of
  // the quote requests queued before them.
  ASSERT_EQ(got.placed_orders.size(), 100u);
  for (std::size_t i = 0; i < got.placed_orders.size(); ++i) {
    // Compares each order the gateway received with the text returned at the same position, so a
    // swapped pair fails as surely as a missing order.
    EXPECT_EQ("Order " + std::to_string(got.placed_orders[i].order_id) + " submitted", submitted[i]);
  }
  std::size_t last_order = 0;
  std::size_t last_quote = 0;
  for (std::size_t i = 0; i < got.messages.size(); ++i) {
    if (got.messages[i].message_id == 3) last_order = i;
    if (got.messages[i].message_id == 1) last_quote = i;
  }
  // The quote requests were queued first. In plain queue order the last message would be an order,
  // so a quote request after the last order shows that orders were let past.
  EXPECT_LT(last_order, last_quote);
  finish(s);
}

TEST(IbkrQuotes, AReconnectSubscribesWithFreshTickerIds) {
  // One simulator serves both rounds, so only the client's connection is new in the second.
  auto sim = start_sim(base_options());
  std::vector<int> seen;
  for (int round = 0; round < 2; ++round) {
    auto session = connect(config_for(*sim), fast_polls());
    ASSERT_TRUE(session.ok()) << session.error().message();
    auto stream = session->streamer->start();
    ASSERT_TRUE(stream.ok());
    ASSERT_TRUE(session->handle->subscribe_quotes({"AAPL"}));
    ASSERT_TRUE(sim->wait_for([&](const ibsim::Received&) { return mkdata_tickers(*sim, "AAPL").size() == 1; },
                              3000ms));
    seen.push_back(mkdata_tickers(*sim, "AAPL").front());
    // The steps that Session would otherwise take are written out here: disconnect, drain the
    // channel, join the thread.
    session->handle->disconnect();
    EXPECT_TRUE(wait_end(stream->receiver, 5000ms));
    stream->thread.join();
    // The next round expects exactly one AAPL line at the gateway. Without this wait, the line of
    // the old connection could still be listed and its ticker id read as the new one.
    ASSERT_TRUE(sim->wait_for([&](const ibsim::Received&) { return sim->connection_count() == 0; }, 3000ms));
  }
  // Different ids keep a late message for the first connection's line from being taken for one
  // about the second's.
  EXPECT_NE(seen[0], seen[1]);
}

}  // namespace
}  // namespace orvane::ibkr
