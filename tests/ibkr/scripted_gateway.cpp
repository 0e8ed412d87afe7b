/*
 * Plays the server end of one TWS connection over a loopback socket. The constructor already
 * listens, so the port is known and a client's connect can wait in the backlog until the handshake
 * thread accepts it. Received bytes collect in pending_, from which first the handshake and then
 * read_message take whole messages, so nothing that arrives early is lost. Joining the thread, in
 * wait_handshake or the destructor, is what hands its results to the test.
 */
#include "scripted_gateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "core/ibkr/tws/framing.h"

namespace orvane::ibkr::testing {

ScriptedGateway::ScriptedGateway() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 4);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

ScriptedGateway::~ScriptedGateway() {
  // The join comes first because the handshake thread uses both descriptors.
  if (thread_.joinable()) thread_.join();
  if (conn_fd_ >= 0) ::close(conn_fd_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

void ScriptedGateway::start(ScriptOptions options) {
  // The options are captured by copy, since the parameter is gone once start returns.
  thread_ = std::thread([this, options] { handshake_ok_ = handshake(options); });
}

bool ScriptedGateway::wait_handshake() {
  if (thread_.joinable()) thread_.join();
  return handshake_ok_;
}

bool ScriptedGateway::handshake(const ScriptOptions& options) {
  conn_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn_fd_ < 0) return false;
  // "API\0" then the framed version range.
  while (pending_.size() < 4) {
    char buf[256];
    const ssize_t n = ::recv(conn_fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
  // The explicit length 4 keeps the NUL; without it the string would end after "API".
  if (pending_.compare(0, 4, std::string("API\0", 4)) != 0) return false;
  pending_.erase(0, 4);
  if (!read_message(2000)) return false;  // the version range (framed raw text)
  send_raw(tws::encode_frame({options.version_reply, "20250102 09:30:01 EST"}));
  auto start_api = read_message(2000);
  if (!start_api || start_api->empty() || (*start_api)[0] != "71") return false;
  if (options.close_after_start_api) {
    close_connection();
    // A close the script asked for counts as a completed handshake.
    return true;
  }
  if (options.send_session_start) {
    send_fields({"15", "1", options.accounts});
    send_fields({"9", "1", "100"});
  }
  return true;
}

void ScriptedGateway::send_fields(const std::vector<std::string>& fields) { send_raw(tws::encode_frame(fields)); }

void ScriptedGateway::send_raw(const std::string& bytes) {
  if (conn_fd_ < 0) return;
  std::size_t off = 0;
  while (off < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process. A short send continues from off.
    const ssize_t n = ::send(conn_fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

std::optional<std::vector<std::string>> ScriptedGateway::read_message(int timeout_ms) {
  while (true) {
    if (pending_.size() >= 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(pending_.data());
      // The length prefix is big-endian and does not count itself: bytes 0, 0, 1, 4 mean 260 bytes
      // of payload, so 264 must be pending.
      const std::size_t length = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
      if (pending_.size() >= 4 + length) {
        const std::string payload = pending_.substr(4, length);
        pending_.erase(0, 4 + length);
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Each field ends with a NUL, so "71\0" gives one field and no empty one after it; an
        // empty payload gives no fields at all.
        while (start < payload.size()) {
          std::size_t end = payload.find('\0', start);
          if (end == std::string::npos) end = payload.size();  // the raw version text has no NUL
          fields.push_back(payload.substr(start, end - start));
          start = end + 1;
        }
        return fields;
      }
    }
    pollfd p{conn_fd_, POLLIN, 0};
    // The timeout applies to each wait for more bytes, not to the message as a whole.
    if (::poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
    char buf[4096];
    const ssize_t n = ::recv(conn_fd_, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

void ScriptedGateway::close_connection() {
  if (conn_fd_ >= 0) {
    ::shutdown(conn_fd_, SHUT_RDWR);
    ::close(conn_fd_);
    // With -1 a later send_raw or close does nothing, and the destructor does not close the
    // descriptor twice.
    conn_fd_ = -1;
  }
}

}  // namespace orvane::ibkr::testing
