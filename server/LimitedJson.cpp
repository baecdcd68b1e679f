/*
 * Builds a Json tree from nlohmann's SAX events, so each value is counted before it is stored. Put
 * and Open write to the place Slot names, and a stack holds the containers still open, the
 * innermost on top. In an object, key chooses the member first and the next value fills it. A
 * handler that answers false stops the parse, and its reason stays in mResult for ParseLimitedJson
 * to report.
 */
#include "LimitedJson.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace orvelcloud {

namespace {

using ObjectContainer = Json::object_t::Container;

// Objects with more members than this find repeated keys through an index instead of a scan.
constexpr size_t kIndexFrom = 16;

class LimitedBuilder {
 public:
  explicit LimitedBuilder(const JsonLimits& limits) : mLimits(limits) {}

  bool null() { return Put(Json(nullptr)); }
  bool boolean(bool v) { return Put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return Put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return Put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Put(Json(v)); }
  bool string(Json::string_t& v) { return Put(Json(std::move(v))); }
  bool binary(Json::binary_t&) {
    // JSON text has no binary values; the handler exists because the SAX interface asks for it.
    mResult = JsonParse::SYNTAX;
    return false;
  }
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(Json::string_t& key) {
    // The parser reports keys only inside an open object, so the stack is not empty here.
    Frame& frame = mStack.back();
    auto& members = static_cast<ObjectContainer&>(frame.value->get_ref<Json::object_t&>());
    size_t at = members.size();
    if (frame.index) {
      auto found = frame.index->find(key);
      if (found != frame.index->end()) at = found->second;
    } else {
      for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == key) {
          at = i;
          break;
        }
      }
    }
    // Still at the end means the key is new. A repeated key keeps the found position, and its
    // value is overwritten in place.
    if (at == members.size()) {
      members.emplace_back(key, nullptr);
      if (frame.index) {
        frame.index->emplace(std::move(key), at);
      } else if (members.size() > kIndexFrom) {
        // The 17th member builds the index over all 17; smaller objects are scanned.
        frame.index = std::make_unique<std::unordered_map<std::string, size_t>>();
        for (size_t i = 0; i < members.size(); ++i) frame.index->emplace(members[i].first, i);
      }
    }
    // Stays valid because no member is added before this key's value arrives.
    mPending = &members[at].second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    if (mResult == JsonParse::OK) mResult = JsonParse::SYNTAX;
    return false;
  }

  JsonParse result() const { return mResult; }
  Json& root() { return mRoot; }

 private:
  struct Frame {
    Json* value;
    std::unique_ptr<std::unordered_map<std::string, size_t>> index;
  };

  // Where the next value goes: the root, the member named by the last key, or a new item.
  Json* Slot() {
    if (mStack.empty()) return &mRoot;
    Json* container = mStack.back().value;
    if (container->is_array()) {
      auto& items = container->get_ref<Json::array_t&>();
      items.emplace_back(nullptr);
      return &items.back();
    }
    Json* slot = mPending;
    mPending = nullptr;
    return slot;
  }

  bool Count() {
    // Exactly maxValues values pass and the next one fails. Values of repeated keys count each
    // time.
    if (++mValues > mLimits.maxValues) {
      mResult = JsonParse::TOO_MANY;
      return false;
    }
    return true;
  }

  bool Put(Json value) {
    if (!Count()) return false;
    *Slot() = std::move(value);
    return true;
  }

  bool Open(Json container) {
    if (!Count()) return false;
    // With maxDepth 32, the 33rd nested container finds 32 frames open and is refused.
    if (static_cast<int>(mStack.size()) >= mLimits.maxDepth) {
      mResult = JsonParse::TOO_DEEP;
      return false;
    }
    Json* slot = Slot();
    *slot = std::move(container);
    // The parent grows no further while this container is open, so the pointer stays valid.
    mStack.push_back({slot, nullptr});
    return true;
  }

  bool Close() {
    mStack.pop_back();
    return true;
  }

  // Held by reference, so the limits must outlive the builder.
  const JsonLimits& mLimits;
  Json mRoot;
  std::vector<Frame> mStack;
  Json* mPending = nullptr;
  size_t mValues = 0;
  JsonParse mResult = JsonParse::OK;
};

}  // namespace

JsonParse ParseLimitedJson(std::string_view text, Json& value, const JsonLimits& limits) {
  LimitedBuilder builder(limits);
  const bool parsed =
      Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                      /*strict=*/true, /*ignore_comments=*/false);
  if (!parsed || builder.result() != JsonParse::OK) {
    // Drops whatever the caller's value held before; the partly built tree goes with the builder.
    value = nullptr;
    return builder.result() == JsonParse::OK ? JsonParse::SYNTAX : builder.result();
  }
  value = std::move(builder.root());
  return JsonParse::OK;
}

Json ParseJsonObjectBody(std::string_view text) {
  Json value;
  if (ParseLimitedJson(text, value) != JsonParse::OK || !value.is_object()) return Json::object();
  return value;
}

}  // namespace orvelcloud
