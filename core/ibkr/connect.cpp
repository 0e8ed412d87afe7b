/*
 * Builds a broker session in a fixed order: connect, choose an account, apply the live-account
 * check, load snapshots into the state, open the subscriptions, then join them in a handle and a
 * streamer. Failing to connect, to list accounts or to open the order or P&L stream ends the
 * attempt with an error, while missing quotes or a refused market data type is only logged. The
 * handle and the streamer share the P&L feed and the event channel, and the streamer also holds
 * the handle.
 */
#include "core/ibkr/connect.h"

#include <memory>

#include "core/base/log.h"
#include "core/ibkr/conversions.h"
#include "core/ibkr/handle.h"
#include "core/ibkr/snapshots.h"
#include "core/ibkr/tws/fields.h"
#include "core/state.h"

namespace orvane::ibkr {

namespace {

constexpr int kDelayedWhereNotLive = 3;  // reqMarketDataType: delayed

std::int32_t next_client_id(const Config& config) {
  // fetch_add answers the count before adding, so with the default base the first call uses 2001
  // and the next 2002, also when calls overlap. A failed attempt uses up its number too.
  const std::int32_t offset = CLIENT_ID_OFFSET.fetch_add(1);
  const std::int32_t base = config.broker.client_id.value_or(kDefaultClientId);
  // Wraps instead of overflowing for an id at the very top of the range.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(offset));
}

Result<std::shared_ptr<tws::TwsClient>> open_client(const std::string& address, std::int32_t client_id,
                                                    const tws::ClientOptions& options) {
  // Bad addresses and failed connections share this wording. The hint is chosen from the cause
  // alone, before the address is mixed in.
  auto fail = [&](const std::string& text) {
    return Error::configuration("Failed to connect to TWS/Gateway at " + address + " (client_id=" +
                                std::to_string(client_id) + "): " + text + connect_error_hint(text));
  };
  auto where = parse_gateway_address(address);
  if (!where) return fail(where.error().text());
  auto client = tws::TwsClient::connect(where->host, where->port, client_id, options);
  if (!client) return fail(client.error().text());
  return client;
}

// Needs a non-empty list, which connect checks first, because front() on an empty vector is
// undefined. A configured id that the gateway does not list gives way to the first managed
// account, and the live-account check then applies to that one.
std::string choose_account(const std::vector<std::string>& managed, const std::optional<std::string>& configured) {
  if (configured) {
    for (const auto& id : managed) {
      if (id == *configured) return id;
    }
  }
  return managed.front();
}

AppState initial_state(const std::vector<std::string>& managed, const std::string& chosen) {
  AppState state;
  std::vector<Account> accounts;
  accounts.reserve(managed.size());
  for (const auto& id : managed) accounts.push_back(account_from_ibkr(id));
  // Must come before connect reads the state: it dereferences current_account() straight after
  // this function returns.
  state.apply(event::Accounts{account_from_ibkr(chosen), std::move(accounts)});
  state.mark_connected();
  return state;
}

// Empty answers apply no event, so the state keeps what it had. Nothing here can fail the
// connection.
void load_snapshots(tws::TwsClient& client, const std::string& account, OrderSightings& sightings,
                    AppState& state) {
  auto positions = fetch_positions(client, account);
  if (!positions.empty()) state.apply(event::Positions{account, std::move(positions)});
  auto orders = fetch_open_orders(client, sightings);
  if (!orders.empty()) state.apply(event::Orders{account, std::move(orders)});
  if (auto metrics = fetch_account_summary(client, account)) state.apply(event::AccountMetrics{account, *metrics});
}

}  // namespace

// Matches exact substrings, case included, and the first match wins. Changing the client's error
// wording can therefore silently drop the hint.
std::string connect_error_hint(const std::string& text) {
  if (text.find("fill whole buffer") != std::string::npos || text.find("connection reset") != std::string::npos) {
    return " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). "
           "Check that TWS is running and API connections are enabled.";
  }
  if (text.find("Connection refused") != std::string::npos || text.find("No connection") != std::string::npos) {
    return " \u2014 is TWS/Gateway running and accepting API connections?";
  }
  return "";
}

Result<GatewayAddress> parse_gateway_address(const std::string& address) {
  const auto invalid = [&] { return Error::configuration("invalid gateway address '" + address + "'"); };
  // The last colon is the separator, so the colons inside a v6 address stay in the host:
  // "[::1]:4002" splits into "[::1]" and 4002, and the brackets are then removed.
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) return invalid();
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Parsed as 64 bits and range-checked before the cast, otherwise 70000 would wrap to port 4464.
  // The host is tested again below because "[]" is empty once its brackets are gone.
  const auto port = tws::parse_int64(std::string_view(address).substr(colon + 1));
  if (host.empty() || !port || *port < 1 || *port > 65535) return invalid();
  return GatewayAddress{host, static_cast<std::uint16_t>(*port)};
}

Result<BrokerSession> connect(const Config& config) { return connect(config, ConnectOptions{}); }

Result<BrokerSession> connect(const Config& config, const ConnectOptions& options) {
  const std::string address = config.broker.gateway_address.value_or(kDefaultGatewayAddress);
  const std::int32_t client_id = next_client_id(config);
  log::line("[ibkr] connecting to " + address + " with client_id=" + std::to_string(client_id));
  auto client = open_client(address, client_id, options.client);
  if (!client) return client.error();
  log::line("[ibkr] connected successfully (server_version=" + std::to_string((*client)->server_version()) + ")");

  auto managed = (*client)->managed_accounts();
  if (!managed) return Error::configuration("Failed to get managed accounts: " + managed.error().text());
  if (managed->empty()) return Error::configuration("No managed accounts returned by TWS");
  const std::string account = choose_account(*managed, config.account.id);
  AppState state = initial_state(*managed, account);

  const Account& current = *state.current_account();
  // Compares with an explicit true, so an account whose paper flag is unknown is refused just like
  // a live one. This stands before the snapshots and subscriptions, so a refused account loads
  // nothing.
  if (!config.account.allow_live && current.paper_money != std::optional<bool>(true)) {
    return Error::live_account_guard(current.id, current.paper_money);
  }
  auto sightings = std::make_shared<OrderSightings>();
  load_snapshots(**client, account, *sightings, state);

  auto order_updates = (*client)->order_updates();
  if (!order_updates) {
    return Error::configuration("Failed to start order update stream: " + order_updates.error().text());
  }
  auto pnl = (*client)->pnl(account, "");
  if (!pnl) return Error::configuration("Failed to start P&L stream: " + pnl.error().text());
  // Delayed data wherever the account has no live subscription; live data
  // always wins where it has one.
  if (auto st = (*client)->request_market_data_type(kDelayedWhereNotLive); !st) {
    log::line("[ibkr] market data type not requested: " + st.error().text());
  }
  auto quotes = (*client)->market_data_feed();
  if (!quotes) {
    log::line("[ibkr] no quotes this session: " + quotes.error().text());
    // An empty subscription takes the place of the failed one, so the streamer can be built the
    // same way and dereferencing quotes below stays valid.
    quotes = tws::Subscription<tws::MarketDataUpdate>();
  }

  // The channel exists before the streams start, so an account switch made
  // meanwhile still reaches the state.
  auto channel = make_channel<BrokerEvent>();
  auto feed = std::make_shared<PnlFeed>(account, std::move(*pnl));
  // The order of these two statements matters. The handle copies the feed and the channel's first
  // half, and the streamer then takes both by move. The client is moved away here, so nothing
  // below may use it.
  auto handle = std::make_shared<IbkrHandle>(std::move(*client), account, std::make_shared<std::atomic<bool>>(false),
                                             feed, channel.first, std::make_shared<QuoteBook>(), std::move(sightings));
  auto streamer = std::make_unique<IbkrStreamer>(std::move(*order_updates), std::move(feed), handle,
                                                 std::move(channel), options.timing, std::move(*quotes));
  return BrokerSession{std::move(state), std::move(handle), std::move(streamer)};
}

}  // namespace orvane::ibkr
