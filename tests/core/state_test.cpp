/*
 * Drives AppState through apply() and checks what each kind of event changes. The return value
 * matters as much as the data: true asks for a new snapshot, false means the event was parked,
 * cached, dropped or stored outside the snapshot. Much depends on the current account, which
 * decides whether lists and figures are shown, and on the order of events, since lists can arrive
 * before any account is current. The small builders make records with just the fields a test looks
 * at, and state_in_a() gives a common starting point.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"

namespace orvane {
namespace {

Account account(const std::string& id) {
  Account a;
  a.id = id;
  return a;
}

Order order(const std::string& id) {
  Order o;
  o.order_id = id;
  return o;
}

// Without an instrument_id the position gets no position_key at all, so there is nothing to look a
// symbol up by.
Position position(const std::string& uid, std::optional<std::string> instrument_id = std::nullopt,
                  std::optional<std::string> symbol = std::nullopt) {
  Position p;
  p.uid = uid;
  if (instrument_id) p.position_key = PositionKey{instrument_id, std::nullopt};
  p.symbol = std::move(symbol);
  return p;
}

Instrument instrument(std::optional<std::string> id, std::optional<std::string> symbol,
                      std::optional<std::string> description = std::nullopt) {
  Instrument i;
  i.id = std::move(id);
  i.symbol = std::move(symbol);
  i.description = std::move(description);
  return i;
}

AccountMetrics figures(double equity) {
  AccountMetrics m;
  m.equity = equity;
  return m;
}

// The current account is built apart from ids and is not added to them; a caller that wants it in
// the list must name it there too. With nullopt the event has a list but no current account.
event::Accounts accounts_event(std::optional<std::string> current, std::vector<std::string> ids) {
  event::Accounts e;
  if (current) e.current_account = account(*current);
  for (const auto& id : ids) e.available_accounts.push_back(account(id));
  return e;
}

std::vector<std::string> order_ids(const std::vector<Order>& orders) {
  std::vector<std::string> ids;
  // An order without an id shows as "?" rather than being left out, so the result has one entry
  // per order.
  for (const auto& o : orders) ids.push_back(o.order_id.value_or("?"));
  return ids;
}

// A state with accounts A and B, A current, with A's lists and figures.
AppState state_in_a() {
  AppState s;
  // No account is current yet, so these figures are shown at once and also cached under A. The
  // accounts event that follows makes A current and loads the same 100 from the cache.
  s.apply(event::AccountMetrics{"A", figures(100)});
  s.apply(accounts_event("A", {"A", "B"}));
  // A is current by now, so both lists go straight into view and are not parked.
  s.apply(event::Orders{"A", {order("a1")}});
  s.apply(event::Positions{"A", {position("pa")}});
  return s;
}

TEST(AppStateNew, StartsWithTheInitialValues) {
  AppState s;
  EXPECT_FALSE(s.current_account().has_value());
  EXPECT_FALSE(s.metrics().has_value());
  EXPECT_FALSE(s.connected());
  EXPECT_EQ(s.status(), "Disconnected");
  EXPECT_TRUE(s.accounts().empty() && s.orders().empty() && s.positions().empty() && s.prices().empty());
}

TEST(IsCurrentAccount, EmptyIdOrNoCurrentAccountCountsAsCurrent) {
  AppState s;
  // With no current account each id counts as current, which is why figures are then shown at
  // once. Lists of a named account are parked in that situation all the same.
  EXPECT_TRUE(s.is_current_account(""));
  EXPECT_TRUE(s.is_current_account("X"));
  EXPECT_FALSE(s.current_account_id().has_value());
  s.apply(accounts_event("A", {"A"}));
  EXPECT_EQ(s.current_account_id(), "A");
  EXPECT_TRUE(s.is_current_account(""));
  EXPECT_TRUE(s.is_current_account("A"));
  EXPECT_FALSE(s.is_current_account("B"));
}

TEST(ApplyParking, ListsOfANamedAccountWaitUntilItBecomesCurrent) {
  AppState s;
  // Parked lists change nothing on show, so apply returns false for them. One list per account is
  // kept, for orders and positions separately.
  EXPECT_FALSE(s.apply(event::Orders{"A", {order("old")}}));
  EXPECT_FALSE(s.apply(event::Orders{"A", {order("a1"), order("a2")}}));  // replaces the parked list
  EXPECT_FALSE(s.apply(event::Positions{"A", {position("pa")}}));
  EXPECT_FALSE(s.apply(event::Orders{"B", {order("b1")}}));
  EXPECT_TRUE(s.orders().empty());
  EXPECT_TRUE(s.positions().empty());

  // Making A current moves its parked lists into view and empties both pending maps in the same
  // step.
  EXPECT_TRUE(s.apply(accounts_event("A", {"A", "B"})));
  EXPECT_EQ(order_ids(s.orders()), (std::vector<std::string>{"a1", "a2"}));
  ASSERT_EQ(s.positions().size(), 1u);
  EXPECT_EQ(s.positions()[0].uid, "pa");
  EXPECT_TRUE(s.pending_orders().empty());  // B's parked list is discarded
  EXPECT_TRUE(s.pending_positions().empty());
}

TEST(ApplyParking, ParkedListsOfAnotherAccountAreDiscarded) {
  AppState s;
  s.apply(event::Orders{"A", {order("a1")}});
  s.apply(event::Positions{"A", {position("pa")}});
  // B has nothing parked, so its lists start empty, and what A had parked is dropped rather than
  // kept for a later switch.
  EXPECT_TRUE(s.apply(accounts_event("B", {"A", "B"})));
  EXPECT_TRUE(s.orders().empty());
  EXPECT_TRUE(s.positions().empty());
  EXPECT_TRUE(s.pending_orders().empty());
  EXPECT_TRUE(s.pending_positions().empty());

  // A later switch to A does not bring them back.
  EXPECT_TRUE(s.apply(event::AccountSwitched{"A"}));
  EXPECT_TRUE(s.orders().empty());
}

TEST(ApplyParking, AccountsWithoutCurrentAccountStillEmptiesThePendingMaps) {
  AppState s;
  s.apply(event::Orders{"A", {order("a1")}});
  // The event names no account that could take the parked list, yet the list goes all the same: an
  // accounts event ends the waiting whatever it holds.
  EXPECT_TRUE(s.apply(accounts_event(std::nullopt, {"A"})));
  EXPECT_TRUE(s.pending_orders().empty());
  EXPECT_TRUE(s.orders().empty());
}

TEST(ApplyParking, ParkedPositionsGetSymbolsFromInstrumentsKnownWhenTheyAreShown) {
  AppState s;
  // The positions are parked before instrument 77 is known. p1 still gets its symbol, because the
  // lookup runs when the list comes into view and not when it is parked. p2 brings its own symbol,
  // which stays.
  s.apply(event::Positions{"A", {position("p1", "77"), position("p2", "78", "KEEP")}});
  s.apply(event::Instruments{{instrument("77", "AAPL")}});
  s.apply(accounts_event("A", {"A"}));
  ASSERT_EQ(s.positions().size(), 2u);
  EXPECT_EQ(s.positions()[0].symbol, "AAPL");
  EXPECT_EQ(s.positions()[1].symbol, "KEEP");
}

TEST(ApplyLists, EmptyAccountIdAlwaysReplacesTheCurrentList) {
  AppState none;
  // An empty id means the account on show, so the list is never parked, even when no account is
  // current.
  EXPECT_TRUE(none.apply(event::Orders{"", {order("x")}}));
  EXPECT_EQ(order_ids(none.orders()), std::vector<std::string>{"x"});

  AppState s = state_in_a();
  EXPECT_TRUE(s.apply(event::Orders{"", {order("y"), order("z")}}));
  EXPECT_EQ(order_ids(s.orders()), (std::vector<std::string>{"y", "z"}));
  EXPECT_TRUE(s.apply(event::Orders{"A", {}}));  // replaced as a whole, not merged
  EXPECT_TRUE(s.orders().empty());
  EXPECT_TRUE(s.apply(event::Positions{"", {}}));
  EXPECT_TRUE(s.positions().empty());
}

TEST(ApplyLists, ListsOfAnotherAccountAreDroppedWhileAnAccountIsCurrent) {
  AppState s = state_in_a();
  // Parking is for the time before an account is current. Here A is, so B's lists are neither
  // shown nor kept, and a later switch to B has to wait for them to be sent again.
  EXPECT_FALSE(s.apply(event::Orders{"B", {order("b1")}}));
  EXPECT_FALSE(s.apply(event::Positions{"B", {position("pb")}}));
  EXPECT_EQ(order_ids(s.orders()), std::vector<std::string>{"a1"});
  ASSERT_EQ(s.positions().size(), 1u);
  EXPECT_EQ(s.positions()[0].uid, "pa");
  EXPECT_TRUE(s.pending_orders().empty());
}

TEST(ApplyPositions, MissingSymbolsComeFromTheFirstInstrumentWithThatId) {
  AppState s = state_in_a();
  // Instruments are told apart by symbol, not by id. The second event therefore adds another entry
  // with id 1 instead of replacing the first, and the lookup has two candidates.
  s.apply(event::Instruments{{instrument("1", "FIRST"), instrument("2", std::nullopt)}});
  // Same id under another symbol: the first entry in the list wins.
  s.apply(event::Instruments{{instrument("1", "SECOND")}});
  // One position for each outcome: p1 finds two entries and takes the first, p2 finds one without
  // a symbol, p3 has an id that is not in the list, p4 has no key, and p5 keeps its own symbol
  // although its id would give another.
  EXPECT_TRUE(s.apply(event::Positions{"A",
                                       {position("p1", "1"), position("p2", "2"), position("p3", "3"),
                                        position("p4", std::nullopt), position("p5", "1", "OWN")}}));
  ASSERT_EQ(s.positions().size(), 5u);
  EXPECT_EQ(s.positions()[0].symbol, "FIRST");
  EXPECT_FALSE(s.positions()[1].symbol.has_value());  // the instrument has no symbol either
  EXPECT_FALSE(s.positions()[2].symbol.has_value());
  EXPECT_FALSE(s.positions()[3].symbol.has_value());
  EXPECT_EQ(s.positions()[4].symbol, "OWN");
}

TEST(ApplyPositions, AnInstrumentArrivingLaterDoesNotFillExistingPositions) {
  AppState s = state_in_a();
  s.apply(event::Positions{"A", {position("p1", "9")}});
  EXPECT_TRUE(s.apply(event::Instruments{{instrument("9", "LATE")}}));
  EXPECT_FALSE(s.positions()[0].symbol.has_value());
  // Sending the list again runs the lookup again, now with instrument 9 in place. Until then the
  // stored positions stay as they were, although the instruments event itself returned true.
  s.apply(event::Positions{"A", {position("p1", "9")}});
  EXPECT_EQ(s.positions()[0].symbol, "LATE");
}

TEST(ApplyAccounts, SwitchingCurrentAccountLoadsCachedFiguresAndClearsLists) {
  AppState s = state_in_a();
  // B is not current, so its 200 goes into the cache and the 100 of A stays on show.
  EXPECT_FALSE(s.apply(event::AccountMetrics{"B", figures(200)}));
  EXPECT_EQ(s.metrics()->equity, 100);

  // A change of current account takes the figures from the cache and empties both lists, so that
  // A's orders and positions are never shown under B.
  EXPECT_TRUE(s.apply(accounts_event("B", {"A", "B"})));
  EXPECT_EQ(s.current_account_id(), "B");
  ASSERT_TRUE(s.metrics().has_value());
  EXPECT_EQ(s.metrics()->equity, 200);
  EXPECT_TRUE(s.orders().empty());
  EXPECT_TRUE(s.positions().empty());

  // To an account that never sent figures: no figures.
  EXPECT_TRUE(s.apply(accounts_event("C", {"A", "B", "C"})));
  EXPECT_FALSE(s.metrics().has_value());
  // To no account at all: no figures, accounts replaced.
  EXPECT_TRUE(s.apply(accounts_event(std::nullopt, {"A"})));
  EXPECT_FALSE(s.current_account().has_value());
  EXPECT_FALSE(s.metrics().has_value());
  ASSERT_EQ(s.accounts().size(), 1u);
}

TEST(ApplyAccounts, SameCurrentAccountKeepsListsAndFigures) {
  AppState s = state_in_a();
  s.apply(event::AccountMetrics{"", figures(150)});  // shown, newer than the cache on purpose
  EXPECT_TRUE(s.apply(accounts_event("A", {"A", "B", "C"})));
  // A reload from the cache would give 100 here. An accounts event that names the same current
  // account leaves figures and lists alone and just replaces the account list.
  EXPECT_EQ(s.metrics()->equity, 150);
  EXPECT_EQ(order_ids(s.orders()), std::vector<std::string>{"a1"});
  EXPECT_EQ(s.positions().size(), 1u);
  EXPECT_EQ(s.accounts().size(), 3u);
}

TEST(ApplyAccountSwitched, ToAnotherAccountShowsItsCachedFigures) {
  AppState s = state_in_a();
  s.apply(event::AccountMetrics{"B", figures(200)});
  EXPECT_TRUE(s.apply(event::AccountSwitched{"B"}));
  EXPECT_EQ(s.current_account_id(), "B");
  EXPECT_EQ(s.metrics()->equity, 200);
  EXPECT_TRUE(s.orders().empty());
  EXPECT_TRUE(s.positions().empty());
}

TEST(ApplyAccountSwitched, ToTheSameAccountKeepsListsButReloadsFiguresFromTheCache) {
  AppState s = state_in_a();
  s.apply(event::AccountMetrics{"", figures(123)});  // shown, but not cached under A
  EXPECT_EQ(s.metrics()->equity, 123);
  EXPECT_TRUE(s.apply(event::AccountSwitched{"A"}));
  // The cache still holds the 100 from state_in_a(), because figures with an empty id are not
  // cached. Unlike an accounts event with the same account, this event reloads, so the 123 on show
  // is lost.
  EXPECT_EQ(s.metrics()->equity, 100);
  EXPECT_EQ(order_ids(s.orders()), std::vector<std::string>{"a1"});
  EXPECT_EQ(s.positions().size(), 1u);

  // With no cached entry the reload leaves no figures at all, although 5 was on show a moment
  // before.
  AppState never;  // the current account never sent figures
  never.apply(accounts_event("A", {"A"}));
  never.apply(event::AccountMetrics{"", figures(5)});
  EXPECT_TRUE(never.apply(event::AccountSwitched{"A"}));
  EXPECT_FALSE(never.metrics().has_value());
}

TEST(ApplyAccountSwitched, ToAnUnknownAccountChangesNothing) {
  AppState s = state_in_a();
  // Comparing the whole text shows that figures, lists and accounts all stayed as they were. Z is
  // not in the account list, so there is no record to switch to.
  std::string before = s.snapshot_json();
  EXPECT_FALSE(s.apply(event::AccountSwitched{"Z"}));
  EXPECT_EQ(s.snapshot_json(), before);
  EXPECT_EQ(s.current_account_id(), "A");
}

TEST(ApplyAccountSwitched, CopiesTheAccountFromTheList) {
  AppState s;
  Account b = account("B");
  // The event carries an id alone, so this flag can reach the current account only from the entry
  // in the list.
  b.paper_money = true;
  event::Accounts e;
  e.current_account = account("A");
  e.available_accounts = {account("A"), b};
  s.apply(e);
  s.apply(event::AccountSwitched{"B"});
  EXPECT_EQ(s.current_account()->paper_money, true);
}

TEST(ApplyAccountMetrics, FiguresAreShownForTheCurrentAccountAndCachedForAll) {
  AppState s;
  // No account current: any account's figures are shown at once, and cached.
  EXPECT_TRUE(s.apply(event::AccountMetrics{"X", figures(1)}));
  EXPECT_EQ(s.metrics()->equity, 1);
  EXPECT_EQ(s.metrics_cache().at("X").equity, 1);

  // The 1 that X had on show must go when A becomes current, or A would appear to have the figures
  // of X.
  s.apply(accounts_event("A", {"A", "B"}));
  EXPECT_FALSE(s.metrics().has_value());  // A has no cached figures
  EXPECT_TRUE(s.apply(event::AccountMetrics{"A", figures(10)}));
  EXPECT_EQ(s.metrics()->equity, 10);
  EXPECT_FALSE(s.apply(event::AccountMetrics{"B", figures(20)}));
  EXPECT_EQ(s.metrics()->equity, 10);
  EXPECT_EQ(s.metrics_cache().at("B").equity, 20);
  // An empty id updates what is shown and leaves the cache alone: there is no entry under the
  // empty id, and A's entry stays 10 while 30 is on show.
  EXPECT_TRUE(s.apply(event::AccountMetrics{"", figures(30)}));
  EXPECT_EQ(s.metrics()->equity, 30);
  EXPECT_EQ(s.metrics_cache().count(""), 0u);
  EXPECT_EQ(s.metrics_cache().at("A").equity, 10);
}

TEST(ApplyInstruments, SameSymbolIsReplacedInPlaceNewOnesAreAppended) {
  AppState s;
  s.apply(event::Instruments{{instrument("1", "A", "old"), instrument("2", "B")}});
  // A known symbol keeps its place in the list and takes the new record; an unknown one goes to
  // the end. The order A, B, C checks both.
  EXPECT_TRUE(s.apply(event::Instruments{{instrument("1", "A", "new"), instrument("3", "C")}}));
  ASSERT_EQ(s.instruments().size(), 3u);
  EXPECT_EQ(s.instruments()[0].symbol, "A");
  EXPECT_EQ(s.instruments()[0].description, "new");
  EXPECT_EQ(s.instruments()[1].symbol, "B");
  EXPECT_EQ(s.instruments()[2].symbol, "C");
}

TEST(ApplyInstruments, InstrumentsWithoutSymbolShareOneEntry) {
  AppState s;
  // Two missing symbols compare equal, so the second instrument replaces the first even though
  // their ids differ.
  EXPECT_TRUE(s.apply(event::Instruments{{instrument("1", std::nullopt), instrument("2", std::nullopt)}}));
  ASSERT_EQ(s.instruments().size(), 1u);
  EXPECT_EQ(s.instruments()[0].id, "2");
}

TEST(ApplyPriceUpdate, MergesPresentValuesIntoTheStoredQuote) {
  AppState s;
  EXPECT_TRUE(s.apply(event::PriceUpdate{PriceQuote{"AAPL", 1.0, 2.0, std::nullopt, 100}}));
  // The second quote has just a last price. Fields that are absent leave the stored ones alone, so
  // bid 1.0, ask 2.0 and the timestamp 100 survive.
  EXPECT_TRUE(s.apply(event::PriceUpdate{PriceQuote{"AAPL", std::nullopt, std::nullopt, 1.5, std::nullopt}}));
  const PriceQuote& q = s.prices().at("AAPL");
  EXPECT_EQ(q.symbol, "AAPL");
  EXPECT_EQ(q.bid, 1.0);
  EXPECT_EQ(q.ask, 2.0);
  EXPECT_EQ(q.last, 1.5);
  EXPECT_EQ(q.timestamp, 100);

  EXPECT_TRUE(s.apply(event::PriceUpdate{PriceQuote{"MSFT"}}));  // creates an empty entry
  const PriceQuote& m = s.prices().at("MSFT");
  EXPECT_EQ(m.symbol, "MSFT");
  EXPECT_FALSE(m.bid || m.ask || m.last || m.timestamp);
  EXPECT_EQ(s.prices().size(), 2u);
}

TEST(ApplyShortLocate, UpdateReplacesInPlaceAndKeepsOrder) {
  AppState s;
  ShortLocateRequest r1{"L1", "GME", 100, "D", ShortLocateStatus::Pending, std::nullopt, "t1"};
  ShortLocateRequest r2{"L2", "AMC", 50, "D", ShortLocateStatus::Pending, std::nullopt, "t2"};
  EXPECT_TRUE(s.apply(event::ShortLocateUpdate{r1}));
  EXPECT_TRUE(s.apply(event::ShortLocateUpdate{r2}));
  // This changes the test's own r1; the state takes over the new status and quote only when the
  // update is applied again. The id L1 finds the stored request, which keeps its place before L2.
  r1.status = ShortLocateStatus::Quoted;
  r1.quote = ShortLocateQuote{100, 0.02, 2.0, "later"};
  EXPECT_TRUE(s.apply(event::ShortLocateUpdate{r1}));
  ASSERT_EQ(s.short_locate_requests().size(), 2u);
  EXPECT_EQ(s.short_locate_requests()[0].id, "L1");
  EXPECT_EQ(s.short_locate_requests()[0].status, ShortLocateStatus::Quoted);
  EXPECT_TRUE(s.short_locate_requests()[0].quote.has_value());
  EXPECT_EQ(s.short_locate_requests()[1].id, "L2");
}

TEST(ApplyQuietEvents, StoreTheirDataButNeverAskForASnapshot) {
  AppState s = state_in_a();
  std::string before = s.snapshot_json();
  EXPECT_FALSE(s.apply(event::Heartbeat{}));
  EXPECT_FALSE(s.apply(event::ShortLocateDestinations{{"D1", "D2"}}));
  EXPECT_EQ(s.short_locate_destinations(), (std::vector<std::string>{"D1", "D2"}));
  EXPECT_FALSE(s.apply(event::DefaultRoutes{{{"A", {{"STOCK", "R1"}}}}}));
  EXPECT_FALSE(s.apply(event::DefaultRoutes{{{"B", {{"STOCK", "R2"}}}}}));
  ASSERT_EQ(s.default_routes().size(), 1u);  // replaced, not merged
  EXPECT_EQ(s.default_routes().at("B").at("STOCK"), "R2");
  // The destinations and routes were stored, but they are not part of the snapshot, so its text is
  // the same and false was the right answer each time.
  EXPECT_EQ(s.snapshot_json(), before);
}

TEST(ApplyInvariants, ConnectionFieldsAreNeverChangedByEvents) {
  AppState s;
  // Only this call sets the two fields here; the events below replace accounts and lists around
  // them.
  s.mark_connected();
  s.apply(accounts_event("A", {"A"}));
  s.apply(event::AccountSwitched{"A"});
  s.apply(event::Orders{"", {}});
  EXPECT_TRUE(s.connected());
  EXPECT_EQ(s.status(), "Connected");
}

TEST(AppStateCopy, IsDeep) {
  AppState s = state_in_a();
  s.apply(event::PriceUpdate{PriceQuote{"X", 1.0}});
  AppState copy = s;
  s.apply(event::Orders{"A", {order("changed")}});
  // A price update merges into the stored entry for X. If the copy shared that entry, its bid
  // would become 9.0 as well.
  s.apply(event::PriceUpdate{PriceQuote{"X", 9.0}});
  EXPECT_EQ(order_ids(copy.orders()), std::vector<std::string>{"a1"});
  EXPECT_EQ(copy.prices().at("X").bid, 1.0);
}

}  // namespace
}  // namespace orvane
