/*
 * Pins down how a channel reports its state to each end: Value while something is queued, Timeout
 * when it is empty but a sender lives, Disconnected once it is empty and the last sender has gone.
 * To drop one end at a chosen moment, the tests move it into a local of a small block, which
 * destroys it at the closing brace.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "core/base/channel.h"
#include "core/broker_event.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DisconnectionIsSeenOnlyAfterEveryQueuedEventIsTaken) {
  auto [tx, rx] = make_channel<BrokerEvent>();
  tx.send(event::AccountSwitched{"A"});
  tx.send(event::Heartbeat{});
  { auto gone = std::move(tx); }  // the streaming thread ended

  BrokerEvent ev;
  // Both events are already queued, so the one second is only an upper bound and is not waited
  // out.
  ASSERT_EQ(rx.recv_timeout(1s, ev), RecvStatus::Value);
  ASSERT_TRUE(std::holds_alternative<event::AccountSwitched>(ev));
  EXPECT_EQ(std::get<event::AccountSwitched>(ev).account_id, "A");
  ASSERT_EQ(rx.recv_timeout(1s, ev), RecvStatus::Value);
  EXPECT_TRUE(std::holds_alternative<event::Heartbeat>(ev));
  EXPECT_EQ(rx.recv_timeout(1s, ev), RecvStatus::Disconnected);
  EXPECT_EQ(rx.try_recv(ev), RecvStatus::Disconnected);
}

TEST(Channel, ReceiveTimesOutWhileSendersAreAlive) {
  auto [tx, rx] = make_channel<int>();
  int v = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_timeout(30ms, v), RecvStatus::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  // try_recv has the same status for "nothing yet", though it is given no time to wait.
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Timeout);
  tx.send(7);
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
  EXPECT_EQ(v, 7);
}

TEST(Channel, WaitingReceiverWakesForAValueAndForTheLastSenderLeaving) {
  auto [tx, rx] = make_channel<int>();
  // The thread's closure owns the only sender, so the channel closes when the thread function has
  // ended and the closure is destroyed. That is what must wake the second receive; a missed
  // wake-up would show as Timeout after five seconds.
  std::thread producer([sender = std::move(tx)] {
    std::this_thread::sleep_for(20ms);
    sender.send(1);
    std::this_thread::sleep_for(20ms);
  });
  int v = 0;
  EXPECT_EQ(rx.recv_timeout(5s, v), RecvStatus::Value);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(rx.recv_timeout(5s, v), RecvStatus::Disconnected);
  producer.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsDropped) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx.receiver_alive());
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(2));
  EXPECT_FALSE(tx.receiver_alive());
}

TEST(Channel, CopiedSendersKeepTheChannelOpenUntilTheLastOneGoes) {
  auto [tx, rx] = make_channel<int>();
  Sender<int> copy = tx;
  { auto gone = std::move(tx); }
  int v = 0;
  // Timeout, not Disconnected, shows that the copy alone still holds the channel open.
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Timeout);
  copy.send(3);
  { auto gone = std::move(copy); }
  EXPECT_EQ(rx.recv(v), RecvStatus::Value);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(rx.recv(v), RecvStatus::Disconnected);
}

TEST(Channel, SeveralProducersDeliverEveryValueInEachProducersOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 5000;
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // Each producer captures its own copy of the sender. The original is dropped after the loop,
    // otherwise the receive loop would end by a five-second timeout instead of by disconnection.
    producers.emplace_back([p, sender = tx] {
      for (int i = 0; i < kPerProducer; ++i) sender.send({p, i});
    });
  }
  { auto gone = std::move(tx); }

  // next[p] is the number expected from producer p. Values of different producers may interleave
  // freely; only the order within one producer is checked.
  std::vector<int> next(kProducers, 0);
  int received = 0;
  std::pair<int, int> v;
  while (rx.recv_timeout(5s, v) == RecvStatus::Value) {
    ASSERT_EQ(v.second, next[v.first]) << "producer " << v.first << " out of order";
    ++next[v.first];
    ++received;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(received, kProducers * kPerProducer);
}

}  // namespace
}  // namespace orvane
