// The TCP layer over real loopback sockets: how a connect fails, what a read
// gives back, and that writes reach the peer whole or fail without SIGPIPE.
#include "core/net/tcp_socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/net/socket_stream.h"

namespace orvane::net {
namespace {

using namespace std::chrono_literals;

// A broken test fails after this instead of hanging.
constexpr auto kSafety = 10s;

// A listening socket on 127.0.0.1 that accepts only when asked, so a test
// controls what the peer does (or leaves its accept queue full).
class Listener {
 public:
  explicit Listener(int backlog = 8) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() {
    for (int fd : accepted_) ::close(fd);
    ::close(fd_);
  }

  std::uint16_t port() const { return port_; }

  // The next connection, blocking; the listener closes it on destruction.
  int accept() {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) accepted_.push_back(fd);
    return fd;
  }

  // Closes an accepted connection early.
  void close(int fd) {
    std::erase(accepted_, fd);
    ::close(fd);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> accepted_;
};

// A port nothing listens on: a listener that has come and gone.
std::uint16_t closed_port() { return Listener().port(); }

struct Connected {
  TcpSocket client;
  int peer;
};

Connected connect_pair(Listener& listener) {
  auto client = TcpSocket::connect("127.0.0.1", listener.port(), kSafety);
  EXPECT_TRUE(client.ok()) << client.error().text();
  const int peer = listener.accept();
  return {std::move(client.value()), peer};
}

void write_peer(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

TEST(TcpSocketConnect, FailuresNameTheAddressAndTheSystemsReason) {
  // Once a listener's accept queue is full the kernel drops further SYNs, so
  // a connect there can only time out.
  Listener full(0);
  std::vector<TcpSocket> queued;
  for (int i = 0; i < 8; ++i) {
    auto socket = TcpSocket::connect("127.0.0.1", full.port(), 300ms);
    if (!socket) break;
    queued.push_back(std::move(socket.value()));
  }
  ASSERT_FALSE(queued.empty());

  struct Case {
    const char* name;
    std::string host;
    std::uint16_t port;
    std::string expected;
  };
  const std::uint16_t refused = closed_port();
  const Case cases[] = {
      {"nothing listens", "127.0.0.1", refused,
       "connect to 127.0.0.1:" + std::to_string(refused) + " failed: Connection refused"},
      {"no answer within the timeout", "127.0.0.1", full.port(),
       "connect to 127.0.0.1:" + std::to_string(full.port()) + " failed: Connection timed out"},
      {"a name that resolves to nothing", "", 4002, "cannot resolve :4002: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto socket = TcpSocket::connect(c.host, c.port, 300ms);
    ASSERT_FALSE(socket.ok());
    EXPECT_EQ(socket.error().kind(), ErrorKind::Io);
    EXPECT_EQ(socket.error().text().substr(0, c.expected.size()), c.expected) << socket.error().text();
  }
}

TEST(TcpSocketRead, GivesDataTimeoutOrEndOfStream) {
  Listener listener;
  auto [client, peer] = connect_pair(listener);

  std::string out = "kept|";
  auto outcome = client.read_some(out, 50ms);
  ASSERT_TRUE(outcome.ok()) << outcome.error().text();
  EXPECT_EQ(*outcome, ReadOutcome::Timeout);
  EXPECT_EQ(out, "kept|");

  write_peer(peer, "hello");
  outcome = client.read_some(out, kSafety);
  ASSERT_TRUE(outcome.ok()) << outcome.error().text();
  EXPECT_EQ(*outcome, ReadOutcome::Data);
  EXPECT_EQ(out, "kept|hello");

  ::shutdown(peer, SHUT_WR);
  outcome = client.read_some(out, kSafety);
  ASSERT_TRUE(outcome.ok()) << outcome.error().text();
  EXPECT_EQ(*outcome, ReadOutcome::Eof);
  EXPECT_EQ(out, "kept|hello");
}

TEST(TcpSocketRead, ShutdownFromAnotherThreadWakesAReaderWaitingForever) {
  Listener listener;
  auto [client, peer] = connect_pair(listener);
  auto reader = std::async(std::launch::async, [&client = client] {
    std::string out;
    return client.read_some(out, std::nullopt);
  });
  EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout) << "the reader returned with nothing to read";
  client.shutdown();
  ASSERT_EQ(reader.wait_for(kSafety), std::future_status::ready);
  auto outcome = reader.get();
  ASSERT_TRUE(outcome.ok()) << outcome.error().text();
  EXPECT_EQ(*outcome, ReadOutcome::Eof);

  auto write = client.write_all("late");
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().kind(), ErrorKind::Io);
  EXPECT_EQ(write.error().text().rfind("send failed: ", 0), 0u) << write.error().text();
}

TEST(TcpSocketWrite, EveryByteArrivesInOrderPastAFullSendBuffer) {
  Listener listener;
  auto [client, peer] = connect_pair(listener);
  // Far more than the socket buffers hold, so the writer must wait for the
  // peer to drain them.
  std::string payload(8 << 20, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 31 % 251);

  auto receiver = std::async(std::launch::async, [peer = peer, size = payload.size()] {
    std::string got;
    char buf[65536];
    while (got.size() < size) {
      const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  });
  auto written = client.write_all(payload);
  client.shutdown();  // a short write must fail the test, not leave the receiver waiting
  ASSERT_TRUE(written.ok()) << written.error().text();
  ASSERT_EQ(receiver.wait_for(kSafety), std::future_status::ready);
  EXPECT_TRUE(receiver.get() == payload);
}

TEST(TcpSocketWrite, AClosedPeerGivesAnErrorNotSigpipe) {
  Listener listener;
  auto [client, peer] = connect_pair(listener);
  listener.close(peer);
  // The first writes may still land in the kernel's buffer; the peer's reset
  // fails a later one.
  Status written;
  const auto give_up = std::chrono::steady_clock::now() + kSafety;
  while (written.ok() && std::chrono::steady_clock::now() < give_up) {
    written = client.write_all(std::string(4096, 'x'));
    if (written.ok()) std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind(), ErrorKind::Io);
  const std::string& text = written.error().text();
  EXPECT_EQ(text.rfind("send failed: ", 0), 0u) << text;
  EXPECT_TRUE(text.find("Broken pipe") != std::string::npos || text.find("reset") != std::string::npos) << text;
}

// The stream under the WebSocket client words the same failure as its own.
TEST(SocketStreamOpen, WrapsTheTcpFailureAsAWebSocketIoError) {
  const std::uint16_t port = closed_port();
  auto stream = SocketStream::open("127.0.0.1", port, false, 5);
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().kind(), ErrorKind::WebSocket);
  EXPECT_EQ(stream.error().text(), "IO error: connect to 127.0.0.1:" + std::to_string(port) + " failed: Connection refused");
}

}  // namespace
}  // namespace orvane::net
