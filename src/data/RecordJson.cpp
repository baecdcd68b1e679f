/*
 * Turns floats into text or JSON numbers, parses JSON text and lists array elements. Parser
 * exceptions become a failed Parsed value, and a value that is no array becomes nullopt, so
 * callers test results instead of catching.
 */
#include "data/RecordJson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "cloudcommon/TreePath.h"

namespace OrvelConnect {

std::string FloatText(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(value));
  std::string text = buffer;
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  return text;
}

Json FloatJson(float value) {
  if (!std::isfinite(value)) return Json(nullptr);
  char buffer[32];
  // Nine significant digits identify any float, so the loop finds a match: 0.3f already reads back
  // equal at precision 1. The digits are then parsed as a double, which prints as 0.3.
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, static_cast<double>(value));
    if (std::strtof(buffer, nullptr) == value) break;
  }
  return Json(std::strtod(buffer, nullptr));
}

Parsed<Json> ParseJsonText(std::string_view text) {
  try {
    return Parsed<Json>::Ok(Json::parse(text.begin(), text.end()));
  } catch (const nlohmann::json::exception& e) {
    return Parsed<Json>::Fail(e.what());
  }
}

namespace recordjson {

std::optional<std::vector<const Json*>> ArrayElements(const Json& json) {
  std::vector<const Json*> elements;
  if (json.is_array()) {
    for (const Json& element : json) elements.push_back(&element);
    return elements;
  }
  if (!json.is_object()) return std::nullopt;
  // Sorts by number, so "10" follows "2". Gaps close up: keys "0" and "2" give two elements.
  std::map<int32_t, const Json*> byIndex;
  for (const auto& [key, element] : json.items()) {
    const std::optional<int32_t> index = cloudcommon::IntegerKey(key);
    if (!index || *index < 0) return std::nullopt;
    byIndex[*index] = &element;
  }
  for (const auto& [index, element] : byIndex) elements.push_back(element);
  return elements;
}

}  // namespace recordjson
}  // namespace OrvelConnect
