#pragma once
// The one JSON rule of the records: every public field under its own name in declaration order,
// absent texts as "", maps never written; reading starts from the defaults, overwrites the
// fields whose keys are present and ignores unknown keys. A record lists its JSON fields in a
// static VisitFields(self, visit). Failures come back as values; nothing here throws out.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace OrvelConnect {

using Json = nlohmann::ordered_json;

// A value or the reason there is none.
template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;

  static Parsed Ok(T v) { return Parsed{std::move(v), {}}; }
  static Parsed Fail(std::string why) { return Parsed{std::nullopt, std::move(why)}; }

  bool ok() const { return value.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
};

// A float in its default short text form: at most seven significant digits, "." as the decimal
// separator, "E" exponents ("0.9659258", "12.34", "1E-05").
std::string FloatText(float value);

// A float as a JSON number whose text is the float's shortest round-trip digits (0.3f is written
// 0.3, not 0.30000001192092896). Not-a-number and infinities become null.
Json FloatJson(float value);

// Reads JSON text; the error names the parser's complaint.
Parsed<Json> ParseJsonText(std::string_view text);

namespace recordjson {

class Writer;
class Reader;

template <class R>
concept Record = requires(R& record, Writer& writer) {
  R::VisitFields(record, writer);
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
Json ToValue(const T& field);

template <class T>
bool FromValue(const Json& json, T& field, std::string& error);

class Writer {
 public:
  Json out = Json::object();

  template <class T>
  void operator()(const char* name, const T& field) {
    out[name] = ToValue(field);
  }
};

class Reader {
 public:
  explicit Reader(const Json& in) : mIn(in) {}

  template <class T>
  void operator()(const char* name, T& field) {
    if (!error.empty()) return;
    auto it = mIn.find(name);
    if (it == mIn.end()) return;
    std::string why;
    if (!FromValue(*it, field, why)) error = std::string("field \"") + name + "\": " + why;
  }

  std::string error;

 private:
  const Json& mIn;
};

// Integer-valued JSON numbers (also 5.0) that fit in T.
template <class T>
bool ReadInteger(const Json& json, T& field, std::string& error) {
  if (json.is_number_integer() && !json.is_number_unsigned()) {
    const int64_t v = json.get<int64_t>();
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<int64_t>(std::numeric_limits<T>::max())) {
      error = "integer out of range";
      return false;
    }
    field = static_cast<T>(v);
    return true;
  }
  if (json.is_number_unsigned()) {
    const uint64_t v = json.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
      error = "integer out of range";
      return false;
    }
    field = static_cast<T>(v);
    return true;
  }
  if (json.is_number_float()) {
    const double v = json.get<double>();
    // The bounds are exact powers of two, so the comparisons are exact.
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    const double high = -low;  // one past the largest value
    if (!(v >= low && v < high) || static_cast<double>(static_cast<int64_t>(v)) != v) {
      error = "not a whole number in range";
      return false;
    }
    field = static_cast<T>(static_cast<int64_t>(v));
    return true;
  }
  error = "expected a number";
  return false;
}

template <class T>
Json ToValue(const T& field) {
  if constexpr (std::is_same_v<T, std::string>) {
    return Json(field);
  } else if constexpr (std::is_same_v<T, bool>) {
    return Json(field);
  } else if constexpr (std::is_same_v<T, float>) {
    return FloatJson(field);
  } else if constexpr (std::is_integral_v<T>) {
    return Json(static_cast<int64_t>(field));
  } else if constexpr (IsVector<T>::value) {
    Json array = Json::array();
    for (const auto& item : field) array.push_back(ToValue(item));
    return array;
  } else {
    static_assert(Record<T>, "a record field must be a number, boolean, text, array or record");
    Writer writer;
    T::VisitFields(field, writer);
    return std::move(writer.out);
  }
}

// The elements of an array, or of an object keyed "0", "1", ... (the database's stored form of
// an array that came back sparse), in index order.
std::optional<std::vector<const Json*>> ArrayElements(const Json& json);

template <class T>
bool FromValue(const Json& json, T& field, std::string& error) {
  // The database stores no nulls; a null stands for an absent value and keeps the default.
  if (json.is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!json.is_string()) {
      error = "expected a text";
      return false;
    }
    field = json.get<std::string>();
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!json.is_boolean()) {
      error = "expected a boolean";
      return false;
    }
    field = json.get<bool>();
    return true;
  } else if constexpr (std::is_same_v<T, float>) {
    if (!json.is_number()) {
      error = "expected a number";
      return false;
    }
    const double v = json.get<double>();
    if (!(v >= -static_cast<double>(std::numeric_limits<float>::max()) &&
          v <= static_cast<double>(std::numeric_limits<float>::max()))) {
      error = "number out of range";
      return false;
    }
    field = static_cast<float>(v);
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    return ReadInteger(json, field, error);
  } else if constexpr (IsVector<T>::value) {
    auto elements = ArrayElements(json);
    if (!elements) {
      error = "expected an array";
      return false;
    }
    T result;
    result.reserve(elements->size());
    for (const Json* element : *elements) {
      typename T::value_type item{};
      if (element != nullptr && !FromValue(*element, item, error)) return false;
      result.push_back(std::move(item));
    }
    field = std::move(result);
    return true;
  } else {
    static_assert(Record<T>, "a record field must be a number, boolean, text, array or record");
    if (!json.is_object()) {
      error = "expected an object";
      return false;
    }
    T record{};
    Reader reader(json);
    T::VisitFields(record, reader);
    if (!reader.error.empty()) {
      error = reader.error;
      return false;
    }
    field = std::move(record);
    return true;
  }
}

}  // namespace recordjson

template <recordjson::Record R>
Json RecordToJson(const R& record) {
  return recordjson::ToValue(record);
}

// Text that is not valid UTF-8 is written with replacement characters rather than refused.
template <recordjson::Record R>
std::string RecordToJsonText(const R& record) {
  return RecordToJson(record).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Reads a record from a JSON object, starting from the record's defaults.
template <recordjson::Record R>
Parsed<R> RecordFromJson(const Json& json) {
  if (!json.is_object()) {
    return Parsed<R>::Fail(json.is_null() ? "no data" : "expected a JSON object");
  }
  R record{};
  std::string error;
  if (!recordjson::FromValue(json, record, error)) return Parsed<R>::Fail(std::move(error));
  return Parsed<R>::Ok(std::move(record));
}

template <recordjson::Record R>
Parsed<R> RecordFromJsonText(std::string_view text) {
  Parsed<Json> json = ParseJsonText(text);
  if (!json) return Parsed<R>::Fail(std::move(json.error));
  return RecordFromJson<R>(*json);
}

}  // namespace OrvelConnect
