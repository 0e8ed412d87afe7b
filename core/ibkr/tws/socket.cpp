/*
 * Opens a TCP connection under a time limit and then moves bytes over it with blocking calls.
 * Connecting resolves the host, tries the addresses in turn and wraps the first connected
 * descriptor in a TcpSocket, which owns it until destruction or a move. Reads wait in poll before
 * calling recv, so a timeout is an outcome of its own, apart from end of stream and errors.
 */
#include "core/ibkr/tws/socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::ibkr::tws {

namespace {

std::string sys_error(int err) { return std::strerror(err); }

// poll takes a negative timeout as "wait forever", so only an absent timeout may give -1; a
// negative duration becomes 0, an immediate check. The cap keeps the value within int:
// 3,000,000,000 ms becomes 2,000,000,000.
int poll_timeout_ms(std::optional<std::chrono::milliseconds> timeout) {
  if (!timeout) return -1;
  const auto ms = timeout->count();
  return ms < 0 ? 0 : (ms > 2'000'000'000 ? 2'000'000'000 : static_cast<int>(ms));
}

// Connects one resolved address within the timeout; answers the socket or
// the errno of the failure.
int connect_one(const addrinfo* ai, std::chrono::milliseconds timeout, int& err) {
  const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  // On a non-blocking socket connect returns at once with EINPROGRESS, which leaves the waiting to
  // poll, where the timeout applies.
  int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    do {
      rc = ::poll(&p, 1, poll_timeout_ms(timeout));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) {
      err = ETIMEDOUT;
      ::close(fd);
      return -1;
    }
    // Writability only says that the attempt has ended, not that it succeeded; SO_ERROR holds its
    // result, 0 when connected.
    socklen_t len = sizeof err;
    err = 0;
    if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    rc = err == 0 ? 0 : -1;
  } else if (rc != 0) {
    // Saved before close, which may overwrite errno.
    err = errno;
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

Result<TcpSocket> TcpSocket::connect(const std::string& host, std::uint16_t port,
                                     std::chrono::milliseconds timeout) {
  const std::string where = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int gai = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (gai != 0) return Error::io("cannot resolve " + where + ": " + ::gai_strerror(gai));
  int err = 0;
  int fd = -1;
  // Each address gets the full timeout, so two unresponsive ones at 5 s take about 10 s. err keeps
  // the last failure.
  for (const addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) fd = connect_one(ai, timeout, err);
  ::freeaddrinfo(list);
  if (fd < 0) return Error::io("connect to " + where + " failed: " + sys_error(err));
  return TcpSocket(fd);
}

// The -1 left behind keeps the moved-from destructor from closing the descriptor now owned here.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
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

Status TcpSocket::write_all(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io("send failed: " + sys_error(errno));
    }
    // send may accept only part of the data; the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<ReadOutcome> TcpSocket::read_some(std::string& out, std::optional<std::chrono::milliseconds> timeout) {
  pollfd p{fd_, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, poll_timeout_ms(timeout));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return Error::io("poll failed: " + sys_error(errno));
  if (rc == 0) return ReadOutcome::Timeout;
  char buf[16384];
  ssize_t n;
  do {
    n = ::recv(fd_, buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Error::io("recv failed: " + sys_error(errno));
  // Zero bytes from recv means the stream has ended, since the buffer is never empty.
  if (n == 0) return ReadOutcome::Eof;
  out.append(buf, static_cast<std::size_t>(n));
  return ReadOutcome::Data;
}

// The descriptor stays open and fd_ unchanged, so its number cannot be reused while a reader is
// still inside poll or recv.
void TcpSocket::shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace orvane::ibkr::tws
