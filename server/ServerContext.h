#pragma once
// What every group of routes shares: settings, clock, store, accounts and access rules.
// Owned by CloudServer; outlives every request.

#include "AccessRules.h"
#include "Accounts.h"
#include "Clock.h"
#include "ServerSettings.h"
#include "Store.h"

#include "cloudcommon/PushKey.h"

namespace orvelcloud {

struct ServerContext {
  const ServerSettings& settings;
  Clock clock;
  Store& store;
  Accounts& accounts;
  AccessRules& rules;
  cloudcommon::PushKeyGenerator& pushKeys;
};

}  // namespace orvelcloud
