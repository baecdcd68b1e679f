#include "platform/cloud/AnswerParser.h"

#include <utility>
#include <vector>

namespace platform {
namespace {

using Json = nlohmann::ordered_json;
using Members = std::vector<std::pair<const std::string, Json>>;

class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  Json root;

  bool null() override { return Put(Json(nullptr)); }
  bool boolean(bool value) override { return Put(Json(value)); }
  bool number_integer(number_integer_t value) override { return Put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return Put(Json(value)); }
  bool string(string_t& value) override { return Put(Json(std::move(value))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool key(string_t& value) override {
    mKey = std::move(value);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Adds `value` to the open container (or makes it the root) and answers where it now lives.
  // Pointers stay valid: a container gets children only while it is the innermost open one.
  Json* Add(Json value) {
    if (mOpen.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& top = *mOpen.back();
    if (top.is_array()) {
      auto& items = top.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    auto& members = static_cast<Members&>(top.get_ref<Json::object_t&>());
    members.emplace_back(std::move(mKey), std::move(value));
    mKey.clear();
    return &members.back().second;
  }
  bool Put(Json value) {
    Add(std::move(value));
    return true;
  }
  bool Open(Json container) {
    mOpen.push_back(Add(std::move(container)));
    return true;
  }
  bool Close() {
    if (mOpen.empty()) return false;
    mOpen.pop_back();
    return true;
  }

  std::vector<Json*> mOpen;
  std::string mKey;
};

}  // namespace

bool ParseAnswer(std::string_view text, Json& value) {
  TreeBuilder builder;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const nlohmann::json::exception&) {
    ok = false;
  }
  if (!ok) return false;
  value = std::move(builder.root);
  return true;
}

}  // namespace platform
