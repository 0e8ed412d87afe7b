// A deliberately small TWS API client for poking the simulator at the
// byte level: it frames by hand (independently of the simulator's own wire
// code), can send anything, and reads with timeouts. Test-only; one thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <string_view>
#include <vector>


#include "tests/support/eventually.h"
namespace ibsim_test {

using Fields = std::vector<std::string>;
using namespace std::chrono_literals;

using orvane::testing::eventually;

class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      connect_errno_ = errno;
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False once any frame from the server lacked the NUL after its last field.
  bool frames_terminated() const { return frames_terminated_; }
  int connect_errno() const { return connect_errno_; }

  void send_bytes(std::string_view bytes) {
    if (fd_ >= 0) [[maybe_unused]] auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  static std::string length_prefix(std::size_t n) {
    return {static_cast<char>((n >> 24) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
            static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
  }
  void send_greeting(const std::string& version_text) {
    send_bytes(std::string("API\0", 4) + length_prefix(version_text.size()) + version_text);
  }
  void send_fields(const Fields& fields) {
    std::string payload;
    for (const auto& f : fields) payload += f + std::string(1, '\0');
    send_bytes(length_prefix(payload.size()) + payload);
  }

  enum class Read { Message, Timeout, Closed };

  Read read(Fields& out, std::chrono::milliseconds timeout = 3s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (auto m = cut()) {
        out = *m;
        return Read::Message;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || fd_ < 0) return fd_ < 0 ? Read::Closed : Read::Timeout;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return Read::Timeout;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return Read::Closed;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Reads until a message with this id arrives; the others are kept in `skipped`.
  std::optional<Fields> wait_for(const std::string& id, std::chrono::milliseconds timeout = 3s,
                                 std::vector<Fields>* skipped = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Fields m;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || read(m, left) != Read::Message) return std::nullopt;
      if (!m.empty() && m[0] == id) return m;
      if (skipped) skipped->push_back(m);
    }
  }

  // An error message (id 4) with this code, skipping everything else.
  std::optional<Fields> wait_for_error(int code, std::chrono::milliseconds timeout = 3s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto m = wait_for("4", left);
      if (!m) return std::nullopt;
      if (m->size() > 3 && (*m)[3] == std::to_string(code)) return m;
    }
  }

  // True when the peer closes within the timeout (messages before it are dropped).
  bool closed_within(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Fields m;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      Read r = read(m, left);
      if (r == Read::Closed) return true;
      if (r == Read::Timeout) return false;
    }
  }

  // Greeting plus version text; the negotiated version, or -1 when the
  // server closed or did not answer.
  int handshake(const std::string& version_text = "v100..176") {
    send_greeting(version_text);
    Fields reply;
    if (read(reply) != Read::Message || reply.size() != 2) return -1;
    return std::stoi(reply[0]);
  }
  void start_api(int client_id) { send_fields({"71", "2", std::to_string(client_id), ""}); }
  // Handshake and start-API; true once nextValidId arrived.
  bool connect_as(int client_id, const std::string& version_text = "v100..176") {
    if (handshake(version_text) < 0) return false;
    start_api(client_id);
    return wait_for("9").has_value();
  }

 private:
  std::optional<Fields> cut() {
    if (buffer_.size() < 4) return std::nullopt;
    auto b = [&](int i) { return static_cast<std::size_t>(static_cast<unsigned char>(buffer_[i])); };
    std::size_t n = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    if (buffer_.size() < 4 + n) return std::nullopt;
    std::string payload = buffer_.substr(4, n);
    buffer_.erase(0, 4 + n);
    if (payload.empty() || payload.back() != '\0') frames_terminated_ = false;
    Fields fields;
    std::size_t start = 0;
    while (start < payload.size()) {
      std::size_t nul = payload.find('\0', start);
      if (nul == std::string::npos) nul = payload.size();  // a missing final NUL shows as a last field
      fields.push_back(payload.substr(start, nul - start));
      start = nul + 1;
    }
    return fields;
  }

  int fd_ = -1;
  int connect_errno_ = 0;
  bool frames_terminated_ = true;
  std::string buffer_;
};

}  // namespace ibsim_test
