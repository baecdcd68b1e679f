#pragma once
// Decides whether a caller may read a database path or apply a batch of writes, by the
// rules of the cloud protocol, before anything is read or written. Looks at the current tree
// (users' registeredBy and userType, existing nodes) through the store. A store failure
// denies. Any request thread.

#include "Caller.h"
#include "Store.h"

#include <string>
#include <vector>

namespace orvelcloud {

class AccessRules {
 public:
  explicit AccessRules(Store& store) : mStore(store) {}

  bool MayRead(const Caller& caller, const TreePath& path);
  // `sets` are the replacements one request makes (in stored form); all or none are allowed.
  bool MayWrite(const Caller& caller, const std::vector<TreeSet>& sets);

  // Storage objects (names as slash-separated paths).
  bool MayUploadObject(const Caller& caller, const std::string& name);
  bool MayReadObject(const Caller& caller, const std::string& name);
  // Push messages to an account.
  bool MaySendPush(const Caller& caller, const std::string& toUid);

  // users/<me>/userType is "clinician" and users/<client>/registeredBy is <me>.
  bool IsClinicianOf(const std::string& me, const std::string& client);

 private:
  bool IsClinician(const std::string& uid);
  Json ReadValue(const TreePath& path, bool& ok);
  bool MayWriteOne(const Caller& caller, const TreeSet& set, const std::vector<TreeSet>& batch);
  bool MayWriteUser(const std::string& me, const std::string& user, const std::vector<TreeSet>& batch);
  bool MayWriteClinician(const std::string& me, const TreeSet& set);

  Store& mStore;
};

}  // namespace orvelcloud
