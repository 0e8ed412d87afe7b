/*
 * Checks the JSON form of AppState and the payloads built around it. The state has two routes to
 * that form, snapshot() as a Json value and snapshot_json() as finished text, and the tests hold
 * both to the same result. busy_state() fills a state through apply() with values that are awkward
 * to encode; the empty state covers the nulls and empty lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/state.h"

namespace orvane {
namespace {

AppState busy_state() {
  AppState s;
  s.mark_connected();
  Account a;
  a.id = "A";
  a.paper_money = true;
  Account b;
  b.id = "B\"quoted\"";
  s.apply(event::Accounts{a, {a, b}});
  AccountMetrics m;
  m.equity = 1e5;
  // JSON has no NaN, so this figure has to come out as null although it is present.
  m.open_pl = std::nan("");
  s.apply(event::AccountMetrics{"A", m});
  Order o;
  o.order_id = "1";
  o.legs = std::vector<OrderLeg>{OrderLeg{}};
  o.limit_price = 10.125;
  s.apply(event::Orders{"A", {o, Order{}}});
  Position p;
  p.take_profit = Json::parse(R"({"k":[1,2.5,"caf\u00e9"]})");
  p.position_key = PositionKey{"7", "PC"};
  // Instruments go in before the positions: p has no symbol of its own and takes that of
  // instrument 7 when its list is applied. In the other order it would stay without one.
  s.apply(event::Instruments{{Instrument{"7", "AAPL"}, Instrument{"8", "MSFT\n"}}});
  s.apply(event::Positions{"A", {p}});
  // The third symbol holds a two-byte UTF-8 character, the fourth the byte 0xFF, which never
  // occurs in valid UTF-8. Each symbol is both a key of prices and a value in its quote, so both
  // places get encoded.
  for (const char* sym : {"AAPL", "MSFT", "caf\xC3\xA9", "bad\xFF"}) {
    s.apply(event::PriceUpdate{PriceQuote{sym, 1.0, 2.5, std::nullopt, 17}});
  }
  ShortLocateRequest r;
  r.id = "L";
  r.quote = ShortLocateQuote{1, 0.5, 0.5, "x"};
  s.apply(event::ShortLocateUpdate{r});
  return s;
}

TEST(Snapshot, HasExactlyTheTenMembersInOrder) {
  Json j = busy_state().snapshot();
  std::vector<std::string> names;
  for (const auto& [k, v] : j.items()) names.push_back(k);
  // The names are collected in the order the object lists them. That order is not alphabetical, so
  // a Json that sorted its keys would fail here.
  EXPECT_EQ(names, (std::vector<std::string>{"current_account", "accounts", "metrics", "positions", "orders",
                                             "instruments", "prices", "connected", "status",
                                             "short_locate_requests"}));
  EXPECT_EQ(j["current_account"]["id"], "A");
  EXPECT_EQ(j["prices"]["AAPL"]["symbol"], "AAPL");
  EXPECT_EQ(j["prices"]["AAPL"]["ask"], 2.5);
  EXPECT_TRUE(j["metrics"]["openPl"].is_null());
  EXPECT_EQ(j["positions"][0]["symbol"], "AAPL");
  EXPECT_EQ(j["connected"], true);
  EXPECT_EQ(j["status"], "Connected");
}

TEST(Snapshot, EmptyStateWritesNullsAndEmptyLists) {
  EXPECT_EQ(AppState().snapshot_json(),
            R"({"current_account":null,"accounts":[],"metrics":null,"positions":[],"orders":[],)"
            R"("instruments":[],"prices":{},"connected":false,"status":"Disconnected",)"
            R"("short_locate_requests":[]})");
  EXPECT_EQ(dump_json(AppState().snapshot()), AppState().snapshot_json());
}

TEST(Snapshot, FastTextEqualsTheDomEncoding) {
  AppState s = busy_state();
  EXPECT_EQ(s.snapshot_json(), dump_json(s.snapshot()));
  // Two equal texts could still be malformed in the same way, so the text must also parse.
  EXPECT_TRUE(parse_json(s.snapshot_json()).ok());
}

TEST(Snapshot, InternalFieldsAreNeverSent) {
  AppState s = busy_state();
  s.apply(event::DefaultRoutes{{{"A", {{"STOCK", "SECRET_ROUTE"}}}}});
  s.apply(event::ShortLocateDestinations{{"HIDDEN_DEST"}});
  // A is current, so B's figures go to the cache alone and must leave no trace in the text.
  s.apply(event::AccountMetrics{"B\"quoted\"", AccountMetrics{}});
  std::string text = s.snapshot_json();
  EXPECT_EQ(text.find("SECRET_ROUTE"), std::string::npos);
  EXPECT_EQ(text.find("HIDDEN_DEST"), std::string::npos);
  EXPECT_EQ(text.find("metrics_cache"), std::string::npos);
}

TEST(Payloads, StatePayloadCarriesFlagAccountAndSnapshot) {
  Json none = state_payload(false, nullptr);
  EXPECT_EQ(dump_json(none), R"({"connected":false,"account":null,"state":null,"revision":null})");

  AppState empty;
  // Without a current account the payload's account is null but its state is still a full
  // snapshot. The flag is an argument of its own: the snapshot inside keeps the state's connected,
  // false here.
  Json no_account = state_payload(true, &empty);
  EXPECT_TRUE(no_account["account"].is_null());
  EXPECT_EQ(no_account["state"], empty.snapshot());

  AppState s = busy_state();
  Json full = state_payload(true, &s);
  EXPECT_EQ(full["connected"], true);
  EXPECT_EQ(full["account"], "A");
  EXPECT_EQ(dump_json(full["state"]), s.snapshot_json());

  // An update has just two members, the state and then its revision; the flag and the account are
  // left to the full payload.
  Json update = state_update_payload(s);
  EXPECT_EQ(update.size(), 2u);
  EXPECT_EQ(dump_json(update), R"({"state":)" + s.snapshot_json() + R"(,"revision":)" +
                                   std::to_string(s.revision()) + "}");
}

}  // namespace
}  // namespace orvane
