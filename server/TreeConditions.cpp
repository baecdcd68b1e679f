/*
 * Decides by content, not child order, whether a value read earlier still stands.
 */
#include "TreeConditions.h"

namespace orvelcloud {

bool SameTree(const Json& a, const Json& b) {
  // The == of ordered_json depends on child order, so objects are matched key by key.
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !SameTree(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

bool ConditionHolds(const TreeCondition& condition, const Json& current) {
  if (condition.presenceOnly) return condition.value == !current.is_null();
  return SameTree(condition.value, current);
}

}  // namespace orvelcloud
