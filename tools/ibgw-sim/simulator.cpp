/*
 * Runs the simulated gateway behind a TCP socket, with one I/O thread that owns all connections.
 * Received bytes go through a connection's FrameReader into process(), which handles the handshake
 * and then passes messages to the Gateway; the Gateway's answers are collected as deliveries,
 * framed into the connection's output buffer and flushed. Public methods run on other threads:
 * they change the Gateway under the mutex and write to an eventfd, so that the loop wakes and
 * sends the result. start() must succeed before anything is served, and stop() joins the thread
 * before it closes the sockets.
 */
#include "tools/ibgw-sim/simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "core/base/log.h"
#include "tools/ibgw-sim/gateway.h"
#include "tools/ibgw-sim/versions.h"
#include "tools/ibgw-sim/wire.h"

namespace ibsim {

namespace {

void log_line(const std::string& text) { orvane::log::line("[ibgw-sim] " + text); }

struct VersionRange {
  int min = 0;
  int max = 0;
};

// "v100..176", "v176", optionally followed by " +OPTIONS".
std::optional<VersionRange> parse_version_text(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (text.empty() || text[0] != 'v') return std::nullopt;
  // Cuts off the leading v and anything from the first space on, so "v100..176 +X" leaves
  // "100..176".
  std::string range = text.substr(1, text.find(' ') == std::string::npos ? std::string::npos : text.find(' ') - 1);
  auto dots = range.find("..");
  // Without dots substr takes the whole text, and the one number serves as both ends of the range.
  auto lo = wire::parse_int(range.substr(0, dots));
  auto hi = dots == std::string::npos ? lo : wire::parse_int(range.substr(dots + 2));
  if (!lo || !hi || *lo <= 0 || *hi < *lo || *hi > 100000) return std::nullopt;
  return VersionRange{static_cast<int>(*lo), static_cast<int>(*hi)};
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads errno, so it has to be called before anything else, such as close(), can overwrite it.
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A connection only moves forward through these. Greeting looks at raw bytes; from Version on the
// input is length-framed.
enum class Stage { Greeting, Version, AwaitStart, Started };

struct Connection {
  int fd = -1;
  Stage stage = Stage::Greeting;
  wire::FrameReader reader;
  std::string out;
  int sv = 0;
  // Takes no more input but still sends what is queued, unlike dead, which drops unsent output.
  // Both end in the sweep at the bottom of loop().
  bool close_when_flushed = false;
  bool dead = false;
  std::optional<Clock::time_point> close_at;
};

}  // namespace

struct Simulator::Impl {
  // The order matters: options is declared first and takes its copy before the argument is moved
  // into the gateway.
  explicit Impl(Options o) : options(o), gateway(std::move(o)) {}

  Options options;
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  Gateway gateway;                   // guarded by mu
  bool close_all_requested = false;  // guarded by mu

  int listen_fd = -1;
  int wake_fd = -1;
  std::uint16_t port = 0;
  // Atomic because stop() sets it on the caller's thread while the loop reads it without the
  // mutex.
  std::atomic<bool> stopping{false};
  // Not guarded by anything, so start() and stop() must not be called at the same time.
  bool running = false;
  std::thread io;

  // Owned by the I/O thread.
  std::map<ConnId, Connection> conns;
  // Ids are not reused, unlike file descriptors, so a late delivery for a closed connection cannot
  // reach a newer one.
  ConnId next_id = 1;

  // An eventfd takes writes of exactly eight bytes and adds them up, so several wakes before the
  // loop looks become one. Before start() the descriptor is -1 and this does nothing.
  void wake() const {
    std::uint64_t one = 1;
    if (wake_fd >= 0) [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
  }

  void loop();
  void accept_all();
  void read_from(ConnId id, Connection& c, Clock::time_point now);
  void process(ConnId id, Connection& c, Clock::time_point now);
  void handshake_version(Connection& c);
  void start_api(ConnId id, Connection& c, const wire::Message& fields, Clock::time_point now);
  void flush(Connection& c);
  void close_conn(ConnId id, Connection& c, const char* why);
  int poll_timeout(Clock::time_point now);
};

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// The thread has to be joined before Impl goes away: it uses Impl's members, and destroying a
// joinable std::thread terminates the process.
Simulator::~Simulator() { stop(); }

orvane::Status Simulator::start() {
  Impl& s = *impl_;
  if (s.running) return orvane::Error::io("the simulator is already running");
  if (s.options.server_version < ver::kLowest || s.options.server_version > ver::kHighest) {
    return orvane::Error::io("server version " + std::to_string(s.options.server_version) + " is outside " +
                             std::to_string(ver::kLowest) + ".." + std::to_string(ver::kHighest));
  }
  if (s.options.accounts.empty()) return orvane::Error::io("the simulator needs at least one account");
  {
    std::lock_guard lock(s.mu);
    if (auto opened = s.gateway.open_logs(); !opened.ok()) return opened.error();
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return orvane::Error::io(errno_text("socket"));
  int yes = 1;
  // Lets a restarted simulator bind its port while old connections still linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(s.options.port);
  if (inet_pton(AF_INET, s.options.host.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    return orvane::Error::io("not an IPv4 address: " + s.options.host);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    auto e = orvane::Error::io(errno_text(("bind " + s.options.host + ":" + std::to_string(s.options.port)).c_str()));
    ::close(fd);
    return e;
  }
  socklen_t len = sizeof addr;
  // With port 0 the system picks a free port; this finds out which, for port() to return.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  s.port = ntohs(addr.sin_port);
  // Refusing: the port stays bound (nobody else takes it) but nothing
  // listens, so every connect is answered with a reset.
  if (!s.options.faults.refuse && ::listen(fd, 64) != 0) {
    auto e = orvane::Error::io(errno_text("listen"));
    ::close(fd);
    return e;
  }
  // accept_all() calls accept until it fails, which on a blocking socket would hang the I/O
  // thread.
  set_nonblocking(fd);
  s.listen_fd = fd;
  s.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Cleared for a start after an earlier stop, and before the thread exists, or the loop would end
  // at once.
  s.stopping = false;
  s.running = true;
  s.io = std::thread([&s] { s.loop(); });
  log_line(std::string(s.options.faults.refuse ? "refusing connections on " : "listening on ") + s.options.host +
           ":" + std::to_string(s.port) + " (server version " + std::to_string(s.options.server_version) + ")");
  return {};
}

// The flag is set before the wake so that the loop sees it when poll returns. After the join
// nobody else touches the connections, so they are closed here without the mutex. A second call
// finds running false and does nothing.
void Simulator::stop() {
  Impl& s = *impl_;
  if (!s.running) return;
  s.stopping = true;
  s.wake();
  if (s.io.joinable()) s.io.join();
  for (auto& [id, c] : s.conns) ::close(c.fd);
  s.conns.clear();
  ::close(s.listen_fd);
  ::close(s.wake_fd);
  s.listen_fd = s.wake_fd = -1;
  s.running = false;
  s.cv.notify_all();
}

std::uint16_t Simulator::port() const { return impl_->port; }

int Simulator::connection_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->gateway.connection_count();
}

Received Simulator::received() const {
  std::lock_guard lock(impl_->mu);
  return impl_->gateway.received();
}

std::vector<ActiveSubscription> Simulator::active_subscriptions() const {
  std::lock_guard lock(impl_->mu);
  return impl_->gateway.active_subscriptions();
}

bool Simulator::wait_for(const std::function<bool(const Received&)>& pred, std::chrono::milliseconds timeout) const {
  // The predicate sees a copy, outside the lock, so it may call the
  // simulator (connection_count(), say). Short slices re-check conditions
  // that no notification covers.
  auto deadline = Clock::now() + timeout;
  std::unique_lock lock(impl_->mu);
  while (true) {
    // The predicate is tried before the deadline is looked at, so even a timeout of zero tests it
    // once.
    Received snapshot = impl_->gateway.received();
    lock.unlock();
    if (pred(snapshot)) return true;
    lock.lock();
    auto now = Clock::now();
    if (now >= deadline) return false;
    impl_->cv.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)));
  }
}

// The lock is released before the wake, so the I/O thread does not wake up only to wait for it.
// Without the wake the change could sit until the poll timeout, up to a second.
bool Simulator::push_order_status(int order_id, const std::string& status) {
  bool ok;
  {
    std::lock_guard lock(impl_->mu);
    ok = impl_->gateway.push_order_status(order_id, status);
  }
  impl_->wake();
  return ok;
}

bool Simulator::fill_order(int order_id, std::optional<double> quantity, std::optional<double> price) {
  bool ok;
  {
    std::lock_guard lock(impl_->mu);
    ok = impl_->gateway.fill_order(order_id, quantity, price);
  }
  impl_->wake();
  return ok;
}

void Simulator::set_market_price(const std::string& symbol, double price) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->gateway.set_market_price(symbol, price);
  }
  impl_->wake();
}

void Simulator::push_pnl(const std::string& account, PnlValues values) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->gateway.push_pnl(account, values);
  }
  impl_->wake();
}

// Does not wake the loop, so anything the gateway sends because of this may wait for the next
// regular pass.
void Simulator::set_summary_value(SummaryValue value) {
  std::lock_guard lock(impl_->mu);
  impl_->gateway.set_summary_value(std::move(value));
}

void Simulator::push_error(int id, int code, const std::string& text) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->gateway.push_error(id, code, text);
  }
  impl_->wake();
}

void Simulator::close_all_connections() {
  {
    std::lock_guard lock(impl_->mu);
    // Only leaves a request, because the connections belong to the I/O thread and have no lock of
    // their own.
    impl_->close_all_requested = true;
  }
  impl_->wake();
}

// ---- the I/O thread ----

void Simulator::Impl::loop() {
  std::vector<pollfd> fds;
  std::vector<ConnId> ids;
  while (!stopping) {
    // The poll set is rebuilt on every pass: the wake descriptor first, then the listener unless
    // connects are refused, then the connections in the same order as ids. The read loop below
    // relies on that order through base, which is 2 with a listener and 1 without.
    fds.clear();
    ids.clear();
    fds.push_back({wake_fd, POLLIN, 0});
    bool listening = !options.faults.refuse;
    if (listening) fds.push_back({listen_fd, POLLIN, 0});
    for (auto& [id, c] : conns) {
      short events = POLLIN;
      // Asked for only while output is waiting. An idle socket is nearly always writable, so
      // asking every time would make poll return at once and the loop spin.
      if (!c.out.empty()) events |= POLLOUT;
      fds.push_back({c.fd, events, 0});
      ids.push_back(id);
    }
    ::poll(fds.data(), fds.size(), poll_timeout(Clock::now()));
    if (stopping) break;
    if (fds[0].revents & POLLIN) {
      std::uint64_t n;
      // Reading resets the counter; otherwise the descriptor would stay readable and poll would
      // never wait again.
      [[maybe_unused]] auto r = ::read(wake_fd, &n, sizeof n);
    }
    if (listening && (fds[1].revents & POLLIN)) accept_all();

    auto now = Clock::now();
    std::size_t base = listening ? 2 : 1;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto it = conns.find(ids[i]);
      if (it == conns.end()) continue;
      // Hang-ups and errors go through a read as well, since recv is what reports the end and
      // yields any bytes left before it.
      if (fds[base + i].revents & (POLLIN | POLLHUP | POLLERR)) read_from(ids[i], it->second, now);
    }

    {
      std::lock_guard lock(mu);
      // Runs after the reads, so answers to messages that arrived in this pass are already among
      // the deliveries and go out in the same pass. Deliveries for a connection that is gone or
      // dead are dropped.
      gateway.tick(now);
      for (auto& d : gateway.take_deliveries()) {
        auto it = conns.find(d.conn);
        if (it != conns.end() && !it->second.dead) it->second.out += wire::frame(d.message);
      }
      if (close_all_requested) {
        close_all_requested = false;
        for (auto& [id, c] : conns) {
          c.dead = true;
          log_line("closing connection " + std::to_string(id) + " on request");
        }
      }
    }
    for (auto& [id, c] : conns) {
      // Tested before the flush, so output still queued is lost and the client sees the stream
      // break off.
      if (c.close_at && now >= *c.close_at && !c.dead) {
        log_line("fault: closing connection " + std::to_string(id) + " mid-stream");
        c.dead = true;
      }
      if (!c.dead) flush(c);
      if (c.close_when_flushed && c.out.empty()) c.dead = true;
    }
    // While the thread runs, sockets are closed and erased only here. Earlier steps just set dead,
    // which keeps their references into the map valid, and the gateway learns of every end in one
    // place.
    for (auto it = conns.begin(); it != conns.end();) {
      if (!it->second.dead) {
        ++it;
        continue;
      }
      ::close(it->second.fd);
      {
        std::lock_guard lock(mu);
        gateway.disconnected(it->first);
      }
      it = conns.erase(it);
    }
    cv.notify_all();
  }
}

// Waits until the earliest of the gateway's next event and any planned close, but at most one
// second.
int Simulator::Impl::poll_timeout(Clock::time_point now) {
  Clock::time_point due;
  {
    std::lock_guard lock(mu);
    due = gateway.next_due(now);
  }
  for (const auto& kv : conns) {
    if (kv.second.close_at) due = std::min(due, *kv.second.close_at);
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
  // The cast to milliseconds cuts off the fraction, so one is added: an event due in 2.7 ms waits
  // 3, not 2, and the loop does not wake just before it. An event long overdue gives 0.
  return static_cast<int>(std::clamp<long long>(ms + 1, 0, 1000));
}

void Simulator::Impl::accept_all() {
  while (true) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Usually this means no more connects are waiting. Any other error ends the round too, and the
    // next poll tries again.
    if (fd < 0) return;
    ConnId id = next_id++;
    Connection c;
    c.fd = fd;
    conns.emplace(id, std::move(c));
  }
}

void Simulator::Impl::read_from(ConnId id, Connection& c, Clock::time_point now) {
  char buf[65536];
  // Reads until the socket is empty and only then processes, so messages that arrived together are
  // handled in one go.
  while (!c.dead) {
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.reader.append(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    process(id, c, now);  // whatever arrived before the end still counts
    // process() may have closed the connection and logged its own reason; then this line stays out
    // of the log.
    if (!c.dead) {
      c.dead = true;
      if (c.stage == Stage::Started) log_line("connection " + std::to_string(id) + " closed by the client");
    }
    return;
  }
  process(id, c, now);
}

// Handles as many complete messages as the buffer holds and returns when the next is incomplete;
// the rest stays in the reader for a later call.
void Simulator::Impl::process(ConnId id, Connection& c, Clock::time_point now) {
  while (!c.dead && !c.close_when_flushed) {
    if (c.stage == Stage::Greeting) {
      std::string& pending = c.reader.pending();
      if (pending.size() < 4) return;
      // The length is given explicitly because the greeting contains a NUL, at which a plain
      // literal would end.
      if (pending.compare(0, 4, std::string("API\0", 4)) != 0) return close_conn(id, c, "no \"API\\0\" greeting");
      // The greeting has no length prefix and must be gone before the reader looks for the first
      // frame.
      pending.erase(0, 4);
      c.stage = Stage::Version;
      continue;
    }
    auto payload = c.reader.next();
    // A bad length has to be told apart from an incomplete frame, which merely waits for more
    // bytes.
    if (c.reader.corrupt()) return close_conn(id, c, "frame length above the limit");
    if (!payload) return;
    if (c.stage == Stage::Version) {
      if (options.faults.close_during_handshake) return close_conn(id, c, "fault: closing during the handshake");
      auto range = parse_version_text(*payload);
      if (!range) return close_conn(id, c, "unreadable version text");
      // Picks the highest version both sides allow. With a server at 170, a client offering
      // 100..176 gets 170 and one offering 100..150 gets 150; 172..176 also yields 170, which is
      // below the client's minimum, so the connection is closed.
      int chosen = std::min(range->max, options.server_version);
      if (chosen < range->min || chosen < options.min_server_version) {
        return close_conn(id, c, "no common server version");
      }
      c.sv = chosen;
      c.out += wire::frame({std::to_string(chosen), options.connection_time});
      c.stage = Stage::AwaitStart;
      // The lock lasts until the continue. It must not outlive this turn, because the next one
      // locks the same non-recursive mutex again.
      std::lock_guard lock(mu);
      gateway.note_negotiated(chosen);
      continue;
    }
    auto fields = wire::split_fields(*payload);
    std::lock_guard lock(mu);
    if (!fields) {
      // The frame boundary is still known, so only this message is lost and the connection goes
      // on.
      gateway.note_malformed(id, "payload does not end in NUL");
      continue;
    }
    if (c.stage == Stage::AwaitStart) {
      start_api(id, c, *fields, now);
    } else if (!gateway.handle(id, *fields, now)) {
      c.close_when_flushed = true;
    }
  }
}

// Called with mu held.
void Simulator::Impl::start_api(ConnId id, Connection& c, const wire::Message& fields, Clock::time_point now) {
  if (fields[0] != "71") {
    log_line("connection " + std::to_string(id) + ": skipping message " + fields[0] + " sent before start-API");
    return;
  }
  // The message id, a version and the client id, plus the optional capabilities from that server
  // version on.
  std::size_t expected = c.sv >= ver::kOptionalCapabilities ? 4 : 3;
  auto client_id = fields.size() > 2 ? wire::parse_int(fields[2]) : std::nullopt;
  if (fields.size() != expected || !client_id || *client_id < INT32_MIN || *client_id > INT32_MAX) {
    log_line("connection " + std::to_string(id) + ": malformed start-API; closing");
    c.dead = true;
    return;
  }
  if (!gateway.start_api(id, static_cast<int>(*client_id), c.sv, now)) {
    // A refusal still flushes, so whatever the gateway queued for this client arrives before the
    // close. The malformed case above just drops the connection.
    c.close_when_flushed = true;
    return;
  }
  c.stage = Stage::Started;
  // The time runs from a successful start-API, not from the connect.
  if (options.faults.close_after) c.close_at = now + *options.faults.close_after;
}

void Simulator::Impl::flush(Connection& c) {
  while (!c.out.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would by
    // default end the whole process.
    ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket buffer is full. The remainder stays in out, which makes the next pass ask poll
    // for POLLOUT.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    c.dead = true;
    return;
  }
}

// Only marks the connection, since callers still hold a reference to it. Queued output is not
// sent.
void Simulator::Impl::close_conn(ConnId id, Connection& c, const char* why) {
  log_line("closing connection " + std::to_string(id) + ": " + why);
  c.dead = true;
}

}  // namespace ibsim
