#include "AccessRules.h"

#include <spdlog/spdlog.h>

#include <optional>
#include <set>

namespace orvelcloud {

namespace {

// Top-level nodes that MayRead opens to callers of any kind, even those that are not signed-in
// users. MayWriteOne has no rule for them, so only the administrator changes them.
const std::set<std::string> kCatalogues = {"pluginVersion", "games", "exercises", "workouts"};
// Fields of a user node that account holders cannot change on their own node; MayWriteUser
// compares each before and after the batch.
const char* const kProtectedUserFields[] = {"userType", "registeredBy", "subscriptionExpiration"};

// Compares whole elements, so "user" is no prefix of "users". A path is a prefix of itself, and
// the empty path is a prefix of everything.
bool StartsWith(const TreePath& path, const TreePath& prefix) {
  if (path.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (path[i] != prefix[i]) return false;
  }
  return true;
}

// A value that no stored value equals (keys are never empty): marks a field that a write
// below it turned into something else.
Json Changed() { return Json{{"", true}}; }

// What the batch leaves at `field` (a path): nothing when it leaves the field as it is,
// else the value the field holds afterwards whatever it held before.
std::optional<Json> ReplacementOf(const TreePath& field, const std::vector<TreeSet>& batch) {
  std::optional<Json> after;
  for (const TreeSet& set : batch) {
    if (StartsWith(field, set.path)) {
      // The set replaces the field or one of its ancestors.
      const Json* node = &set.value;
      for (size_t i = set.path.size(); i < field.size() && node; ++i) {
        if (!node->is_object()) {
          node = nullptr;
          break;
        }
        auto it = node->find(field[i]);
        node = it == node->end() ? nullptr : &*it;
      }
      after = node ? *node : Json(nullptr);
    } else if (StartsWith(set.path, field)) {
      // The set writes below the field; removing something below a leaf changes nothing.
      if (!set.value.is_null()) after = Changed();
    }
  }
  return after;
}

}  // namespace

// What a decision relies on is in `conditions`, so that list also tells what it has looked at
// already (or taken as given): a field is read once however many sets of a batch ask.
const TreeCondition* AccessRules::Known(const TreePath& path, Conditions conditions) {
  if (!conditions) return nullptr;
  const TreeCondition* presence = nullptr;
  for (const TreeCondition& condition : *conditions) {
    if (condition.path != path) continue;
    if (!condition.presenceOnly) return &condition;
    presence = &condition;
  }
  return presence;
}

std::vector<Json> AccessRules::Look(const std::vector<TreePath>& paths, bool& ok, Conditions conditions) {
  std::vector<Json> values(paths.size());
  std::vector<TreePath> unknown;
  std::vector<size_t> at;
  for (size_t i = 0; i < paths.size(); ++i) {
    const TreeCondition* known = Known(paths[i], conditions);
    if (known && !known->presenceOnly) {
      values[i] = known->value;
    } else {
      unknown.push_back(paths[i]);
      at.push_back(i);
    }
  }
  if (unknown.empty()) return values;
  auto read = mStore.ReadTrees(unknown);
  if (!read.ok()) {
    spdlog::error("access check read failed: {}", read.error);
    ok = false;
    return values;
  }
  for (size_t k = 0; k < at.size(); ++k) values[at[k]] = std::move((*read.value)[k]);
  return values;
}

void AccessRules::Note(const TreePath& path, const Json& value, Conditions conditions) {
  if (!conditions) return;
  const TreeCondition* known = Known(path, conditions);
  if (!known || known->presenceOnly) conditions->push_back({path, value, false});
}

Json AccessRules::ReadValue(const TreePath& path, bool& ok, Conditions conditions) {
  Json value = std::move(Look({path}, ok, conditions).front());
  if (!ok) return nullptr;
  Note(path, value, conditions);
  return value;
}

bool AccessRules::Exists(const TreePath& path, bool& ok, Conditions conditions) {
  if (const TreeCondition* known = Known(path, conditions)) {
    return known->presenceOnly ? known->value == true : !known->value.is_null();
  }
  auto value = mStore.ReadShallow(path);
  if (!value.ok()) {
    spdlog::error("access check read failed: {}", value.error);
    ok = false;
    return false;
  }
  const bool exists = !value.value->is_null();
  if (conditions) conditions->push_back({path, exists, true});
  return exists;
}

// A missing or non-string userType compares unequal to the text, so it means no.
bool AccessRules::IsClinician(const std::string& uid, Conditions conditions) {
  bool ok = true;
  const Json type = ReadValue({"users", uid, "userType"}, ok, conditions);
  return ok && type == "clinician";
}

bool AccessRules::IsClinicianOf(const std::string& me, const std::string& client, Conditions conditions) {
  if (me.empty() || client.empty()) return false;
  // Both fields in one read; only those the answer turns on become conditions.
  const TreePath registeredByPath = {"users", client, "registeredBy"};
  const TreePath typePath = {"users", me, "userType"};
  bool ok = true;
  const std::vector<Json> values = Look({registeredByPath, typePath}, ok, conditions);
  if (!ok) return false;
  Note(registeredByPath, values[0], conditions);
  if (!values[0].is_string() || values[0] != me) return false;
  Note(typePath, values[1], conditions);
  return values[1] == "clinician";
}

bool AccessRules::MayRead(const Caller& caller, const TreePath& path) {
  if (caller.IsAdmin()) return true;
  // The root holds everybody's data, so only the administrator reads it whole.
  if (path.empty()) return false;
  const std::string& top = path[0];
  if (kCatalogues.count(top)) return true;
  if (!caller.IsUser()) return false;
  const std::string& me = caller.uid;
  if (top == "devices") return true;
  // Without a second element the path covers all owners at once, such as the whole of users.
  if (path.size() < 2) return false;
  const std::string& owner = path[1];
  if (top == "users" || top == "clients" || top == "prescriptions" || top == "interAppDatastore") {
    // Comparing the owner first spares the store reads when callers read their own data.
    return owner == me || IsClinicianOf(me, owner);
  }
  if (top == "clinicians") return owner == me;
  if (top == "sessions") {
    if (owner == me || IsClinicianOf(me, owner)) return true;
    // The third element may name a client too: sessions/a/b is open to a, to a clinician of a and
    // to a clinician of b.
    return path.size() >= 3 && IsClinicianOf(me, path[2]);
  }
  return false;
}

bool AccessRules::MayWrite(const Caller& caller, const std::vector<TreeSet>& sets,
                           std::vector<TreeCondition>* conditions, bool guess) {
  if (caller.IsAdmin()) return true;
  if (!caller.IsUser() || sets.empty()) return false;
  guess = guess && conditions != nullptr;
  for (const TreeSet& set : sets) {
    if (!MayWriteOne(caller, set, sets, conditions, guess)) return false;
  }
  return true;
}

bool AccessRules::MayWriteBelow(const Caller& caller, const TreePath& path) const {
  if (caller.IsAdmin()) return true;
  if (!caller.IsUser()) return false;
  if (path.empty()) return true;  // a PATCH of the root names the nodes below
  const std::string& top = path[0];
  if (top == "devices" || top == "users" || top == "clients" || top == "prescriptions") return true;
  if (top == "clinicians" || top == "sessions") return path.size() < 2 || path[1] == caller.uid;
  return false;  // catalogues and interAppDatastore: administrator only; the rest: nobody
}

bool AccessRules::MayWriteOne(const Caller& caller, const TreeSet& set, const std::vector<TreeSet>& batch,
                              Conditions conditions, bool guess) {
  const TreePath& path = set.path;
  if (path.empty()) return false;
  const std::string& top = path[0];
  const std::string& me = caller.uid;
  if (top == "devices") return true;
  if (path.size() < 2) return false;
  const std::string& owner = path[1];
  if (top == "users") return MayWriteUser(me, owner, batch, conditions, guess);
  if (top == "clinicians") return owner == me && MayWriteClinician(me, set, conditions);
  if (top == "clients") return IsClinicianOf(me, owner, conditions);
  if (top == "prescriptions") {
    if (owner == me) return MayWriteOwnPrescriptions(set, conditions);
    return IsClinicianOf(me, owner, conditions);
  }
  if (top == "sessions") return owner == me;
  return false;  // catalogues and interAppDatastore: administrator only; the rest: nobody
}

bool AccessRules::MayWriteUser(const std::string& me, const std::string& user,
                               const std::vector<TreeSet>& batch, Conditions conditions, bool guess) {
  bool ok = true;
  if (me == user) {
    // The account itself: everything but the fields that only its clinician may set. Decided
    // first, since a write that leaves those fields alone (nearly every one) needs no look at
    // the stored data at all. A refusal here still leaves the clinician's rights below: only
    // what the deciding side read becomes a condition.
    std::vector<TreeCondition> own;
    if (OwnFieldsKept(user, batch, conditions ? &own : nullptr, guess, ok)) {
      if (conditions) conditions->insert(conditions->end(), own.begin(), own.end());
      return true;
    }
    return ok && IsClinicianOf(me, user, conditions);
  }
  if (IsClinicianOf(me, user, conditions)) return true;
  // Someone else's node: only a clinician registering a new client, whose new node names
  // them as registeredBy.
  const bool exists = Exists({"users", user}, ok, conditions);
  if (!ok || exists) return false;
  const Json registeredBy = ReplacementOf({"users", user, "registeredBy"}, batch).value_or(nullptr);
  return registeredBy.is_string() && registeredBy == me && IsClinician(me, conditions);
}

bool AccessRules::OwnFieldsKept(const std::string& user, const std::vector<TreeSet>& batch,
                                Conditions conditions, bool guess, bool& ok) {
  for (const char* field : kProtectedUserFields) {
    const TreePath fieldPath = {"users", user, field};
    const std::optional<Json> after = ReplacementOf(fieldPath, batch);
    if (!after) continue;                   // left as it is, whatever it is
    if (*after == Changed()) return false;  // no stored value equals it
    if (guess) {
      // Taken to hold what the batch writes there, which is what the write needs; the write
      // checks that as it is made and, when it does not hold, this is decided again on reads.
      conditions->push_back({fieldPath, *after, false});
      continue;
    }
    const Json before = ReadValue(fieldPath, ok, conditions);
    if (!ok || *after != before) return false;
  }
  return true;
}

bool AccessRules::MayWriteOwnPrescriptions(const TreeSet& set, Conditions conditions) {
  // A client keeps their results up to date and may add a prescription, but removing one, or
  // anything recorded in one, is for the clinician who registered them: client accounts share
  // one password, so a user name is all it takes to sign in as one.
  if (set.value.is_null()) return false;
  if (set.path.size() > 3) return true;
  // Replacing the list or a whole prescription would drop what is stored there.
  bool ok = true;
  const bool exists = Exists(set.path, ok, conditions);
  return ok && !exists;
}

bool AccessRules::MayWriteClinician(const std::string& me, const TreeSet& set, Conditions conditions) {
  // Which client entries the set creates or replaces.
  std::vector<std::string> clients;
  const TreePath& path = set.path;
  if (path.size() == 2) {
    if (set.value.is_object()) {
      auto it = set.value.find("clients");
      if (it != set.value.end() && it->is_object()) {
        for (auto child = it->begin(); child != it->end(); ++child) clients.push_back(child.key());
      }
    }
  } else if (path[2] == "clients") {
    if (path.size() == 3) {
      if (set.value.is_object()) {
        for (auto child = set.value.begin(); child != set.value.end(); ++child)
          clients.push_back(child.key());
      } else if (!set.value.is_null()) {
        return true;  // not an entry list; nothing to claim
      }
    } else if (!set.value.is_null()) {
      clients.push_back(path[3]);
    }
  }
  for (const std::string& client : clients) {
    bool ok = true;
    const Json entry = ReadValue({"clinicians", me, "clients", client}, ok, conditions);
    if (!ok) return false;
    if (!entry.is_null()) continue;  // already this clinician's entry
    const Json registeredBy = ReadValue({"users", client, "registeredBy"}, ok, conditions);
    if (!ok) return false;
    const bool userExists = Exists({"users", client}, ok, conditions);
    if (!ok) return false;
    if (userExists && !(registeredBy.is_string() && registeredBy == me)) return false;
  }
  return true;
}

bool AccessRules::MayUploadObject(const Caller& caller, const std::string& name) {
  if (caller.IsAdmin()) return true;
  if (!caller.IsUser()) return false;
  // The closing slash keeps uid "u1" from matching "sessions/u12/x", and the strict size test
  // below demands a name after it.
  const std::string prefix = "sessions/" + caller.uid + "/";
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

bool AccessRules::MayReadObject(const Caller& caller, const std::string& name) {
  if (caller.IsAdmin()) return true;
  if (!caller.IsUser()) return false;
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= keeps an empty last part: "sessions/u1/" splits into "sessions", "u1" and "", and an
  // empty name gives one empty part.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  if (parts.size() < 3 || parts[0] != "sessions" || parts[1].empty()) return false;
  const std::string& me = caller.uid;
  if (parts[1] == me || IsClinicianOf(me, parts[1])) return true;
  // The third part counts as a client only when a fourth follows. In "sessions/a/f" the f is the
  // object's own name, not an account.
  return parts.size() >= 4 && !parts[2].empty() && IsClinicianOf(me, parts[2]);
}

// The link works one way: clinicians reach their clients, but being a client gives no right to
// push to the clinician.
bool AccessRules::MaySendPush(const Caller& caller, const std::string& toUid) {
  if (caller.IsAdmin()) return true;
  return caller.IsUser() && IsClinicianOf(caller.uid, toUid);
}

}  // namespace orvelcloud
