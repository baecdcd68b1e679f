#pragma once
// The database's value rules on JSON: how a written value is stored (arrays as objects keyed
// "0", "1", ...; nulls and empty objects dropped; keys, depth and string sizes checked) and
// how a stored value is answered (the child order, the array rule). Pure; any thread.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace cloudcommon {

struct NormalizeResult {
  bool ok = false;
  std::string error;             // why the value was refused, when !ok
  nlohmann::ordered_json value;  // the stored form; null when nothing is left to store
};

// Turns a value written at a path `baseDepth` keys deep into its stored form, refusing
// invalid keys, nodes deeper than kMaxDepth keys and strings over kMaxStringBytes.
NormalizeResult NormalizeForStore(const nlohmann::ordered_json& value, int baseDepth);

// True when an object's keys are all non-negative integers and more than half of the indexes
// from 0 to its largest key are present.
bool ReadsAsArray(const nlohmann::ordered_json& object);

// The answer for a stored value: children in the database's child order, array-like objects
// as arrays with missing indexes as null. Applied to every level.
nlohmann::ordered_json ToAnswer(const nlohmann::ordered_json& stored);
// The same, moving the leaves out of `stored` (left null) instead of copying them.
nlohmann::ordered_json ToAnswer(nlohmann::ordered_json&& stored);

// ToAnswer(stored) as compact JSON text (invalid UTF-8 replaced), written without building
// the answer.
std::string AnswerText(const nlohmann::ordered_json& stored);

// The value with the children of every object in the database's child order; arrays and
// nulls stay as they are (the answer to a write echoes the value written).
nlohmann::ordered_json OrderTree(const nlohmann::ordered_json& value);

// Sorts an object's children into the database's child order (one level only).
nlohmann::ordered_json OrderChildren(const nlohmann::ordered_json& object);

}  // namespace cloudcommon
