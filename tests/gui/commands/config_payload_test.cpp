// The configuration as the page sees it: hotkey bindings and the dialog's
// payload, and how the dialog's payload becomes a configuration.
#include <string>

#include <gtest/gtest.h>

#include "core/base/json.h"
#include "core/config/config.h"
#include "gui/commands/config_payload.h"

namespace orvane::gui {
namespace {

// Text that does not parse fails the test here and gives null. Even the cases with a repeated key
// have to get past this step, since their refusal is expected from the decoder.
Json parsed(const std::string& text) {
  auto j = parse_json(text);
  EXPECT_TRUE(j.ok()) << text;
  return j.ok() ? *j : Json();
}

TEST(HotkeyJsonTest, MembersInOrderWithNullsForAbsentNumbers) {
  // Comparing the dumped text, and not the objects, is what checks the order of the members. It
  // also fixes that 1.0 keeps its decimal and that absent numbers are written as null.
  EXPECT_EQ(dump_json(to_json(HotkeyBinding{"Alt+1", "limit_sell", 1.0, 0.05})),
            R"({"key":"Alt+1","action":"limit_sell","quantity":1.0,"price_offset":0.05})");
  EXPECT_EQ(dump_json(to_json(HotkeyBinding{"Shift+X", "close_position", std::nullopt, std::nullopt})),
            R"({"key":"Shift+X","action":"close_position","quantity":null,"price_offset":null})");
}

TEST(HotkeyJsonTest, DecodesWhatItEncodes) {
  for (const auto& binding : default_hotkeys()) {
    // The binding goes through text and back, so the way numbers are written is part of the test.
    // The defaults include bindings with and without numbers.
    auto back = decode_hotkey_binding(parsed(dump_json(to_json(binding))));
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back->key, binding.key);
    EXPECT_EQ(back->action, binding.action);
    EXPECT_EQ(back->quantity, binding.quantity);
    EXPECT_EQ(back->price_offset, binding.price_offset);
  }
}

TEST(HotkeyJsonTest, RejectsBadBindings) {
  // In order: a missing action, a null action, a quantity given as text, a repeated key, and a
  // list in place of an object. A repeated key is refused instead of letting one of the two values
  // win.
  for (const char* text : {
           R"({"action":"limit_buy"})",
           R"({"key":"F1","action":null})",
           R"({"key":"F1","action":"a","quantity":"1"})",
           R"({"key":"F1","key":"F2","action":"a"})",
           R"(["F1","a"])",
       }) {
    auto b = decode_hotkey_binding(parsed(text));
    EXPECT_FALSE(b.ok()) << text;
    // The error exists only on a failed result, so it is read under this condition; EXPECT lets
    // the remaining texts run.
    if (!b.ok()) EXPECT_EQ(b.error().kind(), ErrorKind::Json) << text;
  }
}

TEST(ConfigPayloadJsonTest, KeysInOrder) {
  // Theme and risk limits are not set, and they still appear in the text as nulls, so the page
  // finds the same keys each time.
  ConfigPayload p;
  p.broker_type = "ibkr";
  p.base_url = "u";
  p.username = "alice";
  p.password = "pw";
  p.gateway_address = "h:1";
  p.client_id = 9;
  p.account_id = "A";
  p.allow_live = true;
  EXPECT_EQ(dump_json(to_json(p)),
            R"({"broker_type":"ibkr","base_url":"u","username":"alice","password":"pw","gateway_address":"h:1",)"
            R"("client_id":9,"account_id":"A","allow_live":true,"theme":null)"
            R"(,"risk":{"max_order_shares":null,"max_order_notional":null,"price_band_percent":null,"max_daily_loss":null}})");
}

TEST(ConfigPayloadJsonTest, DecodesTheDialogsPayload) {
  // The texts keep their outer spaces, which matters for a password. A negative client_id is
  // valid, and the unknown key "extra" is skipped without an error.
  auto p = decode_config_payload(parsed(
      R"({"broker_type":"ibkr","base_url":" u ","username":"alice","password":" pw ","gateway_address":"h:1",)"
      R"("client_id":-3,"account_id":"A","allow_live":false,"theme":"ocean","extra":1})"));
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->broker_type, "ibkr");
  EXPECT_EQ(p->base_url, " u ");
  EXPECT_EQ(p->password, " pw ");
  EXPECT_EQ(p->gateway_address, "h:1");
  EXPECT_EQ(p->client_id, -3);
  EXPECT_EQ(p->theme, "ocean");
}

TEST(ConfigPayloadJsonTest, OptionalKeysMayBeMissingOrNull) {
  // Broker type and gateway address are missing here, while client_id and theme are null; both
  // forms lead to the default. The four texts that are given may be empty, but the cases further
  // down show that base_url has to be present.
  auto p = decode_config_payload(parsed(
      R"({"base_url":"","username":"","password":"","account_id":"","allow_live":true,"client_id":null,"theme":null})"));
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->broker_type, "dxtrade");
  EXPECT_EQ(p->gateway_address, "");
  EXPECT_FALSE(p->client_id);
  EXPECT_FALSE(p->theme);
  EXPECT_TRUE(p->allow_live);
}

TEST(ConfigPayloadJsonTest, RejectsMalformedPayloads) {
  // The required members other than base_url, all valid, so that most cases below add a single
  // fault to a payload that is otherwise good.
  const std::string rest = R"("username":"","password":"","account_id":"","allow_live":false)";
  struct Case {
    std::string text;
    // Text that the error must contain: the key at fault, or "object" when the payload is not one.
    const char* names;
  };
  // client_id has to fit a signed 32-bit integer: 3000000000 is above the largest value,
  // 2147483647, and -2147483649 is one below the smallest. A fraction or a quoted number is
  // refused too, not rounded or converted. A null base_url counts as a fault, unlike the optional
  // keys, and so does one that is given twice.
  const Case cases[] = {
      {"{" + rest + "}", "base_url"},
      {R"({"base_url":null,)" + rest + "}", "base_url"},
      {R"({"base_url":"","username":"","password":"","account_id":""})", "allow_live"},
      {R"({"base_url":"",)" + rest + R"(,"allow_live":"true"})", "allow_live"},
      {R"({"base_url":"",)" + rest + R"(,"client_id":3000000000})", "client_id"},
      {R"({"base_url":"",)" + rest + R"(,"client_id":-2147483649})", "client_id"},
      {R"({"base_url":"",)" + rest + R"(,"client_id":1.5})", "client_id"},
      {R"({"base_url":"",)" + rest + R"(,"client_id":"7"})", "client_id"},
      {R"({"base_url":1,)" + rest + "}", "base_url"},
      {R"({"base_url":"a","base_url":"b",)" + rest + "}", "base_url"},
      {R"({"base_url":"",)" + rest + R"(,"broker_type":5})", "broker_type"},
      {"[]", "object"},
  };
  for (const auto& c : cases) {
    auto p = decode_config_payload(parsed(c.text));
    // ASSERT stops here when a bad payload is accepted, because the lines below read an error that
    // would not exist.
    ASSERT_FALSE(p.ok()) << c.text;
    EXPECT_EQ(p.error().kind(), ErrorKind::Json);
    EXPECT_NE(p.error().text().find(c.names), std::string::npos) << c.text << " -> " << p.error().text();
  }
}

TEST(ConfigPayloadTest, WithoutConfigurationTheEmptyDefaults) {
  // The credentials are a separate argument, so the dialog can show a stored login even when there
  // is no configuration.
  const ConfigPayload p = make_config_payload(std::nullopt, Credentials{"alice", "pw"});
  EXPECT_EQ(dump_json(to_json(p)),
            R"({"broker_type":"dxtrade","base_url":"","username":"alice","password":"pw","gateway_address":"",)"
            R"("client_id":null,"account_id":"","allow_live":false,"theme":null)"
            R"(,"risk":{"max_order_shares":null,"max_order_notional":null,"price_band_percent":null,"max_daily_loss":null}})");
}

TEST(ConfigPayloadTest, FromAHeldConfiguration) {
  Config c;
  c.broker.broker_type = BrokerType::Ibkr;
  c.broker.base_url = "u";
  c.broker.gateway_address = "h:1";
  c.broker.client_id = 12;
  c.account.id = "DU1";
  c.account.allow_live = true;
  c.theme = "amber";
  // Empty credentials give empty texts, not nulls, while the client number and the theme come from
  // the configuration.
  EXPECT_EQ(dump_json(to_json(make_config_payload(c, Credentials{}))),
            R"({"broker_type":"ibkr","base_url":"u","username":"","password":"","gateway_address":"h:1",)"
            R"("client_id":12,"account_id":"DU1","allow_live":true,"theme":"amber")"
            R"(,"risk":{"max_order_shares":null,"max_order_notional":null,"price_band_percent":null,"max_daily_loss":null}})");
}

TEST(ConfigFromPayloadTest, BuildsFromTheDefaultsKeepingHotkeysAndTheme) {
  // The payload's shape is not the whole configuration, so the hotkeys and the theme are passed in
  // beside it. The result has to take "amber" from the argument and not "ignored" from the
  // payload.
  ConfigPayload p;
  p.broker_type = "ibkr";
  p.base_url = "https://u";
  p.username = "alice";
  p.password = "pw";
  p.gateway_address = "h:2";
  p.client_id = 4;
  p.account_id = "DU9";
  p.allow_live = true;
  p.theme = "ignored";
  const Config c = config_from_payload(p, {{"F1", "market_buy", 3.0, std::nullopt}}, std::string("amber"));
  EXPECT_EQ(c.broker.broker_type, BrokerType::Ibkr);
  EXPECT_EQ(c.broker.base_url, "https://u");
  EXPECT_EQ(c.broker.gateway_address, "h:2");
  EXPECT_EQ(c.broker.client_id, 4);
  // The login is dropped on purpose here: it belongs in the secret store, and a Config that
  // carried it could end up in the file.
  EXPECT_FALSE(c.broker.username);
  EXPECT_FALSE(c.broker.password);
  EXPECT_EQ(c.account.id, "DU9");
  EXPECT_TRUE(c.account.allow_live);
  // The payload has no members for these two settings, so they come from the defaults.
  EXPECT_EQ(c.tui.refresh_ms, 100u);
  EXPECT_FALSE(c.tui.debug_log);
  ASSERT_EQ(c.hotkeys.size(), 1u);
  EXPECT_EQ(c.hotkeys[0].key, "F1");
  EXPECT_EQ(c.theme, "amber");
}

TEST(ConfigFromPayloadTest, EmptyTextsBecomeAbsentAndOnlyExactIbkrPicksIb) {
  // The broker type is compared by exact case and there is no error for an unknown one: "IBKR" and
  // "other" both end as Dxtrade.
  for (const char* type : {"IBKR", "", "dxtrade", "other"}) {
    ConfigPayload p;
    p.broker_type = type;
    const Config c = config_from_payload(p, {}, std::nullopt);
    EXPECT_EQ(c.broker.broker_type, BrokerType::Dxtrade) << type;
    // An empty text from the dialog means "not set", so it becomes an absent value and not an
    // empty address or account.
    EXPECT_FALSE(c.broker.gateway_address);
    EXPECT_FALSE(c.account.id);
    EXPECT_TRUE(c.hotkeys.empty());
    EXPECT_FALSE(c.theme);
  }
}

TEST(RiskPayloadTest, CarriesTheLimitsAndAMissingMemberKeepsTheHeldOnes) {
  Config held;
  // Two limits are set and two are not, so the answer shows both a number and a null.
  held.risk.max_order_shares = 1000;
  held.risk.max_daily_loss = 750;
  Json out = to_json(make_config_payload(held, {}));
  EXPECT_EQ(out["risk"], Json::parse(R"({"max_order_shares":1000.0,"max_order_notional":null,)"
                                     R"("price_band_percent":null,"max_daily_loss":750.0})"));

  Json in = {{"base_url", "u"}, {"username", ""}, {"password", ""}, {"account_id", ""}, {"allow_live", false}};
  auto without = decode_config_payload(in);
  ASSERT_TRUE(without) << without.error().text();
  // Without a "risk" member the held limits come back whole, so a page that does not know of them
  // cannot clear them by saving.
  EXPECT_EQ(config_from_payload(*without, {}, std::nullopt, held.risk).risk, held.risk);

  // A "risk" member that is present replaces the held limits as a whole. The null clears the 1000
  // shares, and the daily loss of 750 goes too although it is not mentioned; only the price band
  // of 3 is left.
  in["risk"] = {{"max_order_shares", nullptr}, {"price_band_percent", 3}};
  auto with = decode_config_payload(in);
  ASSERT_TRUE(with) << with.error().text();
  RiskConfig expected;
  expected.price_band_percent = 3;
  EXPECT_EQ(config_from_payload(*with, {}, std::nullopt, held.risk).risk, expected);

  // A wrong limit refuses the whole payload instead of being dropped, since a save that went
  // through without it would leave the user with no limit.
  in["risk"] = {{"max_daily_loss", -5}};
  auto negative = decode_config_payload(in);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().text(), "invalid value for `risk.max_daily_loss`: expected a positive number");
  // The assignment replaces the earlier member, so the text value is the only fault in this last
  // payload.
  in["risk"] = {{"max_order_shares", "many"}};
  EXPECT_FALSE(decode_config_payload(in));
}

}  // namespace
}  // namespace orvane::gui
