// Debug lines are switched on once per process, at the state module's first
// use; this binary sets ORVANE_DEBUG before anything is applied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/state.h"

namespace orvane {
namespace {

// Applies one event and returns what was written to stderr meanwhile. Capture starts after the
// event is built and ends right after apply, so a result holds the lines of that event alone.
// Captures can't be nested, so a call must finish before the next one starts.
std::string lines_of(AppState& s, BrokerEvent e) {
  testing::internal::CaptureStderr();
  s.apply(std::move(e));
  return testing::internal::GetCapturedStderr();
}

TEST(StateDebugLines, FollowThePatternsOfEachRule) {
  setenv("ORVANE_DEBUG", "", 1);  // any value, even empty, switches debug lines on
  AppState s;
  // No account is current yet, so these two orders are held back. They are the 2 in the "Applying
  // 2 buffered orders" line that follows once the accounts event makes A current.
  s.apply(event::Orders{"A", {Order{}, Order{}}});
  AccountMetrics m;
  m.equity = 1.5;
  // The metrics also arrive before the account is known and are kept by account id, which is why
  // the lines below report metrics_cached=true.
  s.apply(event::AccountMetrics{"A", m});

  Account a;
  a.id = "A";
  // The list names A twice and available=2 counts its entries, not distinct ids.
  std::string accounts = lines_of(s, event::Accounts{a, {a, a}});
  EXPECT_NE(accounts.find("[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=2\n"),
            std::string::npos)
      << accounts;
  EXPECT_NE(accounts.find("[state] Account changed — metrics_cached=true\n"), std::string::npos) << accounts;
  EXPECT_NE(accounts.find("[state] Applying 2 buffered orders for account A\n"), std::string::npos) << accounts;

  // Z is not in the list, so the switch is reported but not carried out. The next event proves it:
  // switching to A gives same=true, which means A stayed current.
  std::string missing = lines_of(s, event::AccountSwitched{"Z"});
  EXPECT_NE(missing.find("[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=Z\n"), std::string::npos) << missing;
  EXPECT_NE(missing.find("[state] ACCOUNT_SWITCHED: account Z not found in accounts list\n"), std::string::npos);

  std::string same = lines_of(s, event::AccountSwitched{"A"});
  EXPECT_NE(same.find("[state] Switched to account A, same=true, metrics_cached=true\n"), std::string::npos)
      << same;

  std::string metrics = lines_of(s, event::AccountMetrics{"A", m});
  EXPECT_NE(metrics.find("[state] ACCOUNT_METRICS accountId=\"A\" current=Some(\"A\") matches=true\n"),
            std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("[state] Metrics values: equity=Some(1.5) bp=None openPl=None dayRpl=None\n"),
            std::string::npos)
      << metrics;

  std::string price = lines_of(s, event::PriceUpdate{PriceQuote{"AAPL", 2.0}});
  // Equality instead of a search shows that a price update writes this one line and no other. The
  // 2.0 keeps its fraction, as in debug_string.
  EXPECT_EQ(price, "[state] PRICE_UPDATE symbol=AAPL bid=Some(2.0) ask=None last=None\n");

  Instrument ins;
  ins.symbol = "AAPL";
  EXPECT_EQ(lines_of(s, event::Instruments{{ins}}), "[state] INSTRUMENT sym=Some(\"AAPL\") additionalFields=None\n");

  ShortLocateRequest r;
  r.id = "L1";
  r.symbol = "GME";
  r.status = ShortLocateStatus::Declined;
  EXPECT_EQ(lines_of(s, event::ShortLocateUpdate{r}), "[state] SHORT_LOCATE_UPDATE: id=L1 symbol=GME status=Declined\n");
  EXPECT_EQ(lines_of(s, event::ShortLocateDestinations{{"D"}}), "[state] SHORT_LOCATE_DESTINATIONS: [\"D\"]\n");
  EXPECT_EQ(lines_of(s, event::DefaultRoutes{{{"A", {{"STOCK", "R"}}}}}),
            "[state] DEFAULT_ROUTES: {\"A\": {\"STOCK\": \"R\"}}\n");
  // A heartbeat writes nothing even with debug lines switched on.
  EXPECT_EQ(lines_of(s, event::Heartbeat{}), "");
}

}  // namespace
}  // namespace orvane
