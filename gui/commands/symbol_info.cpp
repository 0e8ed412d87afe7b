/*
 * Builds a symbol search answer from an instrument or a suggestion and turns it into JSON. Only an
 * instrument can carry a borrow status; a suggestion leaves it empty, and to_json then omits the
 * key.
 */
#include "gui/commands/symbol_info.h"

namespace orvane::gui::commands {

Json to_json(const SymbolInfo& info) {
  Json j = Json::object();
  j["symbol"] = info.symbol;
  j["description"] = info.description;
  if (info.borrow_status) j["borrow_status"] = *info.borrow_status;
  return j;
}

std::optional<std::string> borrow_status_from(const std::optional<std::map<std::string, std::string>>& fields) {
  if (!fields) return std::nullopt;
  std::optional<std::string> status;
  for (const auto& [key, value] : *fields) {
    if (key.find("EASY_TO_BORROW") == std::string::npos) continue;
    if (value == "true") return "ETB";
    // Provisional: a later entry may still be "true" and end the loop with "ETB", so the order of
    // the keys does not matter.
    status = "HTB";
  }
  return status;
}

SymbolInfo symbol_info_of(const Instrument& instrument) {
  return {instrument.symbol.value_or(""), instrument.description.value_or(""),
          borrow_status_from(instrument.additional_fields)};
}

SymbolInfo symbol_info_of(const SymbolSuggest& suggest) {
  return {suggest.symbol.value_or(""), suggest.description.value_or(""), std::nullopt};
}

}  // namespace orvane::gui::commands
