/*
 * Turns configuration text into a Config and a Config back into text. Parsing lets toml++ build a
 * tree, reads each known table through a TableReader that notes the keys it was asked for, and
 * hands the rest to Leftovers, which makes the UnknownSettings. Rendering writes the known
 * settings by hand through TomlWriter and parses the kept leftovers again to weave them in under
 * the tables they came from. Both directions stop at the first failure and return it as an Error.
 * Reading and writing depend on order: leftovers are collected only after the known keys were
 * asked for, and top-level values are written before the first header.
 */
#include "core/config/config_toml.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "core/base/utf8.h"

namespace orvane {

namespace {

// ---- decoding TOML ---------------------------------------------------------------

// Failures carry only the detail; load() wraps it into "Failed to parse".
Error parse_failure(std::string detail) { return Error::configuration(std::move(detail)); }

const char* kind_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
  }
}

// With `where` "broker" and key "base_url" this gives `broker.base_url` in backticks; with an
// empty `where`, as for a top-level key, just `theme`.
std::string qualified(std::string_view where, std::string_view key) {
  return where.empty() ? "`" + std::string(key) + "`" : "`" + std::string(where) + "." + std::string(key) + "`";
}

Error wrong_type(std::string_view where, std::string_view key, const char* expected, const toml::node& found) {
  return parse_failure("invalid type for " + qualified(where, key) + ": expected " + expected + ", found " +
                       kind_name(found));
}

Error missing(std::string_view where, std::string_view key) {
  std::string text = "missing field `" + std::string(key) + "`";
  if (!where.empty()) text += " in `" + std::string(where) + "`";
  return parse_failure(std::move(text));
}

// toml++'s own layout, unindented: how the parts this program does not
// read are kept and written back.
constexpr auto kTomlLayout = toml::toml_formatter::default_flags & ~toml::format_flags::indentation;

// A non-empty result ends in a newline, because TomlWriter appends it as it is and the next key or
// header has to start on its own line.
std::string format_toml(const toml::table& table) {
  std::ostringstream out;
  out << toml::toml_formatter{table, kTomlLayout};
  std::string text = out.str();
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

// One table's keys, read by name. The reader remembers which keys were asked
// for, so that the others (keys this program does not know) can be kept.
class TableReader {
 public:
  // Keeps a reference to the table, not a copy, so the parsed tree must outlive the reader.
  TableReader(const toml::table& table, std::string where) : table_(table), where_(std::move(where)) {}

  const std::string& where() const { return where_; }
  // The typed readers below all go through here, so asking is what marks a key as known. A new
  // setting that is not read through its reader ends up reported as unknown. Asking for an absent
  // key does no harm, since only keys present in the table are compared later.
  const toml::node* find(std::string_view key) {
    asked_.emplace_back(key);
    return table_.get(key);
  }

  // Calls `f(key, node)` for each key never asked for, in key order.
  template <typename F>
  void for_each_unasked(F f) const {
    for (auto&& [key, node] : table_) {
      bool asked = false;
      for (const std::string& k : asked_) asked = asked || k == key.str();
      if (!asked) f(key.str(), node);
    }
  }

  // Keeps three outcomes apart: an absent key is an empty optional, a string (even an empty one)
  // is a value, and another type is an error.
  Result<std::optional<std::string>> opt_string(std::string_view key) {
    const toml::node* n = find(key);
    if (!n) return std::optional<std::string>{};
    if (const auto* s = n->as_string()) return std::optional<std::string>{s->get()};
    return wrong_type(where_, key, "a string", *n);
  }

  // The first test is for a failed read, the second for an absent key. An empty string counts as
  // present and passes.
  Result<std::string> string(std::string_view key) {
    auto v = opt_string(key);
    if (!v) return v.error();
    if (!*v) return missing(where_, key);
    return std::move(**v);
  }

  // The fallback stands in for an absent key only; a value of another type is an error and does
  // not quietly become the default.
  Result<bool> boolean(std::string_view key, bool fallback) {
    const toml::node* n = find(key);
    if (!n) return fallback;
    if (const auto* b = n->as_boolean()) return b->get();
    return wrong_type(where_, key, "a boolean", *n);
  }

  // Floats, or integers taken as floats.
  Result<std::optional<double>> opt_number(std::string_view key) {
    // Accepting integers lets a file say 100 where 100.0 is meant. TOML floats include inf and
    // nan, and these pass here, so a caller that needs a range or a finite value checks it itself.
    const toml::node* n = find(key);
    if (!n) return std::optional<double>{};
    if (const auto* f = n->as_floating_point()) return std::optional<double>{f->get()};
    if (const auto* i = n->as_integer()) return std::optional<double>{static_cast<double>(i->get())};
    return wrong_type(where_, key, "a number", *n);
  }

  // Both bounds are inclusive, and `expected` completes both messages: with bounds 1 and 10000, a
  // 0 is reported as "0 is not an integer from 1 to 10000". A float such as 5.0 is a type error,
  // not a conversion.
  Result<std::optional<int64_t>> opt_integer(std::string_view key, int64_t min, int64_t max, const char* expected) {
    const toml::node* n = find(key);
    if (!n) return std::optional<int64_t>{};
    const auto* i = n->as_integer();
    if (!i) return wrong_type(where_, key, expected, *n);
    if (i->get() < min || i->get() > max) {
      return parse_failure("invalid value for " + qualified(where_, key) + ": " + std::to_string(i->get()) +
                           " is not " + expected);
    }
    return std::optional<int64_t>{i->get()};
  }

  // A sub-table; nullptr when the key is absent.
  Result<const toml::table*> opt_table(std::string_view key) {
    // The pointer handed back leads into the parsed tree and is valid only as long as that tree.
    const toml::node* n = find(key);
    if (!n) return static_cast<const toml::table*>(nullptr);
    if (const auto* t = n->as_table()) return t;
    return wrong_type(where_, key, "a table", *n);
  }

 private:
  const toml::table& table_;
  std::string where_;
  std::vector<std::string> asked_;
};

// What the decoders did not read, gathered as UnknownSettings: one table
// holding each part at its own path, and a warning per part in file order.
class Leftovers {
 public:
  // The keys `reader` was not asked for; `table_key` names the known table
  // the reader read ("broker"), empty for the top level.
  void keep_unasked(const TableReader& reader, std::string_view table_key) {
    // Call this after the decoder has asked for its keys; one not yet asked for would be kept and
    // warned about as unknown.
    reader.for_each_unasked([&](std::string_view key, const toml::node& node) {
      const std::string shown = table_key.empty() ? std::string(key) : std::string(table_key) + "." + std::string(key);
      warn(node, "Unknown setting " + shown + ": ignored");
      if (table_key.empty()) {
        rest_.insert(key, node);
      } else {
        // The first unknown key of a known table creates that table in `rest_`; later ones find it
        // there, since emplace leaves an existing entry alone. An unknown `alerts` in [broker] is
        // thus stored as broker.alerts. The entry is sure to be a table: known names are asked for
        // at the top level, so the branch above cannot store something else under them.
        rest_.emplace<toml::table>(table_key).first->second.as_table()->insert(key, node);
      }
    });
  }

  // The file's [[hotkeys]] list as UnknownSettings describes it.
  void keep_hotkeys(toml::array entries) { rest_.insert("hotkeys", std::move(entries)); }

  // The position is copied out of the node here, because the warnings are put in file order only
  // in take().
  void warn(const toml::node& at, std::string text) {
    const toml::source_position& pos = at.source().begin;
    warnings_.push_back({pos.line, pos.column, std::move(text)});
  }

  // Call once, last: the warning texts are moved out.
  UnknownSettings take() {
    UnknownSettings unknown;
    if (!rest_.empty()) unknown.toml = format_toml(rest_);
    std::stable_sort(warnings_.begin(), warnings_.end(), [](const Warning& a, const Warning& b) {
      return std::tie(a.line, a.column) < std::tie(b.line, b.column);
    });
    for (Warning& w : warnings_) unknown.warnings.push_back(std::move(w.text));
    return unknown;
  }

 private:
  struct Warning {
    toml::source_index line;
    toml::source_index column;
    std::string text;
  };
  toml::table rest_;
  std::vector<Warning> warnings_;
};

// An absent key means Dxtrade, just as the record's default does. The match is exact, so "IBKR" is
// an error.
Result<BrokerType> decode_broker_type(TableReader& r) {
  auto text = r.opt_string("broker_type");
  if (!text) return text.error();
  if (!*text || **text == "dxtrade") return BrokerType::Dxtrade;
  if (**text == "ibkr") return BrokerType::Ibkr;
  return parse_failure("unknown variant `" + **text + "` for `broker.broker_type`, expected `dxtrade` or `ibkr`");
}

Result<BrokerConfig> decode_broker(TableReader& r) {
  BrokerConfig b;
  auto type = decode_broker_type(r);
  if (!type) return type.error();
  b.broker_type = *type;
  auto base_url = r.string("base_url");
  if (!base_url) return base_url.error();
  b.base_url = std::move(*base_url);
  auto gateway = r.opt_string("gateway_address");
  if (!gateway) return gateway.error();
  b.gateway_address = std::move(*gateway);
  // The bounds are those of int32_t, which is what makes the narrowing cast below lossless.
  auto client_id = r.opt_integer("client_id", std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int32_t>::max(), "a signed 32-bit integer");
  if (!client_id) return client_id.error();
  if (*client_id) b.client_id = static_cast<int32_t>(**client_id);
  auto lines = r.opt_integer("max_quote_lines", 1, kMaxQuoteLinesLimit, "an integer from 1 to 10000");
  if (!lines) return lines.error();
  if (*lines) b.max_quote_lines = static_cast<int32_t>(**lines);
  // These two must be asked for although they are never rendered. Otherwise keep_unasked would
  // take them for unknown settings, store the password in UnknownSettings::toml and have the next
  // rewrite put it back in the file.
  auto username = r.opt_string("username");
  if (!username) return username.error();
  b.username = std::move(*username);
  auto password = r.opt_string("password");
  if (!password) return password.error();
  b.password = std::move(*password);
  return b;
}

Result<AccountConfig> decode_account(TableReader& r) {
  AccountConfig a;
  auto id = r.opt_string("id");
  if (!id) return id.error();
  a.id = std::move(*id);
  auto allow_live = r.boolean("allow_live", false);
  if (!allow_live) return allow_live.error();
  a.allow_live = *allow_live;
  return a;
}

Result<TuiConfig> decode_tui(TableReader& r) {
  TuiConfig t;
  // TOML integers are signed 64-bit, so the upper bound is int64_t's and the cast to uint64_t
  // cannot change a value. render_tui refuses anything larger for the same reason.
  auto refresh = r.opt_integer("refresh_ms", 0, std::numeric_limits<int64_t>::max(), "an unsigned integer");
  if (!refresh) return refresh.error();
  if (*refresh) t.refresh_ms = static_cast<uint64_t>(**refresh);
  auto debug_log = r.opt_string("debug_log");
  if (!debug_log) return debug_log.error();
  t.debug_log = std::move(*debug_log);
  auto chart = r.boolean("chart", false);
  if (!chart) return chart.error();
  t.chart = *chart;
  auto arm = r.boolean("arm_on_connect", true);
  if (!arm) return arm.error();
  t.arm_on_connect = *arm;
  auto unfocus = r.opt_number("disarm_after_unfocus_s");
  if (!unfocus) return unfocus.error();
  // The finite test is there for inf, which is greater than zero; nan would already fail the
  // comparison.
  if (*unfocus && !(std::isfinite(**unfocus) && **unfocus > 0)) {
    return parse_failure("invalid value for " + qualified("tui", "disarm_after_unfocus_s") +
                         ": expected a positive number of seconds");
  }
  t.disarm_after_unfocus_s = *unfocus;
  return t;
}

Result<RiskConfig> decode_risk(TableReader& r) {
  RiskConfig risk;
  // One loop over kRiskLimits covers the four limits through their member pointers, and
  // render_risk walks the same table, so both directions agree on names and order.
  for (auto [name, field] : kRiskLimits) {
    auto v = r.opt_number(name);
    if (!v) return v.error();
    if (*v && !valid_risk_limit(**v)) {
      return parse_failure("invalid value for " + qualified("risk", name) + ": expected a positive number");
    }
    risk.*field = *v;
  }
  return risk;
}

// Requires `action` to be a string but not a known one; decode_hotkeys decides that afterwards. A
// binding with an unknown action must therefore still have a `key` and valid numbers, or the whole
// parse fails.
Result<HotkeyBinding> decode_hotkey(TableReader& r) {
  HotkeyBinding h;
  auto key = r.string("key");
  if (!key) return key.error();
  h.key = std::move(*key);
  auto action = r.string("action");
  if (!action) return action.error();
  h.action = std::move(*action);
  auto quantity = r.opt_number("quantity");
  if (!quantity) return quantity.error();
  h.quantity = *quantity;
  auto offset = r.opt_number("price_offset");
  if (!offset) return offset.error();
  h.price_offset = *offset;
  for (auto [name, field] : {std::pair{"stop_offset", &HotkeyBinding::stop_offset},
                             std::pair{"target_offset", &HotkeyBinding::target_offset}}) {
    auto exit = r.opt_number(name);
    if (!exit) return exit.error();
    if (*exit && !valid_exit_offset(**exit)) {
      return parse_failure("invalid value for " + qualified(r.where(), name) + ": expected a positive number");
    }
    h.*field = *exit;
  }
  return h;
}

// The bindings with a known action. A binding with another action is kept
// whole among the leftovers, and the unknown keys of the others each in an
// entry of their own, in file order; the list is kept only when one of
// those holds anything.
Result<std::vector<HotkeyBinding>> decode_hotkeys(const toml::node& node, Leftovers& rest) {
  // An empty array gives an empty list, which differs from an absent key: there decode_config
  // leaves the default bindings in place.
  const auto* array = node.as_array();
  if (!array) return wrong_type("", "hotkeys", "an array of tables", node);
  std::vector<HotkeyBinding> list;
  list.reserve(array->size());
  // Runs parallel to the file's list. For a known binding A, an unknown-action binding B and a
  // known C with an extra key `note`, `kept` becomes [{}, B whole, {note}] while `list` is [A, C].
  // render_hotkeys replays the two together.
  toml::array kept;
  bool keep = false;
  for (size_t i = 0; i < array->size(); ++i) {
    const auto* table = (*array)[i].as_table();
    if (!table) return wrong_type("", "hotkeys[" + std::to_string(i) + "]", "a table", (*array)[i]);
    TableReader r(*table, "hotkeys[" + std::to_string(i) + "]");
    auto binding = decode_hotkey(r);
    if (!binding) return binding.error();
    if (!known_hotkey_action(binding->action)) {
      keep = true;
      rest.warn(*table, "Unknown hotkey action " + binding->action + ": ignored");
      // The tree is const, so the change of style is made on a copy.
      toml::table whole = *table;
      whole.is_inline(false);  // written back as a [[hotkeys]] entry
      kept.push_back(std::move(whole));
      continue;
    }
    // Can never hold an `action` key, since decode_hotkey asked for it. render_hotkeys relies on
    // this to tell such an entry from an unbound binding.
    toml::table extras;
    r.for_each_unasked([&](std::string_view key, const toml::node& value) {
      rest.warn(value, "Unknown setting " + r.where() + "." + std::string(key) + ": ignored");
      extras.insert(key, value);
    });
    keep = keep || !extras.empty();
    // Added even when empty, as the place marker of this binding; without it the extra keys of
    // later bindings would be matched to the wrong ones.
    kept.push_back(std::move(extras));
    list.push_back(std::move(*binding));
  }
  if (keep) rest.keep_hotkeys(std::move(kept));
  return list;
}

// A known table; absent gives the record's defaults. Its unknown keys go to
// the leftovers.
template <typename T, typename Decode>
Result<T> decode_table(const toml::table* table, std::string_view key, Leftovers& rest, Decode decode) {
  if (!table) return T{};
  TableReader r(*table, std::string(key));
  Result<T> value = decode(r);
  // Runs after `decode`, when the reader knows which keys were asked for, and is skipped on
  // failure because the leftovers are then discarded with the rest.
  if (value) rest.keep_unasked(r, key);
  return value;
}

Result<Config> decode_config(const toml::table& root_table) {
  TableReader root(root_table, "");
  Leftovers rest;
  Config c;
  auto broker_table = root.opt_table("broker");
  if (!broker_table) return broker_table.error();
  // [broker] is the one table that must be present; the others fall back to their defaults.
  if (!*broker_table) return missing("", "broker");
  auto broker = decode_table<BrokerConfig>(*broker_table, "broker", rest, decode_broker);
  if (!broker) return broker.error();
  c.broker = std::move(*broker);
  auto account_table = root.opt_table("account");
  if (!account_table) return account_table.error();
  auto account = decode_table<AccountConfig>(*account_table, "account", rest, decode_account);
  if (!account) return account.error();
  c.account = std::move(*account);
  auto tui_table = root.opt_table("tui");
  if (!tui_table) return tui_table.error();
  auto tui = decode_table<TuiConfig>(*tui_table, "tui", rest, decode_tui);
  if (!tui) return tui.error();
  c.tui = std::move(*tui);
  auto risk_table = root.opt_table("risk");
  if (!risk_table) return risk_table.error();
  auto risk = decode_table<RiskConfig>(*risk_table, "risk", rest, decode_risk);
  if (!risk) return risk.error();
  c.risk = *risk;
  // Absent leaves `c.hotkeys` at default_hotkeys(), set by the record's initializer. The lookup
  // also marks the key as known, so keep_unasked does not store it a second time.
  if (const toml::node* hotkeys = root.find("hotkeys")) {
    auto list = decode_hotkeys(*hotkeys, rest);
    if (!list) return list.error();
    c.hotkeys = std::move(*list);
  }
  auto theme = root.opt_string("theme");
  if (!theme) return theme.error();
  c.theme = std::move(*theme);
  // Has to follow the last read from `root`; moved above the `theme` read, it would report `theme`
  // as unknown.
  rest.keep_unasked(root, "");
  c.unknown = rest.take();
  return c;
}

// ---- rendering TOML ------------------------------------------------------------

void append_hex_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// A TOML basic string. The text must already be valid UTF-8.
std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char ch : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the `<
    // 0x20` test and be escaped. As it is, the bytes of multi-byte UTF-8 characters are copied
    // unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          append_hex_escape(out, c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Shortest text that reads back as the same double, always in float form:
// 1 is written "1.0" so that a reader sees a float, not an integer.
std::string format_float(double v) {
  // The shortest form of a double needs far fewer than 64 characters, so the conversion cannot run
  // out of room and its error code is not consulted.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string text(buf, res.ptr);
  // 100 becomes "100.0", while 0.5 and 1e+22 already read as floats and stay as they are.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // 'n': inf, nan
  return text;
}

// Collects the text strictly in call order and does not track the current table. A key belongs to
// whichever header came last, so callers must write top-level keys before the first header and a
// table's own keys before its sub-tables.
class TomlWriter {
 public:
  // The check comes first because quote() expects valid UTF-8 and a TOML document must be UTF-8.
  // On failure nothing is written for this key.
  Status string(std::string_view key, std::string_view value, std::string_view where) {
    if (!is_valid_utf8(value)) {
      return Error::configuration("the value of " + qualified(where, key) + " is not valid UTF-8");
    }
    line(key, quote(value));
    return {};
  }
  Status opt_string(std::string_view key, const std::optional<std::string>& value, std::string_view where) {
    return value ? string(key, *value, where) : Status{};
  }
  // `value` must already be TOML text: strings go through quote() first, numbers and booleans are
  // passed as spelled.
  void raw(std::string_view key, const std::string& value) { line(key, value); }
  // `key = value` lines of the current table, as format_toml wrote them.
  void lines(std::string_view text) { out_.append(text); }
  // Whole sections ("[broker.alerts]", "[[hotkeys]]"), as format_toml wrote them.
  void sections(std::string_view text) {
    // Empty text must not leave a stray blank line; otherwise one blank line separates the section
    // from what precedes it.
    if (text.empty()) return;
    if (!out_.empty()) out_ += '\n';
    out_.append(text);
  }
  void opt_float(std::string_view key, const std::optional<double>& value) {
    if (value) line(key, format_float(*value));
  }
  void header(std::string_view text) {
    if (!out_.empty()) out_ += '\n';
    out_.append(text).append("\n");
  }
  std::string take() { return std::move(out_); }

 private:
  // The key is written bare, so it must be one that TOML allows without quotes. Unknown keys from
  // the file come through lines() and sections() instead, where toml++ has done any quoting.
  void line(std::string_view key, const std::string& value) { out_.append(key).append(" = ").append(value) += '\n'; }
  std::string out_;
};

// The header and `base_url` are written even for an otherwise empty record, because decode_config
// insists on both.
Status render_broker(TomlWriter& w, const BrokerConfig& b) {
  w.header("[broker]");
  w.raw("broker_type", quote(to_string(b.broker_type)));
  if (auto s = w.string("base_url", b.base_url, "broker"); !s) return s;
  if (auto s = w.opt_string("gateway_address", b.gateway_address, "broker"); !s) return s;
  if (b.client_id) w.raw("client_id", std::to_string(*b.client_id));
  if (b.max_quote_lines) w.raw("max_quote_lines", std::to_string(*b.max_quote_lines));
  return {};
}

Status render_account(TomlWriter& w, const AccountConfig& a) {
  w.header("[account]");
  if (auto s = w.opt_string("id", a.id, "account"); !s) return s;
  w.raw("allow_live", a.allow_live ? "true" : "false");
  return {};
}

Status render_tui(TomlWriter& w, const TuiConfig& t) {
  w.header("[tui]");
  if (t.refresh_ms > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return Error::configuration("`tui.refresh_ms` " + std::to_string(t.refresh_ms) +
                                " does not fit a TOML integer");
  }
  w.raw("refresh_ms", std::to_string(t.refresh_ms));
  if (auto s = w.opt_string("debug_log", t.debug_log, "tui"); !s) return s;
  // Only values that differ from the defaults in decode_tui are written, so leaving one out reads
  // back the same. Changing a default there means changing its test here.
  if (t.chart) w.raw("chart", "true");
  if (!t.arm_on_connect) w.raw("arm_on_connect", "false");
  w.opt_float("disarm_after_unfocus_s", t.disarm_after_unfocus_s);
  return {};
}

// A file without limits (or unknown keys there) stays without a [risk] table.
void render_risk(TomlWriter& w, const RiskConfig& risk, bool has_unknown) {
  // With unknown keys alone the header is still needed: write_unknown_in adds those keys right
  // after, and without it they would land in [tui].
  if (!risk.any() && !has_unknown) return;
  w.header("[risk]");
  // A limit added to kRiskLimits must also be added to RiskConfig::any(), or a file with that
  // limit alone would be written without its [risk] table.
  for (auto [name, field] : kRiskLimits) w.opt_float(name, risk.*field);
}

// `index` is the place in Config::hotkeys and serves only the error text; unbound entries are not
// counted, so it can differ from the place in the file.
Status render_hotkey(TomlWriter& w, const HotkeyBinding& h, size_t index) {
  const std::string where = "hotkeys[" + std::to_string(index) + "]";
  w.header("[[hotkeys]]");
  if (auto s = w.string("key", h.key, where); !s) return s;
  if (auto s = w.string("action", h.action, where); !s) return s;
  w.opt_float("quantity", h.quantity);
  w.opt_float("price_offset", h.price_offset);
  w.opt_float("stop_offset", h.stop_offset);
  w.opt_float("target_offset", h.target_offset);
  return {};
}

// ---- writing back what is not understood ------------------------------------------

// The top-level keys that hold known tables in UnknownSettings::toml.
constexpr std::string_view kKnownTables[] = {"broker", "account", "tui", "risk", "hotkeys"};

// Whether toml++ writes `node` under a header of its own ("[a]", "[[a]]")
// rather than as `key = value`; the test toml_formatter itself makes.
bool is_section(const toml::node& node) {
  // An `alerts = { on = true }` is a value line, an [alerts] table a section. An empty array is no
  // array of tables, so the access to element 0 is reached only when there is one.
  if (const auto* table = node.as_table()) return !table->is_inline();
  const auto* array = node.as_array();
  return array && array->is_array_of_tables() && !(*array)[0].as_table()->is_inline();
}

// Writes `table`'s children into the section just written: its values as
// lines, its sub-tables as sections under `path` (for a [[hotkeys]] entry,
// "[hotkeys.x]" belongs to the last entry).
void write_unknown(TomlWriter& w, const toml::table& table, std::string_view path) {
  // Split in two because plain keys have to come first: once a sub-table's header is written, a
  // following line would belong to that sub-table.
  toml::table values;
  toml::table sections;
  for (auto&& [key, node] : table) (is_section(node) ? sections : values).insert(key, node);
  if (!values.empty()) w.lines(format_toml(values));
  if (sections.empty()) return;
  // Wrapping the sub-tables under `path` makes toml++ print their full names, such as
  // [broker.alerts]. The wrapper holds no plain values, so toml++ leaves out a header for `path`
  // itself, which would define the table a second time.
  toml::table wrapper;
  wrapper.insert(path, std::move(sections));
  w.sections(format_toml(wrapper));
}

// Writes nothing when the file had no unknown keys in that table. Must directly follow the
// rendering of the same table, since the plain keys go under the last header.
void write_unknown_in(TomlWriter& w, const toml::table& rest, std::string_view path) {
  if (const auto* table = rest[path].as_table()) write_unknown(w, *table, path);
}

// The file's [[hotkeys]] list: each binding followed by its unknown keys,
// and the unbound entries where the file had them.
Status render_hotkeys(TomlWriter& w, const std::vector<HotkeyBinding>& bindings, const toml::array* kept) {
  // `next` counts bindings, not entries of `kept`. With kept [{}, B, {note}] and bindings [A, C],
  // the loop writes A, then B without advancing, then C followed by `note`.
  size_t next = 0;
  if (kept) {
    for (const toml::node& node : *kept) {
      const auto* entry = node.as_table();
      if (!entry) continue;
      if (entry->contains("action")) {
        // An array of one table makes toml++ write the entry under its own [[hotkeys]] header,
        // with its sub-tables after it.
        toml::array one;
        one.push_back(*entry);
        toml::table wrapper;
        wrapper.insert("hotkeys", std::move(one));
        w.sections(format_toml(wrapper));
      } else if (next < bindings.size()) {
        if (auto s = render_hotkey(w, bindings[next], next); !s) return s;
        write_unknown(w, *entry, "hotkeys");
        ++next;
      }
    }
  }
  // Writes the bindings beyond the kept entries, such as ones added since the load, or the whole
  // list when nothing was kept.
  for (; next < bindings.size(); ++next) {
    if (auto s = render_hotkey(w, bindings[next], next); !s) return s;
  }
  return {};
}

bool has_unbound_hotkeys(const toml::array* kept) {
  if (!kept) return false;
  for (const toml::node& node : *kept) {
    if (const auto* entry = node.as_table(); entry && entry->contains("action")) return true;
  }
  return false;
}

}  // namespace

Result<Config> parse_config_toml(std::string_view text) {
  try {
    // The tree lives only for this call. Config takes copies of the values and the leftovers as
    // text, so nothing returned points into it.
    const toml::table root = toml::parse(text);
    return decode_config(root);
  } catch (const toml::parse_error& e) {
    const auto& pos = e.source().begin;
    return parse_failure(std::string(e.description()) + " at line " + std::to_string(pos.line) + ", column " +
                         std::to_string(pos.column));
  } catch (const std::exception& e) {
    return parse_failure(e.what());
  }
}

Result<std::string> render_config_toml(const Config& c) {
  // Stays empty when nothing was kept, and the lookups below then find nothing.
  toml::table rest;
  if (!c.unknown.empty()) {
    try {
      rest = toml::parse(c.unknown.toml);
    } catch (const toml::parse_error& e) {
      return Error::configuration("the settings kept from the file do not read back: " + std::string(e.description()));
    }
  }
  // Points into `rest`, which therefore must not change from here on; the known names are erased
  // from the copy `top` instead.
  const toml::array* kept_hotkeys = rest["hotkeys"].as_array();
  toml::table top = rest;
  for (std::string_view known : kKnownTables) top.erase(known);

  // From here the order of the output is fixed: `theme`, an empty `hotkeys` and the unknown
  // top-level values precede [broker], because after a header they would belong to that table. An
  // empty binding list has to be written as `hotkeys = []`, since an absent key reads back as the
  // eight defaults.
  TomlWriter w;
  if (auto s = w.opt_string("theme", c.theme, ""); !s) return s.error();
  // An empty list beside unbound [[hotkeys]] entries would define the key twice.
  if (c.hotkeys.empty() && !has_unbound_hotkeys(kept_hotkeys)) w.raw("hotkeys", "[]");
  toml::table top_values;
  toml::table top_sections;
  for (auto&& [key, node] : top) (is_section(node) ? top_sections : top_values).insert(key, node);
  if (!top_values.empty()) w.lines(format_toml(top_values));
  if (auto s = render_broker(w, c.broker); !s) return s.error();
  write_unknown_in(w, rest, "broker");
  if (auto s = render_account(w, c.account); !s) return s.error();
  write_unknown_in(w, rest, "account");
  if (auto s = render_tui(w, c.tui); !s) return s.error();
  write_unknown_in(w, rest, "tui");
  render_risk(w, c.risk, rest.contains("risk"));
  write_unknown_in(w, rest, "risk");
  if (auto s = render_hotkeys(w, c.hotkeys, kept_hotkeys); !s) return s.error();
  // Unknown top-level sections can go last, since a header names its full path from the root and
  // does not depend on what stands before it.
  if (!top_sections.empty()) w.sections(format_toml(top_sections));
  return w.take();
}

}  // namespace orvane
