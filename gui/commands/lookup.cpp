// search_symbol and subscribe_quotes.
#include <set>

#include "core/base/ascii_case.h"
#include "core/base/debug_format.h"
#include "core/base/log.h"
#include "gui/commands/commands.h"
#include "gui/commands/symbol_info.h"

namespace orvane::gui::commands {

namespace {

// Exact symbol first, then the first symbol that starts with the query.
const Instrument* find_local(const std::vector<Instrument>& instruments, const std::string& query) {
  // Two passes, so that an exact match late in the list beats an earlier prefix match: for "A" in
  // a list of AAPL, A the answer is A. The query must already be upper case, as search_symbol
  // makes it. An empty query matches the first instrument that has a symbol, unless one has an
  // empty symbol.
  for (const Instrument& instrument : instruments) {
    if (instrument.symbol == query) return &instrument;
  }
  for (const Instrument& instrument : instruments) {
    if (instrument.symbol && ascii_upper(*instrument.symbol).starts_with(query)) return &instrument;
  }
  return nullptr;
}

std::optional<SymbolInfo> search_locally(ShellState& gui, const std::string& query) {
  auto state = gui.state.lock();
  if (!state->has_value()) return std::nullopt;
  const std::vector<Instrument>& instruments = (*state)->instruments();
  log::debug_line("[search] looking for '" + query + "' in " + std::to_string(instruments.size()) + " local instruments");
  if (const Instrument* found = find_local(instruments, query)) {
    // Tested first so that the additional fields are not formatted when debug logging is off.
    if (log::debug_enabled()) {
      log::debug_line("[search] found locally: " + found->symbol.value_or("") +
                 " additionalFields=" + debug_text(found->additional_fields));
    }
    // `found` points into the instrument list, so the result is built while the state lock is
    // still held.
    return symbol_info_of(*found);
  }
  log::debug_line("[search] not found locally, falling back to REST");
  return std::nullopt;
}

// The list must not be empty, since front() has no answer for that; search_symbol calls this only
// after ruling it out. The returned reference points into `suggestions` and lasts no longer than
// it.
const SymbolSuggest& best_suggestion(const std::vector<SymbolSuggest>& suggestions, const std::string& query) {
  for (const SymbolSuggest& s : suggestions) {
    if (s.symbol == query) return s;
  }
  return suggestions.front();
}

}  // namespace

Task<CommandOutcome> search_symbol(ShellContext ctx, std::string query) {
  std::string q = ascii_upper(query);
  // Comes before the broker check, so a symbol in the held instruments is answered even with no
  // broker connected.
  if (std::optional<SymbolInfo> local = search_locally(*ctx.gui, q)) co_return CommandOutcome::value(to_json(*local));

  // Both jobs capture this shared pointer, which keeps the handle alive across the co_awaits even
  // if the shell's `broker` is replaced or cleared meanwhile.
  std::shared_ptr<BrokerHandle> handle = ctx.gui->broker.get();
  if (!handle) co_return CommandOutcome::fail(kNotConnected);

  auto suggest_job = ctx.rt.blocking([handle, q] { return handle->search_symbol(q); });
  auto suggested = co_await suggest_job;
  if (!suggested) co_return join_failure(suggested.error().text());
  // A failed or empty suggestion list is only logged, and control falls through to the instrument
  // lookup below. A job that could not be joined has already ended the search with an error.
  if (Result<std::vector<SymbolSuggest>>& list = suggested.value(); !list) {
    log::debug_line("[search] /api/suggest failed: " + list.error().message() + ", trying /api/instruments/info");
  } else if (list.value().empty()) {
    log::debug_line("[search] /api/suggest returned empty for '" + q + "'");
  } else {
    const SymbolSuggest& best = best_suggestion(list.value(), q);
    log::debug_line("[search] /api/suggest found: " + best.symbol.value_or(""));
    co_return CommandOutcome::value(to_json(symbol_info_of(best)));
  }

  auto info_job = ctx.rt.blocking([handle, q] { return handle->get_instrument_info(q); });
  auto info = co_await info_job;
  if (!info) co_return join_failure(info.error().text());
  Result<Instrument>& instrument = info.value();
  if (!instrument) {
    // A failed search is no error for the page: it simply finds nothing.
    log::debug_line("[search] REST get_instrument_info failed: " + instrument.error().message());
    co_return CommandOutcome::nothing();
  }
  if (log::debug_enabled()) {
    log::debug_line("[search] REST instruments/info found: " + instrument.value().symbol.value_or("") +
               " additionalFields=" + debug_text(instrument.value().additional_fields));
  }
  co_return CommandOutcome::value(to_json(symbol_info_of(instrument.value())));
}

// The symbols are the order bar's; the quote lines decide what the broker
// is asked for, without waiting for it.
Task<CommandOutcome> subscribe_quotes(ShellContext ctx, std::vector<std::string> symbols) {
  if (!ctx.gui->broker.get()) co_return CommandOutcome::fail(kNotConnected);
  // The set drops duplicates and the loop drops empty texts: "MSFT", "", "MSFT" becomes one
  // symbol. Case is left as received. An empty set is still passed on, not treated as an error.
  std::set<std::string> wanted;
  for (const std::string& symbol : symbols) {
    if (!symbol.empty()) wanted.insert(symbol);
  }
  ctx.quotes->show_in_order_bar(ctx.rt, wanted, ctx.env->clock());
  co_return CommandOutcome::nothing();
}

}  // namespace orvane::gui::commands
