#include "core/base/json.h"

#include <exception>
#include <vector>

namespace orvane {

namespace {

// Deeper documents are refused: dumping and destroying a value recurses per
// level, and no broker message legitimately nests this far.
constexpr size_t kMaxDepth = 128;

using ObjectBase = std::vector<std::pair<const std::string, Json>>;

// Builds the DOM itself instead of using the library's parser, because the
// library's object insertion collapses a repeated member into one.
class StrictDomBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit StrictDomBuilder(Json& root) : root_(root) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    // Appending through the vector base keeps a repeated member as a second
    // entry; that second entry is the mark has_duplicate_member looks for.
    auto& members = static_cast<ObjectBase&>(stack_.back()->get_ref<Json::object_t&>());
    members.emplace_back(std::move(name), nullptr);
    slot_ = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Places a finished value where the parser currently is.
  Json* place(Json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.get_ref<Json::array_t&>().push_back(std::move(value));
      return &parent.get_ref<Json::array_t&>().back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool put(Json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    // Only the innermost container grows while it is open, so pointers to
    // the outer ones stay valid.
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> stack_;
  Json* slot_ = nullptr;
  std::string error_;
};

}  // namespace

Result<Json> parse_json(std::string_view text) {
  try {
    Json root;
    StrictDomBuilder builder(root);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
      return Error::json(builder.error().empty() ? std::string("malformed JSON") : builder.error());
    }
    return root;
  } catch (const std::exception& ex) {
    return Error::json(ex.what());
  }
}

bool has_duplicate_member(const Json& object, std::string_view member) {
  if (!object.is_object()) return false;
  int seen = 0;
  for (const auto& entry : object.get_ref<const Json::object_t&>()) {
    if (entry.first == member && ++seen > 1) return true;
  }
  return false;
}

std::string dump_json(const Json& value) {
  // Replacing bad UTF-8 instead of throwing: broker text is not ours to trust.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const char* json_kind_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating-point number";
    default: return "other value";
  }
}

}  // namespace orvane
