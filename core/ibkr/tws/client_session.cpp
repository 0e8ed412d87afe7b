// The life of one connection: the handshake, the reader thread and the
// end of the connection.
#include <algorithm>
#include <variant>

#include "core/base/log.h"
#include "core/ibkr/tws/client_core.h"
#include "core/ibkr/tws/decode.h"

namespace orvane::ibkr::tws {

namespace {

void debug(const std::string& text) {
  if (log::debug_enabled()) log::line("[tws] " + text);
}

using Clock = std::chrono::steady_clock;

std::string describe(const ErrorNotice& e) { return "TWS error " + std::to_string(e.code) + ": " + e.message; }

// Read failures during the handshake, worded so that the connector's
// hints can tell a reset from other failures.
Error handshake_read_error(const Error& error) {
  // Recognises a reset by the error's text, with this exact capitalisation. connect() makes the
  // same test on the close reason, so a change in the socket's wording affects both.
  if (error.text().find("Connection reset") != std::string::npos) {
    return Error::io("connection reset by the gateway during the handshake (" + error.text() + ")");
  }
  return Error::io("handshake failed: " + error.text());
}

Error closed_during_handshake(const std::string& detail) {
  std::string text = "failed to fill whole buffer: the gateway closed the connection during the handshake";
  if (!detail.empty()) text += " (" + detail + ")";
  return Error::io(text);
}

struct VersionReply {
  int version = 0;
  std::string time;
};

// The first field is the version and must be a number within the supported range, both ends
// included. The second, the connection time, is optional and stays empty when absent.
Result<VersionReply> parse_version_reply(const std::string& payload) {
  auto fields = split_fields(payload);
  if (!fields || fields->empty()) return Error::io("handshake failed: malformed server version reply");
  const auto version = parse_int64((*fields)[0]);
  if (!version) return Error::io("handshake failed: server version is not a number");
  if (*version < kMinServerVersion || *version > kMaxServerVersion) {
    return Error::io("handshake failed: the gateway chose server version " + std::to_string(*version) +
                     ", outside the supported v" + std::to_string(kMinServerVersion) + ".." +
                     std::to_string(kMaxServerVersion));
  }
  VersionReply reply;
  // The range check above comes before this narrowing, so an oversized number is refused rather
  // than cut down to an int.
  reply.version = static_cast<int>(*version);
  if (fields->size() > 1) reply.time = std::string((*fields)[1]);
  return reply;
}

// Reads until the buffer holds one whole frame. Bytes that arrive behind that frame stay in the
// buffer, which connect() later hands to the reader thread.
Result<VersionReply> read_version_reply(net::TcpSocket& socket, FrameBuffer& buffer, Clock::time_point deadline) {
  while (true) {
    auto frame = buffer.next();
    if (!frame) return Error::io("handshake failed: " + frame.error().text());
    if (*frame) return parse_version_reply(**frame);
    // Worked out anew on each pass, so a reply that trickles in cannot stretch the deadline. The
    // cast rounds down: less than one millisecond left counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Error::io("handshake failed: timed out waiting for the server version");
    std::string chunk;
    auto outcome = socket.read_some(chunk, left);
    if (!outcome) return handshake_read_error(outcome.error());
    if (*outcome == net::ReadOutcome::Eof) return closed_during_handshake("");
    buffer.append(chunk);
  }
}

}  // namespace

// ---- Core: the connection's shared state ------------------------------------------

Status TwsClient::Core::send(const Fields& fields) {
  {
    // The lock covers only the check. send_urgent may wait for the pacer's window, and holding mu
    // meanwhile would block mark_closed and everyone reading the session facts.
    MutexLock lock(mu);
    if (closed) return closed_error_locked();
  }
  return pacer.send_urgent(encode_frame(fields));
}

Status TwsClient::Core::queue(const Fields& fields) {
  {
    MutexLock lock(mu);
    if (closed) return closed_error_locked();
  }
  // The connection can end between the check above and this call. The pacer then refuses the
  // frame, and the caller gets the same error as if the check had caught it.
  if (!pacer.enqueue(encode_frame(fields))) return closed_error();
  return {};
}

void TwsClient::Core::send_quietly(const Fields& fields) {
  if (auto st = send(fields); !st) debug("not sent: " + st.error().text());
}

Error TwsClient::Core::closed_error() const {
  MutexLock lock(mu);
  return closed_error_locked();
}

Error TwsClient::Core::closed_error_locked() const { return Error::io("not connected: " + close_reason); }

// The member pointer selects which busy flag to take, so positions and open orders share this wait
// without blocking each other.
Status TwsClient::Core::acquire_slot(bool Core::*slot) {
  const auto deadline = Clock::now() + options.request_timeout;
  MutexLock lock(mu);
  // Wakes on any change of the session facts and tests again; the loop ends when the deadline
  // passes.
  while (!closed && this->*slot && lock.wait_until(cv, deadline)) {
  }
  // Tested again after the loop, so a slot freed just as the deadline passed is still taken. A
  // closed connection takes precedence and is reported as such, not as a timeout.
  const bool free = closed || !(this->*slot);
  if (closed) return closed_error_locked();
  if (!free) return Error::io("timed out waiting for an earlier request of the same kind to finish");
  this->*slot = true;
  return {};
}

void TwsClient::Core::release_slot(bool Core::*slot) {
  {
    MutexLock lock(mu);
    this->*slot = false;
  }
  // All waiters are woken because they share one condition variable for different facts. Waking
  // just one might pick a thread that waits for something else.
  cv.notify_all();
}

void TwsClient::Core::mark_closed(const std::string& reason) {
  {
    MutexLock lock(mu);
    // The first caller wins and its reason stays. When the reader has already closed the
    // connection, the destructor's later call changes nothing.
    if (closed) return;
    close_reason = reason;
    closed = true;
  }
  cv.notify_all();
  pacer.stop("not connected: " + reason);  // wakes paced callers; never blocks
  // By now `closed` is set, so new requests are refused before the queues stop. The routes are
  // ended last, which gives each open subscription the reason.
  historical.stop();
  router.close_all(reason);
}

// Keeps the session's own messages (next id, accounts, notices without a request) and leaves the
// rest to the router. Runs on the reader thread.
void TwsClient::Core::handle(const InMessage& message) {
  if (const auto* id = std::get_if<NextValidId>(&message)) {
    std::int32_t current = next_order_id.load();
    // Only ever raises the counter: at 100 a message with 120 moves it to 120, at 120 a message
    // with 100 leaves it. Ids already handed out are thus not given again. A failed exchange
    // reloads `current`, and the test is repeated.
    while (current < id->order_id && !next_order_id.compare_exchange_weak(current, id->order_id)) {
    }
    {
      MutexLock lock(mu);
      have_valid_id = true;
    }
    cv.notify_all();
    return;
  }
  if (const auto* accounts_msg = std::get_if<ManagedAccounts>(&message)) {
    {
      MutexLock lock(mu);
      accounts = accounts_msg->accounts;
    }
    cv.notify_all();
    return;
  }
  // A negative id belongs to no request or order, so there is no route for it. The last notice
  // that is not informational is kept, and connect() adds it to its error if the handshake fails.
  if (const auto* notice = std::get_if<ErrorNotice>(&message); notice && notice->id < 0) {
    debug("gateway notice " + describe(*notice));
    if (!is_informational(notice->code)) {
      MutexLock lock(mu);
      last_connection_error = *notice;
    }
    return;
  }
  if (const auto* unhandled = std::get_if<Unhandled>(&message)) {
    debug("skipping unused " + in_message_name(unhandled->message_id));
    return;
  }
  router.dispatch(message);
}

// Handles every complete frame in the buffer before reading the socket again. A message that
// cannot be decoded is skipped, since the next frame still starts at a known place; a framing
// error ends the connection, because that place is lost.
void TwsClient::Core::run_reader(FrameBuffer buffer) {
  std::string reason;
  while (reason.empty()) {
    auto frame = buffer.next();
    if (!frame) {
      reason = frame.error().text();
      break;
    }
    if (*frame) {
      auto fields = split_fields(**frame);
      auto decoded = fields ? decode_message(*fields, server_version) : Result<InMessage>(fields.error());
      if (decoded) {
        handle(*decoded);
      } else {
        debug("skipping a message: " + decoded.error().text());
      }
      continue;
    }
    std::string chunk;
    // Waits without a time limit. The destructor's socket shutdown is what ends the wait when the
    // client goes away.
    auto outcome = socket.read_some(chunk, std::nullopt);
    if (!outcome) {
      reason = outcome.error().text();
    } else if (*outcome == net::ReadOutcome::Eof) {
      reason = "the gateway closed the connection";
    } else {
      buffer.append(chunk);
    }
  }
  {
    MutexLock lock(mu);
    // A shutdown by the client looks like a read error or end of stream here, so the flag replaces
    // that reason with the real one.
    if (closing) reason = "connection closed by the client";
  }
  debug("reader ends: " + reason);
  mark_closed(reason);
}

// ---- TwsClient: connect and shut down --------------------------------------------

TwsClient::TwsClient(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// The order matters. `closing` is set first so the reader reports the right reason, the shutdown
// then wakes the reader, and only then can it be joined.
TwsClient::~TwsClient() {
  {
    MutexLock lock(core_->mu);
    core_->closing = true;
  }
  core_->socket.shutdown();  // also fails a write the pacer's sender is blocked in
  if (core_->reader.joinable()) core_->reader.join();
  // Does nothing if the reader has already closed the session. It has to come before the pacer's
  // join, because it is what tells the pacer to stop.
  core_->mark_closed("connection closed by the client");
  core_->pacer.join();
}

Result<std::shared_ptr<TwsClient>> TwsClient::connect(const std::string& host, std::uint16_t port,
                                                      std::int32_t client_id, ClientOptions options) {
  auto socket = net::TcpSocket::connect(host, port, options.connect_timeout);
  if (!socket) return socket.error();
  // Set after the TCP connect, so the handshake has its own full allowance. With a timeout of 5
  // seconds, connecting may take 5, and the version reply and nextValidId together another 5.
  const auto deadline = Clock::now() + options.connect_timeout;
  if (auto st = socket->write_all(encode_greeting(kMinServerVersion, kMaxServerVersion)); !st) {
    return handshake_read_error(st.error());
  }
  FrameBuffer buffer;
  auto reply = read_version_reply(*socket, buffer, deadline);
  if (!reply) return reply.error();
  debug("server version " + std::to_string(reply->version) + ", connection time " + reply->time);

  auto core = std::make_shared<Core>(std::move(socket.value()), reply->version, reply->time, client_id, options);
  if (auto st = core->send(encode_start_api(client_id)); !st) return handshake_read_error(st.error());
  // Created before the thread starts, so each return below that drops the client runs its
  // destructor, which shuts the socket and joins the reader.
  std::shared_ptr<TwsClient> client(new TwsClient(core));
  // The raw pointer is enough because the destructor joins this thread while it still holds the
  // Core. The buffer moves along, as it may already contain messages that followed the version
  // reply.
  core->reader = std::thread([raw = core.get(), b = std::move(buffer)]() mutable { raw->run_reader(std::move(b)); });

  // Declared after `client`, so on return the lock is released before the client can be destroyed.
  // The destructor takes the same mutex and would otherwise wait for it while it is held here.
  MutexLock lock(core->mu);
  while (!core->have_valid_id && !core->closed && lock.wait_until(core->cv, deadline)) {
  }
  // Checked before `closed`: once the id has arrived the handshake counts as done, even if the
  // connection has ended since.
  if (core->have_valid_id) return client;
  if (core->closed) {
    std::string detail;
    if (core->last_connection_error) detail = describe(*core->last_connection_error);
    if (core->close_reason.find("Connection reset") != std::string::npos) {
      return Error::io("connection reset by the gateway during the handshake (" + core->close_reason + ")");
    }
    return closed_during_handshake(detail);
  }
  return Error::io("handshake failed: timed out waiting for nextValidId");
}

// ---- session facts --------------------------------------------------------------

int TwsClient::server_version() const { return core_->server_version; }
const std::string& TwsClient::connection_time() const { return core_->connection_time; }
std::int32_t TwsClient::client_id() const { return core_->client_id; }

// A snapshot only; the connection may end right after the lock is released, so senders must still
// handle their own errors.
bool TwsClient::is_connected() const {
  MutexLock lock(core_->mu);
  return !core_->closed;
}

// Draws from the same counter as place_linked, so single and linked orders never share an id.
// connect() returns a client only after the gateway has supplied the starting value.
std::int32_t TwsClient::next_order_id() { return core_->next_order_id.fetch_add(1); }

Result<std::vector<std::string>> TwsClient::managed_accounts() {
  {
    // Answers from the stored list when there is one. The lock must be released before the request
    // below, because send() takes it too.
    MutexLock lock(core_->mu);
    if (core_->accounts) return *core_->accounts;
  }
  if (auto st = core_->send(encode_req_managed_accounts()); !st) return st.error();
  const auto deadline = Clock::now() + core_->options.request_timeout;
  MutexLock lock(core_->mu);
  while (!core_->accounts && !core_->closed && lock.wait_until(core_->cv, deadline)) {
  }
  // Looked at before `closed`, so a list that arrived just before the connection ended is still
  // returned.
  if (core_->accounts) return *core_->accounts;
  if (core_->closed) return core_->closed_error_locked();
  return Error::io("timed out waiting for the managed accounts");
}

}  // namespace orvane::ibkr::tws
