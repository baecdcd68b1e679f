#pragma once
// Decides whether a caller may read a database path or apply a batch of writes, by the
// rules of the cloud protocol, before anything is read or written. Looks at the current tree
// (users' registeredBy and userType, existing nodes) through the store. A store failure
// denies. Any request thread.
//
// A write's permission can depend on what is stored, which may change between the check and
// the write: MayWrite lists what it decided on as conditions, and the write is made with
// Store::WriteTreeIf so that it happens only if they still hold.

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
  // Every stored value the answer depends on is added to `conditions` (none for the
  // administrator, nor for a caller writing below their own uid outside prescriptions and the
  // fields only their clinician sets). With `guess`, a protected field of the caller's own
  // record that the batch sets is not read: it is taken to hold what the batch writes there,
  // and that goes into `conditions` for the write to check; when the write finds it does not
  // hold, decide again without `guess`.
  bool MayWrite(const Caller& caller, const std::vector<TreeSet>& sets,
                std::vector<TreeCondition>* conditions = nullptr, bool guess = false);

  // False when the path alone rules out every write at or below `path` (a PATCH writes below
  // it), whatever the body and the stored data: decided before a body is parsed. True means
  // only that MayWrite must decide.
  bool MayWriteBelow(const Caller& caller, const TreePath& path) const;

  // Storage objects (names as slash-separated paths).
  bool MayUploadObject(const Caller& caller, const std::string& name);
  bool MayReadObject(const Caller& caller, const std::string& name);
  // Push messages to an account.
  bool MaySendPush(const Caller& caller, const std::string& toUid);

  // users/<me>/userType is "clinician" and users/<client>/registeredBy is <me>.
  bool IsClinicianOf(const std::string& me, const std::string& client,
                     std::vector<TreeCondition>* conditions = nullptr);

 private:
  using Conditions = std::vector<TreeCondition>*;
  bool IsClinician(const std::string& uid, Conditions conditions);
  // The condition on `path` the decision holds already (a value one before a presence one).
  static const TreeCondition* Known(const TreePath& path, Conditions conditions);
  // The stored values at `paths`: those the decision knows from `conditions`, the rest read
  // in one go. Adds no condition (see Note).
  std::vector<Json> Look(const std::vector<TreePath>& paths, bool& ok, Conditions conditions);
  // Records that the decision relies on `value` at `path`, unless it does already.
  static void Note(const TreePath& path, const Json& value, Conditions conditions);
  Json ReadValue(const TreePath& path, bool& ok, Conditions conditions);
  bool Exists(const TreePath& path, bool& ok, Conditions conditions);
  bool MayWriteOne(const Caller& caller, const TreeSet& set, const std::vector<TreeSet>& batch,
                   Conditions conditions, bool guess);
  bool MayWriteUser(const std::string& me, const std::string& user, const std::vector<TreeSet>& batch,
                    Conditions conditions, bool guess);
  // Whether the batch leaves the protected fields of the caller's own record as they are.
  bool OwnFieldsKept(const std::string& user, const std::vector<TreeSet>& batch, Conditions conditions,
                     bool guess, bool& ok);
  bool MayWriteOwnPrescriptions(const TreeSet& set, Conditions conditions);
  bool MayWriteClinician(const std::string& me, const TreeSet& set, Conditions conditions);

  Store& mStore;
};

}  // namespace orvelcloud
