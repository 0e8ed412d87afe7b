// The push side of the platform: channels, frames, the market clock, locate
// timers and the control calls. The request answers are in api.cpp.
#include "tools/dxtrade-sim/platform.h"

#include <algorithm>
#include <set>

#include "tools/dxtrade-sim/atmosphere.h"

namespace dxsim {

namespace {
// Rates do not depend on this period: tick() measures the time that really passed, so a shorter
// period only spreads the same steps over more ticks. At 1000 quotes a second one tick runs about
// 10 steps.
constexpr auto kClockPeriod = std::chrono::milliseconds(10);
// A clock that fell behind (a stalled thread) does not burst to catch up.
constexpr double kMaxQuoteBacklogSeconds = 0.5;
}  // namespace

// The context, the options and the journal are held by reference and must outlive the platform.
// The market gets the same Options object, so a setter below that writes to options_ also changes
// what the market reads.
Platform::Platform(boost::asio::io_context& io, Options& options, Journal& journal)
    : io_(io),
      options_(options),
      journal_(journal),
      market_(options, now_ms()),
      rng_(options.seed),
      clock_(io) {}

Platform::~Platform() = default;

void Platform::start() {
  // Both time stamps must be set before the first tick: the tick measures its step from
  // last_tick_, and the first metrics go out no sooner than a second after the start.
  last_tick_ = std::chrono::steady_clock::now();
  last_metrics_ms_ = now_ms();
  schedule_tick();
}

void Platform::shutdown() {
  // Set before the cancel, because a timer completion that is already queued still arrives without
  // an error. This flag is what keeps it from ticking or arming the clock again.
  stopped_ = true;
  clock_.cancel();
  for (auto& c : channels_) {
    if (c.drop_timer) c.drop_timer->cancel();
    c.channel->drop(false);
  }
}

// ---- push channels ----------------------------------------------------------

void Platform::on_push_open(const std::shared_ptr<PushChannel>& channel, const RecordedRequest& upgrade) {
  Login* login = authenticated(upgrade);
  // A refused channel is never put in channels_ and never counted as opened, so its later close
  // finds no entry in on_push_closed and leaves the journal alone.
  if (!login || stopped_) {
    channel->drop(false);
    return;
  }
  // The login is kept by token, not by pointer. deliver() looks it up for each batch and skips the
  // channel when the login is gone.
  Channel c{channel, login->token, nullptr};
  if (options_.faults.drop_push_after) {
    c.drop_timer = std::make_shared<boost::asio::steady_timer>(io_, *options_.faults.drop_push_after);
    // The weak pointer keeps the timer from prolonging the channel's life. A cancelled wait
    // reports an error, so cancelling never drops the channel.
    std::weak_ptr<PushChannel> weak = channel;
    c.drop_timer->async_wait([weak](const boost::system::error_code& ec) {
      if (auto ch = weak.lock(); ch && !ec) ch->drop(false);
    });
  }
  journal_.session_opened();
  channels_.push_back(c);
  send_initial_frames(channels_.back(), *login);
}

void Platform::on_push_closed(PushChannel* channel) {
  // The entry is found by the channel's address. An unknown one is ignored, which keeps the
  // journal's opened and closed counts paired.
  auto it = std::find_if(channels_.begin(), channels_.end(),
                         [&](const Channel& c) { return c.channel.get() == channel; });
  if (it == channels_.end()) return;
  if (it->drop_timer) it->drop_timer->cancel();
  channels_.erase(it);
  journal_.session_closed();
}

bool Platform::watches(const Login& login, const std::string& symbol) const {
  return options_.quote_all_symbols || login.subscriptions.count(symbol) > 0 ||
         market_.has_interest(login.current_account, symbol);
}

void Platform::send_envelopes(Channel& c, const std::vector<std::string>& envelopes) {
  // The count runs over all channels together, so which channel gets a garbage frame depends on
  // the traffic of the others.
  ++frame_count_;
  if (options_.faults.garbage_frames && frame_count_ % 3 == 0) {
    auto junk = garbage_frames();
    // The junk goes out before the real frame, which is still sent. Frame 3 takes entry 1 and
    // frame 6 entry 2, modulo the list size; the binary junk needs a multiple of both 3 and 7, so
    // it first comes with frame 21.
    c.channel->send_text(junk[(frame_count_ / 3) % junk.size()]);
    // The length is given because the first byte is zero: read as a C string the literal would be
    // empty.
    if (frame_count_ % 7 == 0) c.channel->send_binary(std::string("\x00\x01\xfe", 3));
  }
  c.channel->send_text(atmosphere_frame(envelopes, options_.faults.framing));
  std::uint64_t quotes = 0;
  for (const auto& e : envelopes) {
    // The test relies on envelope_text writing the type first and without spaces. It counts
    // envelopes, not symbols, so one QUOTE that carries five symbols counts once.
    if (e.rfind(R"({"type":"QUOTE")", 0) == 0) ++quotes;
  }
  journal_.frame_sent(quotes, c.channel->queued_bytes());
}

void Platform::deliver(const Pushes& pushes, const std::string* only_login) {
  if (pushes.empty()) return;
  // Text cache, parallel to pushes: a message is serialised when the first channel wants it and
  // reused for the others, and not at all when no channel does.
  std::vector<std::optional<std::string>> texts(pushes.size());
  for (auto& c : channels_) {
    Login* login = sessions_.find(c.login);
    if (!login || (only_login && login->token != *only_login)) continue;
    std::vector<std::string> envelopes;
    for (std::size_t i = 0; i < pushes.size(); ++i) {
      const Push& p = pushes[i];
      // A login without a current account gets the pushes of every account, in line with
      // send_initial_frames, which gives it every account's books. What a channel wants is sent as
      // one frame, in the order of pushes.
      bool wanted = p.audience == Audience::Everyone ||
                    (p.audience == Audience::Account &&
                     (login->current_account.empty() || login->current_account == p.key)) ||
                    (p.audience == Audience::Symbol && watches(*login, p.key));
      if (!wanted) continue;
      if (!texts[i]) texts[i] = envelope_text(p.envelope);
      envelopes.push_back(*texts[i]);
    }
    if (!envelopes.empty()) send_envelopes(c, envelopes);
  }
}

void Platform::send_initial_frames(Channel& c, Login& login) {
  // Sent straight to the channel, ahead of all envelopes, so the handshake is neither counted in
  // frame_count_ nor recorded as a frame in the journal.
  if (!options_.faults.no_tracking_id) c.channel->send_text(handshake_frame(random_uuid()));
  const std::string& current = login.current_account;
  Json current_json = current.empty() ? Json(nullptr) : market_.account_id_json(current);

  std::vector<std::string> first;
  if (!options_.faults.never_send_accounts) {
    std::optional<std::string> cur = current.empty() ? std::nullopt : std::optional(current);
    first.push_back(envelope_text({"ACCOUNTS", current_json, market_.accounts_body(cur)}));
  }
  first.push_back(envelope_text({"CMEG_DEFAULT_BROKERAGE_ROUTING", nullptr, market_.routes_body()}));
  first.push_back(envelope_text({"INSTRUMENTS", nullptr, market_.instruments_body(market_.symbols())}));
  send_envelopes(c, first);

  // Figures of every account (so a switch has them at hand), then the
  // current account's books; with no current account, every account's.
  std::vector<std::string> books;
  std::vector<std::string> accounts;
  for (const auto& a : options_.accounts) accounts.push_back(a.id);
  for (const auto& id : accounts) {
    Json metrics = market_.metrics_body(id);
    last_metrics_[id] = to_text(metrics);
    books.push_back(envelope_text({"ACCOUNT_METRICS", market_.account_id_json(id), metrics}));
  }
  for (const auto& id : accounts) {
    if (!current.empty() && id != current) continue;
    Json jid = market_.account_id_json(id);
    books.push_back(envelope_text({"POSITIONS", jid, market_.positions_body(id)}));
    books.push_back(envelope_text({"ORDERS", jid, market_.orders_body(id)}));
  }
  send_envelopes(c, books);

  std::vector<std::string> rest;
  rest.push_back(envelope_text({"SHORT_LOCATE_DESTINATIONS", nullptr, market_.destinations_body()}));
  if (!current.empty()) {
    rest.push_back(envelope_text({"SHORT_LOCATE_ORDER", current_json, market_.locate_orders_body(current)}));
  }
  std::vector<std::string> watched;
  for (const auto& s : market_.symbols()) {
    if (watches(login, s)) watched.push_back(s);
  }
  if (!watched.empty()) {
    std::int64_t now = now_ms();
    Json quotes = Json::array();
    // quote_body answers an array; its single entry is taken out so that all watched symbols share
    // one QUOTE envelope and one time stamp.
    for (const auto& s : watched) quotes.push_back(market_.quote_body(s, now)[0]);
    rest.push_back(envelope_text({"SUMMARY", nullptr, market_.summary_body(watched)}));
    rest.push_back(envelope_text({"QUOTE", nullptr, quotes}));
  }
  send_envelopes(c, rest);
}

// ---- clock --------------------------------------------------------------------

void Platform::schedule_tick() {
  if (stopped_) return;
  // The timer is one-shot and armed again only after tick() returns, so ticks cannot overlap or
  // queue up; a slow tick just delays the next.
  clock_.expires_after(kClockPeriod);
  clock_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopped_) return;
    tick();
    schedule_tick();
  });
}

void Platform::tick() {
  auto now = std::chrono::steady_clock::now();
  double dt = std::chrono::duration<double>(now - last_tick_).count();
  // Updated even when nobody is connected, so idle time is not counted as elapsed when the first
  // channel opens.
  last_tick_ = now;
  // Without channels the market stands still, and the fractions owed are discarded.
  if (channels_.empty()) {
    quotes_due_ = 0;
    storm_due_ = 0;
    return;
  }
  Pushes pushes;
  if (options_.market_moves && options_.quote_rate > 0) {
    // The sum carries fractions between ticks: at 12 quotes a second a 10 ms tick adds 0.12, so
    // the ninth reaches 1.08, runs one step and keeps 0.08. The cap at that rate is 12 * 0.5 + 1 =
    // 7 steps. The added 1 lets slow rates work: at 0.1 a second the cap would otherwise be 0.05
    // and never reach a step.
    quotes_due_ = std::min(quotes_due_ + options_.quote_rate * dt,
                           options_.quote_rate * kMaxQuoteBacklogSeconds + 1);
    while (quotes_due_ >= 1) {
      market_.step(rng_, pushes);
      quotes_due_ -= 1;
    }
  }
  if (options_.storm_rate > 0) {
    // Same accounting as for quotes, but independent of market_moves. Both draw from rng_, so a
    // storm changes the random walk that follows from a given seed.
    storm_due_ = std::min(storm_due_ + options_.storm_rate * dt, options_.storm_rate * kMaxQuoteBacklogSeconds + 1);
    while (storm_due_ >= 1) {
      market_.storm_step(rng_, pushes);
      storm_due_ -= 1;
    }
  }
  // Open P&L follows the marks; the figures go out at most once a second.
  std::int64_t ms = now_ms();
  if (options_.market_moves && ms - last_metrics_ms_ >= 1000) {
    last_metrics_ms_ = ms;
    // A set, so an account shared by several channels is computed once. Logins without a current
    // account add nothing here.
    std::set<std::string> accounts;
    for (const auto& c : channels_) {
      if (Login* l = sessions_.find(c.login); l && !l->current_account.empty()) {
        accounts.insert(l->current_account);
      }
    }
    for (const auto& id : accounts) {
      // Unchanged figures are not sent again, so an account without
      // positions leaves the stream idle.
      Json body = market_.metrics_body(id);
      std::string text = to_text(body);
      if (last_metrics_[id] == text) continue;
      last_metrics_[id] = text;
      pushes.push_back({Audience::Account, id, {"ACCOUNT_METRICS", market_.account_id_json(id), body}});
    }
  }
  deliver(pushes);
}

void Platform::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<boost::asio::steady_timer>(io_, delay);
  // The handler holds the timer itself; otherwise the timer would be destroyed on return and the
  // wait cancelled. It also holds this, so the platform must outlive the pending handlers.
  timer->async_wait([this, timer, fn = std::move(fn)](const boost::system::error_code& ec) {
    if (!ec && !stopped_) fn();
  });
}

void Platform::schedule_locate(std::int64_t id) {
  // The lifetime is fixed now, not when the offer is made. An override from expire_next_locate
  // serves one locate and is cleared, so the next one uses the option again.
  auto ttl = next_locate_ttl_.value_or(options_.locate_offer_ttl);
  next_locate_ttl_.reset();
  after(options_.locate_offer_delay, [this, id, ttl] {
    Pushes offered;
    // The expiry timer starts only once the market has made the offer, so the lifetime counts from
    // the offer and not from the request.
    if (!market_.offer_locate(id, ttl.count(), offered)) return;
    deliver(offered);
    after(ttl, [this, id] {
      Pushes expired;
      if (market_.expire_locate(id, expired)) deliver(expired);
    });
  });
}

// ---- control ------------------------------------------------------------------

bool Platform::push_quote(const std::string& symbol, double bid, double ask) {
  Pushes p;
  bool ok = market_.set_quote(symbol, bid, ask, p);
  deliver(p);
  return ok;
}

bool Platform::fill_order(std::int64_t chain_id, std::optional<double> price, std::optional<double> quantity) {
  Pushes p;
  bool ok = market_.fill_order(chain_id, price, quantity, p);
  deliver(p);
  return ok;
}

void Platform::drop_push_sockets(bool clean) {
  // The entries stay in channels_ until on_push_closed removes them.
  for (auto& c : channels_) c.channel->drop(clean);
}

void Platform::add_fail_rule(FailRule rule) { options_.faults.fail_rules.push_back(std::move(rule)); }

void Platform::clear_fail_rules() { options_.faults.fail_rules.clear(); }

void Platform::send_raw_frame(const std::string& text) {
  // Bypasses send_envelopes: the text gets no framing and appears in neither the frame count nor
  // the journal.
  for (auto& c : channels_) c.channel->send_text(text);
}

void Platform::send_garbage() {
  auto symbols = market_.symbols();
  for (auto& c : channels_) {
    for (const auto& junk : garbage_frames()) c.channel->send_text(junk);
    c.channel->send_binary(std::string("\x00\x01\xfe", 3));
    if (!symbols.empty()) {
      // A well-formed quote follows the junk on every channel, whether or not its login watches
      // the symbol.
      Envelope quote{"QUOTE", nullptr, market_.quote_body(symbols.front(), now_ms())};
      send_envelopes(c, {envelope_text(quote)});
    }
  }
}

void Platform::set_never_send_accounts(bool on) { options_.faults.never_send_accounts = on; }

// Negative rates become 0, which tick() treats as off.
void Platform::set_storm_rate(double per_second) { options_.storm_rate = std::max(0.0, per_second); }

void Platform::set_quote_rate(double per_second) { options_.quote_rate = std::max(0.0, per_second); }

void Platform::set_changed_orders_only(bool on) { options_.changed_orders_only = on; }

void Platform::set_precheck_delay(std::chrono::milliseconds delay) { options_.faults.precheck_delay = delay; }

void Platform::set_answer_delay(std::chrono::milliseconds delay) { options_.faults.answer_delay = delay; }

// Waits for the next schedule_locate; a second call before that replaces the first.
void Platform::expire_next_locate(std::chrono::milliseconds ttl) { next_locate_ttl_ = ttl; }

bool Platform::expire_locate(std::int64_t id) {
  Pushes p;
  // A timer armed by schedule_locate keeps running and asks the market again later.
  bool ok = market_.expire_locate(id, p);
  deliver(p);
  return ok;
}

void Platform::push_message(const std::string& type, const Json& body, std::optional<std::string> account_id) {
  Json id = account_id ? market_.account_id_json(*account_id) : Json(nullptr);
  // The account id only labels the message; every channel with a live login gets it.
  deliver({{Audience::Everyone, "", {type, id, body}}});
}

}  // namespace dxsim
