// SymbolInfo, the answer of search_symbol, and the borrow status read from
// an instrument's additional fields.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/types.h"

namespace orvane::gui::commands {

struct SymbolInfo {
  std::string symbol;
  std::string description;
  std::optional<std::string> borrow_status;  // "ETB" or "HTB"
};

// {"symbol", "description", "borrow_status"}; borrow_status left out when
// absent.
Json to_json(const SymbolInfo& info);

// The one borrow rule, which the page shows as the order bar's badge: of
// the entries whose key contains "EASY_TO_BORROW" (one per locate
// provider), "ETB" when any value is exactly "true", else "HTB". Nothing
// without such an entry.
std::optional<std::string> borrow_status_from(const std::optional<std::map<std::string, std::string>>& fields);

SymbolInfo symbol_info_of(const Instrument& instrument);
SymbolInfo symbol_info_of(const SymbolSuggest& suggest);

}  // namespace orvane::gui::commands
