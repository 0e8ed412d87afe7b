// DxTradeHandle: symbol search, instrument information, quote subscriptions.
#include "core/base/json_reader.h"
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/dxtrade/handle.h"
#include "core/dxtrade/http_outcome.h"
#include "core/dxtrade/urls.h"
#include "core/dxtrade/wire/messages.h"

namespace orvane::dxtrade {

namespace {

constexpr size_t kSubscribeResponseChars = 500;

// Gives a body that is not valid JSON and one with an unexpected shape the same Io error prefix,
// so callers need not tell the two apart.
Error read_json_error(const Error& parse_error) { return Error::io("Failed to read JSON: " + parse_error.text()); }

// Reads the text fields first and checks the reader once, so one r.failed() test covers the lot.
// The id is fetched raw and converted separately, which keeps its JSON type open; a null pointer
// leaves s.id empty and is not an error by itself.
Result<SymbolSuggest> decode_suggest(const Json& j) {
  JsonReader r(j, "DxTradeSuggest");
  SymbolSuggest s;
  const Json* id = r.raw("id");
  s.symbol = r.text("name");
  s.description = r.text("description");
  s.instrument_type = r.text("type");
  if (r.failed()) return r.error();
  if (id != nullptr) s.id = wire::value_to_string(*id);
  return s;
}

// An absent "suggests" means no matches: {} and {"suggests":[]} both give an empty vector. A value
// of another type is an error, and one item that fails to decode fails the whole answer, so
// callers do not get a partial list.
Result<std::vector<SymbolSuggest>> decode_suggest_response(const Json& j) {
  JsonReader r(j, "SuggestResponse");
  const Json* suggests = r.raw("suggests");
  if (r.failed()) return r.error();
  std::vector<SymbolSuggest> out;
  if (suggests == nullptr) return out;
  if (!suggests->is_array()) return Error::json("SuggestResponse: \"suggests\" expected an array");
  for (const auto& item : *suggests) {
    auto s = decode_suggest(item);
    if (!s.ok()) return s.error();
    out.push_back(std::move(s).value());
  }
  return out;
}

Json string_array(const std::vector<std::string>& items) {
  Json a = Json::array();
  for (const auto& s : items) a.push_back(s);
  return a;
}

}  // namespace

// Each stage returns early on failure. Transport and HTTP status errors pass through as they are,
// while parse and decode errors go through read_json_error, so the error text shows whether the
// exchange or its content failed.
Result<std::vector<SymbolSuggest>> DxTradeHandle::search_symbol(const std::string& query) {
  auto answer = successful(api_call("GET", base_url_ + "/api/suggest?text=" + encode_query_value(query), std::nullopt));
  if (!answer.ok()) return answer.error();
  auto json = parse_json(answer->body);
  if (!json.ok()) return read_json_error(json.error());
  auto suggests = decode_suggest_response(json.value());
  if (!suggests.ok()) return read_json_error(suggests.error());
  return suggests;
}

// Follows the same stages as search_symbol, with decode_instrument doing the conversion. Only the
// symbol varies in the query; the time zone offset and the dividend flag are fixed.
Result<Instrument> DxTradeHandle::get_instrument_info(const std::string& symbol) {
  std::string url = base_url_ + "/api/instruments/info?symbol=" + encode_query_value(symbol) +
                    "&timezoneOffset=-300&withExDividends=true";
  auto answer = successful(api_call("GET", url, std::nullopt));
  if (!answer.ok()) return answer.error();
  auto json = parse_json(answer->body);
  if (!json.ok()) return read_json_error(json.error());
  auto instrument = decode_instrument(json.value());
  if (!instrument.ok()) return read_json_error(instrument.error());
  return instrument;
}

Status DxTradeHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
  Json instruments_body = Json::object();
  instruments_body["instruments"] = string_array(symbols);
  std::string url = base_url_ + "/api/instruments/subscribeInstrumentSymbols";
  std::string body = dump_json(instruments_body);
  log::debug_line("[instruments] PUT " + url + " body=" + body);
  auto subscribed = api_call("PUT", url, body);
  if (subscribed.ok() && !subscribed->is_error_status()) {
    log::debug_line("[instruments] subscribe response: " + first_chars(subscribed->body, kSubscribeResponseChars));
  } else {
    log::debug_line("[instruments] subscribe failed: " + failure_description(subscribed));
  }

  put_marketdata(symbols, {});
  return {};
}

Status DxTradeHandle::unsubscribe_quotes(const std::vector<std::string>& symbols) {
  put_marketdata({}, symbols);
  return {};
}

void DxTradeHandle::put_marketdata(const std::vector<std::string>& add,
                                   const std::vector<std::string>& remove) const {
  Json body_json = Json::object();
  body_json["symbolsToAdd"] = string_array(add);
  body_json["symbolsToRemove"] = string_array(remove);
  const std::string url = base_url_ + "/api/marketdata";
  const std::string body = dump_json(body_json);
  log::debug_line("[quotes] PUT " + url + " body=" + body);
  auto marketdata = api_call("PUT", url, body);
  if (marketdata.ok() && !marketdata->is_error_status()) {
    log::debug_line("[quotes] marketdata subscribe response: " + first_chars(marketdata->body, kSubscribeResponseChars));
  } else {
    log::debug_line("[quotes] marketdata subscribe failed: " + failure_description(marketdata));
  }
}

}  // namespace orvane::dxtrade
