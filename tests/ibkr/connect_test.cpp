// connect: addresses and client ids, account choice, the live-account
// guard, the three snapshots and the error hints, against the simulator.
#include "core/ibkr/connect.h"

#include <gtest/gtest.h>

#include "core/ibkr/handle.h"
#include "scripted_gateway.h"
#include "sim_support.h"

namespace orvane::ibkr {
namespace {

using namespace orvane::ibkr::testing;
using namespace std::chrono_literals;

ConnectOptions quick() {
  ConnectOptions o;
  o.client = quick_client();
  return o;
}

// Checks the record once without waiting, so a false answer means something only after connect has
// returned.
bool requested(const ibsim::Simulator& sim, const std::string& name) {
  for (const auto& r : sim.received().requests) {
    if (r.name == name) return true;
  }
  return false;
}

TEST(IbkrConnect, DefaultAddressAndClientId) {
  auto options = base_options();
  // The port a config without an address leads to, so the simulator has to listen on exactly this
  // one; where it is taken the test is skipped.
  options.port = 4002;
  ibsim::Simulator sim(options);
  if (!sim.start().ok()) GTEST_SKIP() << "port 4002 is taken on this machine";
  // The offset is shared by the whole process and grows with each connect, so those of earlier
  // tests would shift the id expected here. At 0 the first default id is 2001.
  CLIENT_ID_OFFSET = 0;
  Config config;
  config.broker.broker_type = BrokerType::Ibkr;  // no address, no client id
  ::testing::internal::CaptureStderr();
  auto session = connect(config, quick());
  // Ends the capture before the first assertion, so a failing test cannot leave stderr redirected.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(session.ok()) << session.error().message();
  EXPECT_EQ(sim.received().client_ids, std::vector<int>{2001});
  EXPECT_NE(log.find("[ibkr] connecting to 127.0.0.1:4002 with client_id=2001"), std::string::npos) << log;
  EXPECT_NE(log.find("[ibkr] connected successfully (server_version=176)"), std::string::npos) << log;
  session->handle->disconnect();
}

TEST(IbkrConnect, EachConnectInAProcessUsesTheNextClientId) {
  auto sim = start_sim(base_options());
  CLIENT_ID_OFFSET = 0;
  const Config config = config_for(*sim);
  std::vector<BrokerSession> sessions;
  for (int i = 0; i < 3; ++i) {
    auto session = connect(config, quick());
    ASSERT_TRUE(session.ok()) << session.error().message();
    // The sessions stay open through the loop, so the three ids are in use at the same time.
    sessions.push_back(std::move(*session));
  }
  EXPECT_EQ(sim->received().client_ids, (std::vector<int>{2001, 2002, 2003}));

  Config configured = config;
  configured.broker.client_id = 17;
  Config nowhere = config;
  nowhere.broker.gateway_address = "127.0.0.1:1";
  auto failed = connect(nowhere, quick());  // a failing connect counts too
  EXPECT_FALSE(failed.ok());
  auto next = connect(configured, quick());
  ASSERT_TRUE(next.ok());
  // The three open sessions took offsets 0 to 2 and the failed connect took 3, so this one gets 4:
  // 17 + 4 = 21. A configured id is a base for the offset, not a fixed value.
  EXPECT_EQ(sim->received().client_ids.back(), 17 + 4);
  for (auto& s : sessions) s.handle->disconnect();
  next->handle->disconnect();
}

TEST(IbkrConnect, InitialStateAndAccountChoice) {
  auto sim = start_sim(base_options());
  Config config = config_for(*sim);
  struct Case {
    std::optional<std::string> configured;
    std::string chosen;
  };
  // With no account configured, or one the login does not manage, the first managed account is
  // chosen; an unknown id is not an error.
  for (const Case& c : {Case{std::nullopt, "DU1234567"}, Case{"DU7654321", "DU7654321"},
                        Case{"DU0000000", "DU1234567"} /* not managed: the first one */}) {
    config.account.id = c.configured;
    auto session = connect(config, quick());
    ASSERT_TRUE(session.ok()) << session.error().message();
    const AppState& state = session->state;
    EXPECT_TRUE(state.connected());
    EXPECT_EQ(state.status(), "Connected");
    ASSERT_TRUE(state.current_account().has_value());
    EXPECT_EQ(state.current_account()->id, c.chosen);
    EXPECT_EQ(state.current_account()->paper_money, std::optional<bool>(true));
    // Both managed accounts are listed whichever one was chosen, in the gateway's order.
    ASSERT_EQ(state.accounts().size(), 2u);
    EXPECT_EQ(state.accounts()[0].id, "DU1234567");
    EXPECT_EQ(state.accounts()[1].currency, std::optional<std::string>("USD"));
    auto* handle = dynamic_cast<IbkrHandle*>(session->handle.get());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->account_id(), c.chosen);
    EXPECT_EQ(session->handle->broker_name(), "ibkr");
    session->handle->disconnect();
  }
}

TEST(IbkrConnect, LiveAccountRefusedBeforeAnySnapshot) {
  auto options = base_options();
  // An id without the DU prefix counts as a live account.
  options.accounts = {"U1234567"};
  auto sim = start_sim(options);
  Config config = config_for(*sim);
  auto session = connect(config, quick());
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().kind(), ErrorKind::LiveAccountGuard);
  EXPECT_EQ(session.error().message(),
            "live account guard: account U1234567 is not a paper account (paperMoney=Some(false)). "
            "Set allow_live = true to trade on live accounts.");
  // The simulator records every request by name, so these checks show that the guard acts before
  // anything is asked about the account, not merely before the result is returned.
  EXPECT_FALSE(requested(*sim, "reqPositions"));
  EXPECT_FALSE(requested(*sim, "reqAllOpenOrders"));
  EXPECT_FALSE(requested(*sim, "reqAccountSummary"));
  EXPECT_FALSE(requested(*sim, "reqPnL"));
  // A refused connect must also drop its connection. The simulator notices that a little later,
  // hence the wait; the predicate ignores the record and asks for the connection count.
  EXPECT_TRUE(sim->wait_for([&](const ibsim::Received&) { return sim->connection_count() == 0; }, 3000ms));

  config.account.allow_live = true;
  auto allowed = connect(config, quick());
  ASSERT_TRUE(allowed.ok()) << allowed.error().message();
  // allow_live lets the account through but does not relabel it: it is still reported as not
  // paper.
  EXPECT_EQ(allowed->state.current_account()->paper_money, std::optional<bool>(false));
  allowed->handle->disconnect();
}

TEST(IbkrConnect, SnapshotsFillTheInitialState) {
  auto options = base_options();
  // Four reports, of which two must survive: the zero quantity and the other account's position
  // are dropped.
  options.positions = {
      {"DU1234567", "AAPL", 100, 180.0},
      {"DU1234567", "MSFT", 0, 400.0},     // closed today: not listed
      {"DU1234567", "IBM", -200, 10.50},   // short
      {"DU7654321", "AAPL", 7, 150.0},     // another account
  };
  ibsim::OrderSpec working{.order_id = 31, .account = "DU1234567", .symbol = "AAPL", .quantity = 10,
                           .limit_price = 185.0, .status = "PreSubmitted"};
  ibsim::OrderSpec other{.order_id = 32, .account = "DU7654321", .symbol = "IBM", .action = "SELL", .quantity = 5,
                         .order_type = "MKT", .limit_price = std::nullopt, .tif = "GTC", .status = "Submitted",
                         .filled = 2, .avg_fill_price = 151.0};
  // With report_status off the simulator sends the order without any status, so its own order
  // state is the sole source.
  ibsim::OrderSpec silent{.order_id = 33, .account = "DU1234567", .symbol = "MSFT", .quantity = 1,
                          .limit_price = 400.0, .status = "Submitted", .report_status = false};
  options.open_orders = {working, other, silent};
  // The order of the rows matters, as repeated tags are resolved by position: a later number
  // replaces an earlier one, while a value that is no number changes nothing.
  options.summary = {
      {"DU1234567", "NetLiquidation", "100512.37"},
      {"DU1234567", "BuyingPower", "N/A"},           // not a number: ignored
      {"DU1234567", "AvailableFunds", "1000"},
      {"DU1234567", "AvailableFunds", "N/A"},        // keeps the earlier value
      {"DU1234567", "UnrealizedPnL", "10", "BASE"},
      {"DU1234567", "UnrealizedPnL", "12", "USD"},   // the last value wins
      {"DU7654321", "NetLiquidation", "5"},          // another account
      {"DU1234567", "AccountType", "INDIVIDUAL"},
  };
  auto sim = start_sim(options);
  auto session = connect(config_for(*sim), quick());
  ASSERT_TRUE(session.ok()) << session.error().message();
  const AppState& state = session->state;

  ASSERT_EQ(state.positions().size(), 2u);
  EXPECT_EQ(state.positions()[0].symbol, std::optional<std::string>("AAPL"));
  // The uid joins the account and the contract id, so the same stock held in two accounts gets two
  // keys.
  EXPECT_EQ(state.positions()[0].uid, std::optional<std::string>("DU1234567-265598"));
  EXPECT_EQ(state.positions()[1].quantity, std::optional<double>(-200));
  // The size of the position times its average cost, 200 * 10.50 = 2100; the short side shows in
  // the quantity, not in the cost.
  EXPECT_EQ(state.positions()[1].cost, std::optional<double>(2100));
  EXPECT_EQ(state.positions()[1].cost_basis, std::optional<double>(10.50));

  // Every open order of the login, filed under the session's account. The
  // simulator reports each status after its order, so the orders carry
  // their own order state and no fill figures.
  ASSERT_EQ(state.orders().size(), 3u);
  EXPECT_EQ(state.orders()[0].order_id, std::optional<std::string>("31"));
  // PreSubmitted in the order's own state becomes PENDING, while Submitted below becomes WORKING.
  EXPECT_EQ(state.orders()[0].status, std::optional<std::string>("PENDING"));
  EXPECT_EQ(state.orders()[0].limit_price, std::optional<double>(185.0));
  EXPECT_FALSE(state.orders()[0].filled_quantity.has_value());
  // Unlike positions, orders of other accounts are kept, and each still names the account it
  // belongs to.
  EXPECT_EQ(state.orders()[1].account, std::optional<std::string>("DU7654321"));
  EXPECT_EQ(state.orders()[1].side, std::optional<std::string>("SELL"));
  EXPECT_EQ(state.orders()[1].order_type, std::optional<std::string>("MARKET"));
  EXPECT_EQ(state.orders()[1].tif, std::optional<std::string>("GTC"));
  EXPECT_EQ(state.orders()[1].status, std::optional<std::string>("WORKING"));
  EXPECT_EQ(state.orders()[2].status, std::optional<std::string>("WORKING"));

  ASSERT_TRUE(state.metrics().has_value());
  EXPECT_EQ(state.metrics()->net_liquidation, std::optional<double>(100512.37));
  // The N/A that followed did not wipe out the 1000.
  EXPECT_EQ(state.metrics()->available_funds, std::optional<double>(1000));
  // The one BuyingPower row was no number, so the field stays absent rather than turning into 0.
  EXPECT_FALSE(state.metrics()->stock_buying_power.has_value());
  // 10 came in BASE and then 12 in USD; the currency is not looked at, only the order.
  EXPECT_EQ(state.metrics()->open_pl, std::optional<double>(12));
  // The account summary does not fill this field.
  EXPECT_FALSE(state.metrics()->day_net_pl.has_value());

  // Both subscriptions are open for the streamer, the snapshots' are not.
  const auto only_pnl = [&](const ibsim::Received&) {
    const auto active = sim->active_subscriptions();
    return active.size() == 1 && active[0].kind == "pnl" && active[0].detail == "DU1234567";
  };
  // Waits, because the cancels of the snapshot subscriptions may reach the simulator after connect
  // has returned.
  EXPECT_TRUE(sim->wait_for(only_pnl, 3000ms));
  session->handle->disconnect();
}

TEST(IbkrConnect, EmptySnapshotsLeaveTheStateEmpty) {
  auto sim = start_sim(base_options());
  auto session = connect(config_for(*sim), quick());
  ASSERT_TRUE(session.ok());
  EXPECT_TRUE(session->state.positions().empty());
  EXPECT_TRUE(session->state.orders().empty());
  // No summary rows at all give absent metrics, not a record full of empty fields.
  EXPECT_FALSE(session->state.metrics().has_value());
  session->handle->disconnect();
}

TEST(IbkrConnect, FailuresCarryTheHints) {
  auto refused_options = base_options();
  refused_options.faults.refuse = true;
  auto refused = start_sim(refused_options);
  CLIENT_ID_OFFSET = 0;
  auto r = connect(config_for(*refused), quick());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Configuration);
  const std::string where = "127.0.0.1:" + std::to_string(refused->port());
  // rfind with position 0 can match only at the start, which makes this a test for the prefix.
  EXPECT_EQ(r.error().text().rfind("Failed to connect to TWS/Gateway at " + where + " (client_id=2001): ", 0), 0u)
      << r.error().text();
  EXPECT_NE(r.error().text().find("Connection refused"), std::string::npos);
  const std::string not_running = " \u2014 is TWS/Gateway running and accepting API connections?";
  // Compares the end of the text, so the hint must come last, after the system's own reason.
  EXPECT_EQ(r.error().text().substr(r.error().text().size() - not_running.size()), not_running);

  auto closing_options = base_options();
  closing_options.faults.close_during_handshake = true;
  auto closing = start_sim(closing_options);
  // The offset is not reset between the cases: the refused connect used 2001, so this one reports
  // 2002. A gateway that accepts and then closes also gets a different hint from one that refuses.
  r = connect(config_for(*closing), quick());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("(client_id=2002)"), std::string::npos);
  EXPECT_NE(r.error().text().find(" \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, "
                                  "or handshake failed). Check that TWS is running and API connections are enabled."),
            std::string::npos)
      << r.error().text();

  Config bad = config_for(*closing);
  // An address without a port goes through the same error path and is quoted as it was configured.
  bad.broker.gateway_address = "no-port-here";
  r = connect(bad, quick());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("Failed to connect to TWS/Gateway at no-port-here"), std::string::npos);
}

TEST(IbkrConnect, NoManagedAccounts) {
  ScriptedGateway gw;  // the simulator always has an account
  // The handshake itself succeeds and the account list is empty, so the error comes without the
  // "Failed to connect" prefix.
  gw.start(ScriptOptions{.accounts = ""});
  Config config;
  config.broker.gateway_address = "127.0.0.1:" + std::to_string(gw.port());
  auto r = connect(config, quick());
  gw.wait_handshake();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Configuration);
  EXPECT_EQ(r.error().text(), "No managed accounts returned by TWS");
}

}  // namespace
}  // namespace orvane::ibkr
