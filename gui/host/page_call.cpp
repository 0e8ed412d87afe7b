#include "gui/host/page_call.h"

#include <unordered_set>

#include "core/base/json_reader.h"

namespace orvane::gui {

namespace {

// The first member named twice in any object of the document. parse_json
// keeps both entries of such a member and bounds the depth, so the
// recursion is bounded too.
std::optional<std::string> repeated_member(const Json& value) {
  if (value.is_array()) {
    for (const Json& item : value) {
      if (auto found = repeated_member(item)) return found;
    }
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  std::unordered_set<std::string_view> names;
  for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
    if (!names.insert(name).second) return name;
    if (auto found = repeated_member(member)) return found;
  }
  return std::nullopt;
}

}  // namespace

Result<PageCall> parse_page_call(std::string_view body) {
  Result<Json> parsed = parse_json(body);
  if (!parsed) return parsed.error();
  const Json& call = parsed.value();
  if (auto name = repeated_member(call)) return Error::json("duplicate member \"" + *name + "\"");

  JsonReader reader(call, "page call");
  std::optional<std::string> command = reader.text("command");
  const Json* args = reader.raw("args");
  if (reader.failed()) return reader.error();
  if (!command) return Error::json("page call: member \"command\" missing");
  return PageCall{std::move(*command), args != nullptr ? *args : Json::object()};
}

}  // namespace orvane::gui
