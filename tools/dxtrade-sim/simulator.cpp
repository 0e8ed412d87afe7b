/*
 * Runs the whole simulated platform on one background thread and lets other threads drive it
 * through blocking calls. start() builds the io_context, the platform and the server, in that
 * order because each needs the one before, and then starts the thread. Calls that touch the
 * platform or its market are posted to that thread and waited for, while the recorded requests and
 * counters are read from the journal directly. stop() shuts down on the I/O thread, joins it and
 * then destroys the parts.
 */
#include "tools/dxtrade-sim/simulator.h"

#include <utility>  // before Asio: Boost 1.74's awaitable needs std::exchange

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "tools/dxtrade-sim/certificate.h"
#include "tools/dxtrade-sim/journal.h"
#include "tools/dxtrade-sim/platform.h"
#include "tools/dxtrade-sim/server.h"

namespace dxsim {

struct Simulator::Impl {
  explicit Impl(Options o) : options(std::move(o)) {}

  Options options;
  Journal journal;
  std::unique_ptr<boost::asio::io_context> io;
  std::unique_ptr<Platform> platform;
  std::unique_ptr<Server> server;
  std::thread thread;
  std::uint16_t port = 0;
  std::string ca_path;
  std::string temp_dir;   // created by us, removed on stop
  bool running = false;

  // Runs `fn` on the I/O thread and waits for its result. When the
  // simulator is not running, `fallback` is answered instead.
  template <class F, class R = std::invoke_result_t<F>>
  R on_io(F fn, R fallback = R{}) {
    // A posted task would have no thread to run it once the simulator has stopped, and get() would
    // wait forever.
    if (!running) return fallback;
    std::packaged_task<R()> task(std::move(fn));
    auto result = task.get_future();
    // The task lives on the caller's stack and is captured by reference; that works because get()
    // below holds the caller here until the task has produced its result. Called from the I/O
    // thread itself, this would wait for a task that cannot start.
    boost::asio::post(*io, [&task] { task(); });
    return result.get();
  }

  void on_io_void(std::function<void()> fn) {
    // on_io needs a result type that a promise can carry and a fallback can default to, so the
    // void call is wrapped to answer true.
    on_io([&] {
      fn();
      return true;
    });
  }
};

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator() { stop(); }

orvane::Status Simulator::start() {
  Impl& s = *impl_;
  if (s.running) return orvane::Error::io("the simulator is already running");
  std::optional<TlsFiles> tls;
  if (s.options.tls) {
    std::string dir = s.options.cert_dir;
    if (dir.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "dxtrade-sim-XXXXXX").string();
      // mkdtemp replaces the six X characters in place, so afterwards pattern holds the real
      // directory name.
      if (!::mkdtemp(pattern.data())) return orvane::Error::io("cannot create a temporary directory");
      dir = s.temp_dir = pattern;
    }
    auto files = ensure_certificate(dir);
    if (!files.ok()) return files.error();
    s.ca_path = files->ca_path;
    tls = TlsFiles{files->cert_path, files->key_path};
  }
  s.io = std::make_unique<boost::asio::io_context>(1);
  s.platform = std::make_unique<Platform>(*s.io, s.options, s.journal);
  s.server = std::make_unique<Server>(*s.io, *s.platform, tls);
  if (auto st = s.server->listen(s.options.host, s.options.port); !st.ok()) {
    // Taken down in reverse order of creation, since the server refers to the platform and both
    // refer to the io_context.
    s.server.reset();
    s.platform.reset();
    s.io.reset();
    return st;
  }
  s.port = s.server->port();
  // The I/O thread does not exist yet, so the platform can be started from here without posting.
  s.platform->start();
  s.thread = std::thread([io = s.io.get()] {
    // Keeps run() from returning when there is nothing left to do; the thread ends only when
    // stop() stops the io_context.
    auto guard = boost::asio::make_work_guard(*io);
    io->run();
  });
  s.running = true;
  return {};
}

void Simulator::stop() {
  Impl& s = *impl_;
  if (!s.running) return;
  // Must come while running is still true: on_io would otherwise skip the work and answer its
  // fallback.
  s.on_io_void([&] {
    s.server->close();
    s.platform->shutdown();
  });
  s.running = false;
  s.io->stop();
  s.thread.join();
  // The platform's timers and channels belong to the io_context: they go
  // first, then the io_context takes the connections' coroutines with it.
  s.server.reset();
  s.platform.reset();
  s.io.reset();
  // Set only when start() made the directory itself, so a cert_dir given in the options is left in
  // place.
  if (!s.temp_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(s.temp_dir, ec);
    s.temp_dir.clear();
  }
}

std::uint16_t Simulator::port() const { return impl_->port; }

std::string Simulator::base_url() const {
  return std::string(impl_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string Simulator::cert_path() const { return impl_->ca_path; }

std::string Simulator::last_csrf_token() const {
  return impl_->on_io([this] { return impl_->platform->last_csrf(); });
}

// The journal belongs to Impl, not to the parts that stop() destroys, so what was recorded can
// still be read afterwards.
std::vector<RecordedRequest> Simulator::requests() const { return impl_->journal.requests(); }

void Simulator::clear_requests() { impl_->journal.clear(); }

std::optional<RecordedRequest> Simulator::wait_for_request(
    const std::function<bool(const RecordedRequest&)>& pred, std::chrono::milliseconds timeout) const {
  // Blocks the calling thread and not the I/O thread, which has to go on serving for a matching
  // request to arrive.
  return impl_->journal.wait_for(pred, timeout);
}

Counters Simulator::counters() const { return impl_->journal.counters(); }

bool Simulator::wait_for_push_sessions(int count, std::chrono::milliseconds timeout) const {
  return impl_->journal.wait_for_sessions(count, timeout);
}

std::vector<OrderInfo> Simulator::orders() const {
  // Built on the I/O thread, so no fill or cancel can change the market halfway through the list.
  // Empty when the simulator is not running.
  return impl_->on_io([this] { return impl_->platform->market().orders(); });
}

std::vector<PositionInfo> Simulator::positions() const {
  return impl_->on_io([this] { return impl_->platform->market().positions(); });
}

std::vector<LocateInfo> Simulator::locates() const {
  return impl_->on_io([this] { return impl_->platform->market().locates(); });
}

std::optional<std::pair<double, double>> Simulator::quote(const std::string& symbol) const {
  return impl_->on_io([&] { return impl_->platform->market().bid_ask(symbol); });
}

bool Simulator::push_quote(const std::string& symbol, double bid, double ask) {
  // Answers false when the simulator is not running too, as that is the fallback for bool.
  return impl_->on_io([&] { return impl_->platform->push_quote(symbol, bid, ask); });
}

bool Simulator::fill_order(std::int64_t chain_id, std::optional<double> price, std::optional<double> quantity) {
  return impl_->on_io([&] { return impl_->platform->fill_order(chain_id, price, quantity); });
}

void Simulator::drop_push_sockets(bool clean) {
  impl_->on_io_void([&] { impl_->platform->drop_push_sockets(clean); });
}

void Simulator::add_fail_rule(FailRule rule) {
  // Before start() there is no platform to tell, so the rule goes into the options that start()
  // hands to it. The other fault setters with this check work the same way.
  if (!impl_->running) {
    impl_->options.faults.fail_rules.push_back(std::move(rule));
    return;
  }
  impl_->on_io_void([&] { impl_->platform->add_fail_rule(rule); });
}

void Simulator::clear_fail_rules() {
  if (!impl_->running) {
    impl_->options.faults.fail_rules.clear();
    return;
  }
  impl_->on_io_void([&] { impl_->platform->clear_fail_rules(); });
}

void Simulator::send_raw_frame(const std::string& text) {
  impl_->on_io_void([&] { impl_->platform->send_raw_frame(text); });
}

void Simulator::send_garbage() {
  impl_->on_io_void([&] { impl_->platform->send_garbage(); });
}

void Simulator::set_never_send_accounts(bool on) {
  if (!impl_->running) {
    impl_->options.faults.never_send_accounts = on;
    return;
  }
  impl_->on_io_void([&] { impl_->platform->set_never_send_accounts(on); });
}

void Simulator::expire_next_locate(std::chrono::milliseconds ttl) {
  impl_->on_io_void([&] { impl_->platform->expire_next_locate(ttl); });
}

bool Simulator::expire_locate(std::int64_t id) {
  return impl_->on_io([&] { return impl_->platform->expire_locate(id); });
}

void Simulator::push_message(const std::string& type, const std::string& body_json,
                             std::optional<std::string> account_id) {
  // Text that is not JSON goes out as a JSON string, so a test can push
  // bodies of the wrong shape too.
  Json body = Json::parse(body_json, nullptr, false);
  // Parsing was told not to throw and marks bad input as discarded instead. The text abc, for
  // example, is sent as the JSON string "abc".
  if (body.is_discarded()) body = body_json;
  impl_->on_io_void([&] { impl_->platform->push_message(type, body, account_id); });
}

}  // namespace dxsim
