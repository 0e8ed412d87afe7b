// The simulated dxTrade platform behind the server: it answers every request
// (start page, login, API, upgrades, the /__sim control paths), keeps the
// browser sessions, runs the market clock and the locate timers, and routes
// the market's push messages to the open push channels as Atmosphere frames.
//
// Not thread-safe: every member runs on the simulator's I/O thread. The
// Simulator posts its control calls there.
#pragma once

#include <utility>  // before Asio: Boost 1.74's awaitable needs std::exchange

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tools/dxtrade-sim/journal.h"
#include "tools/dxtrade-sim/market.h"
#include "tools/dxtrade-sim/server.h"
#include "tools/dxtrade-sim/sessions.h"

namespace dxsim {

class Platform : public RequestHandler {
 public:
  Platform(boost::asio::io_context& io, Options& options, Journal& journal);
  ~Platform() override;

  // Starts the market clock. Call once, before the io_context runs.
  void start();
  // Cancels the timers and cuts every push channel.
  void shutdown();

  HttpAnswer on_request(RecordedRequest& request) override;
  void on_push_open(const std::shared_ptr<PushChannel>& channel, const RecordedRequest& upgrade) override;
  void on_push_closed(PushChannel* channel) override;

  // ---- control and observation (see Simulator) ----
  bool push_quote(const std::string& symbol, double bid, double ask);
  bool fill_order(std::int64_t chain_id, std::optional<double> price, std::optional<double> quantity);
  void drop_push_sockets(bool clean);
  void add_fail_rule(FailRule rule);
  void clear_fail_rules();
  void send_raw_frame(const std::string& text);
  void send_garbage();
  void set_never_send_accounts(bool on);
  void set_storm_rate(double per_second);
  void set_quote_rate(double per_second);
  void set_changed_orders_only(bool on);
  void set_precheck_delay(std::chrono::milliseconds delay);
  void set_answer_delay(std::chrono::milliseconds delay);
  void expire_next_locate(std::chrono::milliseconds ttl);
  bool expire_locate(std::int64_t id);
  void push_message(const std::string& type, const Json& body, std::optional<std::string> account_id);
  const Market& market() const { return market_; }
  const std::string& last_csrf() const { return last_csrf_; }

 private:
  struct Channel {
    std::shared_ptr<PushChannel> channel;
    std::string login;
    std::shared_ptr<boost::asio::steady_timer> drop_timer;
  };

  // ---- requests ----
  HttpAnswer answer(RecordedRequest& request);
  std::optional<HttpAnswer> apply_fail_rule(const RecordedRequest& request);
  HttpAnswer start_page(const RecordedRequest& request);
  HttpAnswer login(const RecordedRequest& request);
  HttpAnswer upgrade(const RecordedRequest& request);
  HttpAnswer api(const RecordedRequest& request, Login& login);
  HttpAnswer switch_account(const RecordedRequest& request, Login& login);
  HttpAnswer user_settings(const RecordedRequest& request);
  HttpAnswer order_history(const RecordedRequest& request, Login& login);
  HttpAnswer suggest(const RecordedRequest& request);
  HttpAnswer instrument_info(const RecordedRequest& request);
  HttpAnswer subscribe_instruments(const RecordedRequest& request, Login& login);
  HttpAnswer subscribe_market_data(const RecordedRequest& request, Login& login);
  HttpAnswer short_locate(const RecordedRequest& request, const std::string& action);
  HttpAnswer control(const RecordedRequest& request);
  HttpAnswer json_answer(const RecordedRequest& request, const Reply& reply) const;
  // gzip for clients that accept it, above Options::gzip_min_bytes.
  void compress(const RecordedRequest& request, HttpAnswer& answer) const;
  Login* authenticated(const RecordedRequest& request);

  // ---- push side ----
  void deliver(const Pushes& pushes, const std::string* only_login = nullptr);
  void send_envelopes(Channel& channel, const std::vector<std::string>& envelopes);
  bool watches(const Login& login, const std::string& symbol) const;
  void send_initial_frames(Channel& channel, Login& login);
  void tick();
  void schedule_tick();
  void after(std::chrono::milliseconds delay, std::function<void()> fn);
  void schedule_locate(std::int64_t id);
  bool cookies_secure() const { return options_.tls; }

  boost::asio::io_context& io_;
  Options& options_;
  Journal& journal_;
  Market market_;
  Sessions sessions_;
  std::mt19937 rng_;
  std::vector<Channel> channels_;
  boost::asio::steady_timer clock_;
  std::chrono::steady_clock::time_point last_tick_;
  double quotes_due_ = 0;
  double storm_due_ = 0;
  std::int64_t last_metrics_ms_ = 0;
  std::map<std::string, std::string> last_metrics_;  // account -> figures last sent by the clock
  std::optional<std::chrono::milliseconds> next_locate_ttl_;
  std::string last_csrf_;
  std::uint64_t frame_count_ = 0;
  bool stopped_ = false;
};

}  // namespace dxsim
