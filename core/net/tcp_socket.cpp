/*
 * Opens, reads, writes and closes one non-blocking TCP socket, using poll() wherever a call would
 * block. Timeouts become absolute deadlines up front, so a wait that is interrupted or repeated
 * uses up the remaining time instead of starting afresh. connect() resolves the host and goes
 * through its addresses with connect_one(); reads and writes try the system call first and poll
 * only when it reports that it would block. The object owns its descriptor, and -1 marks one that
 * has been moved from.
 */
#include "core/net/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane::net {

namespace {

std::string sys_error(int err) { return std::strerror(err); }

// POSIX lets the two codes differ, so both are tested.
bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// Milliseconds left for poll(): -1 forever, 0 once the deadline passed.
int poll_ms(const TcpSocket::Deadline& deadline) {
  if (!deadline) return -1;
  // Rounded up: with 0.4 ms left, poll gets 1. Rounding down would give 0 and report the timeout
  // too early.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - TcpSocket::Clock::now()).count();
  // The lower bound matters because poll() takes a negative number as "forever": a deadline missed
  // by 5 ms must give 0, not -5. The upper bound keeps the value within an int.
  return static_cast<int>(std::clamp<long long>(left, 0, 2'000'000'000));
}

// Polls `fd` until it is ready for `events`: 1 ready, 0 deadline passed,
// -1 poll failed (errno says why).
int poll_until(int fd, short events, const TcpSocket::Deadline& deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, poll_ms(deadline));
    // Errors and hang-ups count as ready too, even if not listed in `events`; the caller's next
    // I/O call brings out the actual error.
    if (rc > 0) return 1;
    if (rc == 0) return 0;
    // A signal is no failure. The next round works out the remaining time again from the deadline.
    if (errno != EINTR) return -1;
  }
}

// Waits for a connect in progress; answers 0 or the errno of the failure.
int finish_connect(int fd, const TcpSocket::Deadline& deadline) {
  const int ready = poll_until(fd, POLLOUT, deadline);
  if (ready == 0) return ETIMEDOUT;
  if (ready < 0) return errno;
  int err = 0;
  socklen_t len = sizeof err;
  // The socket becomes writable when the connect ends, whether well or badly; SO_ERROR tells
  // which, with 0 for success.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

// Connects one resolved address within the timeout; answers the socket, or
// -1 with `err` set to the errno of the failure.
int connect_one(const addrinfo* ai, std::optional<std::chrono::milliseconds> timeout, int& err) {
  // Setting both flags at creation leaves no moment in which a fork and exec in another thread
  // could inherit the descriptor.
  const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  err = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
  // An interrupted non-blocking connect carries on in the background, like
  // one in progress.
  if (err == EINPROGRESS || err == EINTR) err = finish_connect(fd, TcpSocket::deadline_after(timeout));
  if (err != 0) {
    ::close(fd);
    return -1;
  }
  // With no-delay, small messages leave at once instead of waiting for earlier data to be
  // acknowledged.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

TcpSocket::Deadline TcpSocket::deadline_after(std::optional<std::chrono::milliseconds> timeout) {
  // No timeout stays "no deadline", which poll_ms() turns into -1.
  if (!timeout) return std::nullopt;
  return Clock::now() + *timeout;
}

Result<TcpSocket> TcpSocket::connect(const std::string& host, std::uint16_t port,
                                     std::optional<std::chrono::milliseconds> timeout) {
  const std::string service = std::to_string(port);
  const std::string where = host + ":" + service;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  // getaddrinfo() has its own error codes, so the text comes from gai_strerror() and not from
  // errno.
  if (gai != 0) return Error::io("cannot resolve " + where + ": " + ::gai_strerror(gai));
  int err = 0;
  int fd = -1;
  // Stops at the first address that connects. Each attempt gets the full timeout: three silent
  // addresses at 5 seconds can take 15. `err` is overwritten each time, so the message below
  // carries the last failure.
  for (const addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) fd = connect_one(ai, timeout, err);
  ::freeaddrinfo(list);
  if (fd < 0) return Error::io("connect to " + where + " failed: " + sys_error(err));
  return TcpSocket(fd);
}

// The source gives up the descriptor, so that only one destructor closes it.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  // Without this test, assigning a socket to itself would close the descriptor it is meant to
  // keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

TcpSocket::~TcpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

Result<bool> TcpSocket::wait_ready(short events, Deadline deadline) const {
  const int ready = poll_until(fd_, events, deadline);
  if (ready < 0) return Error::io("poll failed: " + sys_error(errno));
  return ready > 0;
}

Status TcpSocket::write_all(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      // send() may take only part: if 1000 of 3000 bytes go, the loop continues with the other
      // 2000. An error return can therefore follow bytes that were already sent.
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (!would_block(errno)) return Error::io("send failed: " + sys_error(errno));
    if (auto ready = wait_ready(POLLOUT, std::nullopt); !ready) return ready.error();
  }
  return {};
}

Result<ReadOutcome> TcpSocket::read_some(std::string& out, std::optional<std::chrono::milliseconds> timeout) {
  const Deadline deadline = deadline_after(timeout);
  char buf[16384];
  for (;;) {
    // Reading before polling returns bytes that are already there even with a timeout of zero. One
    // call appends at most 16384 bytes, and `out` is untouched on Eof, Timeout or error.
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      return ReadOutcome::Data;
    }
    if (n == 0) return ReadOutcome::Eof;
    if (errno == EINTR) continue;
    if (!would_block(errno)) return Error::io("recv failed: " + sys_error(errno));
    auto ready = wait_ready(POLLIN, deadline);
    if (!ready) return ready.error();
    if (!*ready) return ReadOutcome::Timeout;
  }
}

void TcpSocket::shutdown() {
  // The descriptor stays open, so its number cannot be reused for something else while a reader
  // still holds it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace orvane::net
