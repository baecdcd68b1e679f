#pragma once
// Helpers both stores use to test the conditions of a conditional tree write.

#include "Store.h"

namespace orvelcloud {

// Whether two values in stored form are the same tree, whatever order their children came in.
bool SameTree(const Json& a, const Json& b);

// Whether `condition` holds for `current`, the value now at its path (null when absent).
bool ConditionHolds(const TreeCondition& condition, const Json& current);

}  // namespace orvelcloud
