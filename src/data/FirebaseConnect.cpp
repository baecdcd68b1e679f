/*
 * Moves the app's records between memory and the cloud database and file storage, and follows the
 * signed-in account. Loads go through GetValue, which numbers the request for the log, and then
 * parse the snapshot before calling back. Plain changes are written directly through the database
 * reference, whereas a played round goes through StoreRound into the write queue, both right after
 * play and when it is recovered from a journal. The account id changes in AuthStateChanged alone,
 * and the methods that need it take a copy when they start. Answers may arrive on other threads.
 */
#include "data/FirebaseConnect.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "cloudcommon/AsciiText.h"
#include "cloudcommon/SharedWork.h"
#include "data/Client.h"
#include "data/DateTime.h"
#include "data/OldFormat.h"
#include "data/RecordJson.h"
#include "data/RoundJournal.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/ui/Texture2D.h"
#include "platform/cloud/DatabaseAnswer.h"
#include "platform/cloud/DeviceIdentity.h"
#include "platform/cloud/PictureCache.h"

namespace OrvelConnect {
namespace {

using cloudcommon::ReplaceAll;

// SignIn compares these three texts with the error message character by character, so a changed
// wording turns wrong details into an unknown fault.
const std::string kWrongPasswordMessage = "The password is invalid or the user does not have a password.";
const std::string kNoUserMessage =
    "There is no user record corresponding to this identifier. The user may have been deleted.";
// The server answers a wrong e-mail and a wrong password alike, so neither is revealed.
const std::string kBadCredentialsMessage =
    "The supplied auth credential is incorrect, malformed or has expired.";

// Strings come out without quotes and null as empty text; anything else keeps its JSON form, so
// the number 12 becomes "12" and true becomes "true".
std::string ValueText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

// A day entry of a prescription: a 32-bit integer.
bool ReadDayEntries(const platform::DataSnapshot& node, std::map<std::string, int32_t>& entries,
                    std::string& error) {
  // The visitor has no way here to end the walk, so this flag turns the remaining calls into
  // no-ops after the first bad entry. Entries read before it stay in the map; ReadPrescription
  // then drops the whole prescription.
  bool ok = true;
  // Day keys are no integers, so the database's child order is the map's own order: each entry
  // goes in at the end, without a search.
  node.ForEachChild([&](std::string_view key, const Json& json) {
    if (!ok) return;
    int32_t value = 0;
    std::string why;
    if (!recordjson::ReadInteger(json, value, why)) {
      error = node.Key() + "/" + std::string(key) + ": " + why;
      ok = false;
      return;
    }
    // The end position is a hint that affects cost alone: a key that came out of order would still
    // land in its right place.
    entries.insert_or_assign(entries.end(), std::string(key), value);
  });
  return ok;
}

// The product is taken in floating point, so a large megabyte count cannot overflow an int: 64
// becomes 67108864 bytes, 4096 becomes 4294967296.
platform::PictureCache PictureCacheOf(const platform::CloudConfig& config) {
  return {config.pictureCacheFolder, static_cast<uint64_t>(config.pictureCacheMegabytes * 1024.0 * 1024.0)};
}

}  // namespace

FirebaseConnect::FirebaseConnect(const platform::CloudConfig& config,
                                 std::shared_ptr<const engine::Clock> clock)
    : mConfig(config), mClock(std::move(clock)) {
  // Both texts need a value before the listener below is added, because AuthStateChanged reads the
  // id through the pointer without a null check.
  mUserId.store(std::make_shared<const std::string>());
  mFcmToken.store(std::make_shared<const std::string>());
  mApp = platform::CloudApp::GetInstance(platform::CloudApp::DEFAULT_NAME, mConfig, mClock);
  auth = &mApp->Auth();
  mStateListener = auth->AddStateChangedListener(
      [this](std::optional<platform::CloudUser> user) { AuthStateChanged(std::move(user)); });
  reference = mApp->RootReference();
  storage = &mApp->Storage();
  mDeviceId = platform::DeviceUniqueIdentifier(mConfig.ResolvedDataFolder());
  // The data folder holds only the player's own files: pictures an earlier version kept there
  // move to the picture cache.
  const platform::PictureCache pictures = PictureCacheOf(mConfig);
  if (const size_t moved = pictures.TakeOver(mConfig.ResolvedDataFolder()); moved > 0) {
    engine::Log::Info("Moved " + std::to_string(moved) +
                      " pictures from the data folder to the picture cache " + pictures.folder());
  }
}

FirebaseConnect::~FirebaseConnect() {
  // The listener captures this object, so it is taken off before the instances are disposed of.
  auth->RemoveStateChangedListener(mStateListener);
  // The instances' completions call into this gateway: end them before it goes.
  platform::CloudApp::Dispose(SECONDARY_INSTANCE);
  platform::CloudApp::Dispose(platform::CloudApp::DEFAULT_NAME);
}

// Hands out a copy, so the caller's text stays the same when a sign-in or sign-out swaps the
// stored one. A method that needs the id more than once should read it once and keep it.
std::string FirebaseConnect::userId() const { return *mUserId.load(); }

std::string FirebaseConnect::fcmToken() const { return *mFcmToken.load(); }

void FirebaseConnect::fcmToken(std::string token) {
  mFcmToken.store(std::make_shared<const std::string>(std::move(token)));
}

// Seconds since start-up padded to at least six characters, so log lines align: 7.5 is written as
// "007.50".
std::string FirebaseConnect::ClockText() {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%06.2f", engine::Time::realtimeSinceStartupAsDouble());
  return buffer;
}

// The switch is tested here, after the caller has built the line, so the text is put together even
// when nothing is logged.
void FirebaseConnect::Debug(const std::string& line) const {
  if (debugMode) engine::Log::Info(line);
}

// Logged whatever debugMode says. The request number is the one GetValue put in its own lines,
// which lets a bad record be matched to its read.
void FirebaseConnect::ParseFailure(int32_t request, const std::string& path, const std::string& error) const {
  engine::Log::Warning("[!] (" + std::to_string(request) + ") " + path +
                       " - Error on parsing received data! - " + error);
}

void FirebaseConnect::SignIn(const std::string& email, const std::string& password) {
  // The counter is atomic and shared with SignOut and GetValue, so requests started on different
  // threads get different numbers.
  const int32_t request = mReqIndex.fetch_add(1);
  Debug("--> (" + std::to_string(request) + ") " + ClockText() + " SignIn " + email);
  auth->SignInWithEmailAndPasswordAsync(
      email, password, [this](const platform::CloudError& error, std::optional<platform::CloudUser>) {
        if (error.ok()) return;  // the state-change event reports the sign-in
        // The messages are the means of telling wrong details from other failures here. Whatever
        // matches none of the three, a lost connection for example, is reported as UNKNOWN.
        const bool wrongDetails = error.message == kNoUserMessage || error.message == kWrongPasswordMessage ||
                                  error.message == kBadCredentialsMessage;
        if (signInFailCallback) {
          signInFailCallback(wrongDetails ? SignInFaults::WRONG_DETAILS : SignInFaults::UNKNOWN);
        }
      });
}

// Only asks for the sign-out. The stored id is cleared and signOutCallback runs when the state
// change reaches AuthStateChanged.
void FirebaseConnect::SignOut() {
  const int32_t request = mReqIndex.fetch_add(1);
  Debug("--> (" + std::to_string(request) + ") " + ClockText() + " SignOut");
  auth->SignOut();
}

// Turns state events into sign-in and sign-out callbacks, at most one per event. A direct change
// from one account to another gives a sign-in callback without a sign-out in between, so the
// listener must not count on the two alternating.
void FirebaseConnect::AuthStateChanged(std::optional<platform::CloudUser> user) {
  const std::string current = userId();
  if (user) {
    // A repeated event for the same account would otherwise make the app run its sign-in steps
    // again.
    if (user->uid == current) return;
    // Stored before the callback, which may start loads that use userId().
    mUserId.store(std::make_shared<const std::string>(user->uid));
    Debug("<-- " + ClockText() + " SignIn " + user->uid);
    if (signInCallback) signInCallback();
    return;
  }
  // An event without a user while nobody was signed in, as can happen at start, is not a sign-out.
  if (current.empty()) return;
  Debug("<-- " + ClockText() + " SignOut");
  // Cleared first, so signOutCallback already sees an empty id.
  mUserId.store(std::make_shared<const std::string>());
  if (signOutCallback) signOutCallback();
}

// The read behind the Load methods. A failed read hands over nothing, while a path without data is
// a successful read whose snapshot does not exist; callers have to tell the two apart. The error
// itself is not passed on.
void FirebaseConnect::GetValue(const std::string& path, std::function<void(int32_t, Snapshot)> callback) {
  const int32_t request = mReqIndex.fetch_add(1);
  const std::string number = "(" + std::to_string(request) + ") ";
  Debug("--> " + number + path);
  reference.Child(path).GetValueAsync(
      [this, request, number, path, callback = std::move(callback)](const platform::CloudError& error,
                                                                    platform::DataSnapshot snapshot) {
        if (!error.ok()) {
          Debug("<-- " + number + path + " [failed]");
          if (callback) callback(request, std::nullopt);
          return;
        }
        Debug("<-- " + number + path);
        if (callback) callback(request, std::move(snapshot));
      });
}

// The callback gets the stored text, or nothing when the value is missing or not a string. When
// the read fails it is not called, so a lost connection cannot be mistaken for an unknown version.
void FirebaseConnect::LoadVersionValidity(const std::string& version,
                                          std::function<void(std::optional<std::string>)> callback) {
  const std::string path = "pluginVersion/" + version;
  GetValue(path, [this, path, callback = std::move(callback)](int32_t request, Snapshot snapshot) {
    if (!snapshot) return;
    std::optional<std::string> answer;
    if (snapshot->Value().is_string()) answer = snapshot->Value().get<std::string>();
    Debug(">>> (" + std::to_string(request) + ") " + path + " " + ValueText(snapshot->Value()));
    if (callback) callback(std::move(answer));
  });
}

// Neither a failed read nor a record that does not parse reaches the callback, so a caller that
// waits for it needs its own way out.
void FirebaseConnect::LoadGameInfo(const std::string& bundleName, std::function<void(GameInfo)> callback) {
  const std::string path = "games/" + bundleName;
  GetValue(path, [this, path, callback = std::move(callback)](int32_t request, Snapshot snapshot) {
    if (!snapshot) return;
    Parsed<GameInfo> info = RecordFromJsonText<GameInfo>(snapshot->GetRawJsonValue());
    if (!info) {
      ParseFailure(request, path, info.error);
      return;
    }
    Debug(">>> (" + std::to_string(request) + ") " + path + " " + info->gameName);
    if (callback) callback(std::move(*info));
  });
}

// Ends in one of the two callbacks: `failed` covers both a read that did not succeed and a record
// that does not parse, without telling which.
void FirebaseConnect::LoadUser(const std::string& id, std::function<void(User)> callback,
                               std::function<void()> failed) {
  const std::string path = "users/" + id;
  GetValue(path, [this, path, callback = std::move(callback), failed = std::move(failed)](int32_t request,
                                                                                          Snapshot snapshot) {
    if (!snapshot) {
      if (failed) failed();
      return;
    }
    Parsed<User> user = RecordFromJsonText<User>(snapshot->GetRawJsonValue());
    if (!user) {
      ParseFailure(request, path, user.error);
      if (failed) failed();
      return;
    }
    Debug(">>> (" + std::to_string(request) + ") " + path + " " + user->firstName + " " + user->lastName +
          " " + user->userType);
    if (callback) callback(std::move(*user));
  });
}

namespace {

// One child of prescriptions/<uid> read into a prescription: nothing when it is no prescription
// or an expired one, the reason when it does not read.
struct PrescriptionChild {
  // Filled when the child is usable. It and `skipped` are not filled together; both empty means
  // the child is passed over without a log line.
  std::optional<Prescription> prescription;
  // Starts with the child's key, then the place inside it, for example "<key>: dailyReps/5_3_2021:
  // " and the reason.
  std::string skipped;
};

// Reads one child without touching anything shared, which is what lets ReadPrescriptions run it on
// several threads.
PrescriptionChild ReadPrescription(const platform::DataSnapshot& child, const std::string& gameName,
                                   int64_t now) {
  PrescriptionChild result;
  // The expiration field marks a child as a prescription, so other data under the account causes
  // no parse warning.
  if (!child.HasChild("expiration")) return result;
  Parsed<Prescription> prescription = RecordFromJson<Prescription>(child.Value());
  if (!prescription) {
    result.skipped = child.Key() + ": " + prescription.error;
    return result;
  }
  // Tested before the day entries and scores are read: an expired prescription costs little and
  // its bad entries raise no warning.
  if (prescription->IsExpired(now)) return result;
  std::string error;
  // The day counts are read from their own nodes rather than with the record. The first map that
  // fails ends the chain and the prescription is given up, so totals are not shown with days
  // missing.
  if (!ReadDayEntries(child.Child("dailyActivity"), prescription->dailyActivity, error) ||
      !ReadDayEntries(child.Child("dailyReps"), prescription->dailyReps, error) ||
      !ReadDayEntries(child.Child("dailySessions"), prescription->dailySessions, error)) {
    result.skipped = child.Key() + ": " + error;
    return result;
  }
  // Scores are stored by game and then by difficulty. Those of the current game are taken, so the
  // map below is keyed by difficulty, the key StoreRound later looks up.
  for (const platform::DataSnapshot& score : child.Child("highScores").Child(gameName).Children()) {
    Parsed<Score> parsed = RecordFromJson<Score>(score.Value());
    if (!parsed) {
      result.skipped = child.Key() + ": highScores/" + score.Key() + ": " + parsed.error;
      return result;
    }
    prescription->highScores[score.Key()] = *parsed;
  }
  // Set at the very end, so a prescription that failed halfway does not get out.
  result.prescription = std::move(*prescription);
  return result;
}

// Below this many day entries in all, one thread reads every prescription.
constexpr size_t kEntriesPerHelper = 20000;
// Caps the threads even on a device with more processors and a very large read.
constexpr size_t kMaxReaders = 4;

}  // namespace

// Reads the children in three steps: count the entries to choose the number of threads, fill one
// slot per child, then collect the slots in order. `skipped` is called from the last step, on the
// calling thread, so it needs no lock.
std::vector<std::pair<std::string, Prescription>> FirebaseConnect::ReadPrescriptions(
    const platform::DataSnapshot& node, const std::string& gameName, int64_t now,
    const std::function<void(const std::string& why)>& skipped) {
  const std::vector<platform::DataSnapshot> children = node.Children();
  std::vector<PrescriptionChild> read(children.size());
  // The snapshot is immutable and every prescription stands alone, so a large read (a client
  // with many year-long prescriptions) is shared among a few threads; each fills its own slots.
  size_t entries = 0;
  // The day entries stand for the work to be done; counting them is how a small read stays on one
  // thread.
  for (const platform::DataSnapshot& child : children) {
    for (const char* map : {"dailyActivity", "dailyReps", "dailySessions"}) {
      entries += child.Child(map).ChildrenCount();
    }
  }
  // hardware_concurrency may answer 0 when the number is unknown.
  const size_t hardware = std::max<size_t>(1, std::thread::hardware_concurrency());
  // Three prescriptions with 45000 entries on eight processors give min(4, 8, 3, 1 + 2) = 3
  // readers. With no children the result is 0 and no range is made.
  const size_t readers = std::min({kMaxReaders, hardware, children.size(), 1 + entries / kEntriesPerHelper});
  std::vector<std::function<void()>> ranges;
  for (size_t first = 0; first < readers; ++first) {
    // `first` is copied because it changes with the loop; the rest is used by reference, which
    // requires the ranges to be finished when Run returns.
    ranges.emplace_back([&, first] {
      // Readers take turns through the list: of three, the second takes children 1, 4, 7. Long
      // prescriptions that stand side by side are thus spread out, and no slot is written by two
      // threads.
      for (size_t i = first; i < children.size(); i += readers) {
        read[i] = ReadPrescription(children[i], gameName, now);
      }
    });
  }
  cloudcommon::SharedWork::Common().Run(ranges);
  // Handed over (and failures reported) in child order, as if read one after the other.
  std::vector<std::pair<std::string, Prescription>> list;
  for (size_t i = 0; i < children.size(); ++i) {
    if (!read[i].skipped.empty()) {
      skipped(read[i].skipped);
    } else if (read[i].prescription) {
      list.emplace_back(children[i].Key(), std::move(*read[i].prescription));
    }
  }
  return list;
}

// `failed` reports a read that did not succeed. A prescription that cannot be parsed is logged and
// left out, so the list may be shorter than the stored one, or empty, and still arrive through
// `callback`.
void FirebaseConnect::LoadPrescriptions(
    const std::string& playerId, const std::string& gameName,
    std::function<void(std::vector<std::pair<std::string, Prescription>>)> callback,
    std::function<void()> failed) {
  const std::string path = "prescriptions/" + playerId;
  GetValue(path, [this, path, gameName, callback = std::move(callback), failed = std::move(failed)](
                     int32_t request, Snapshot snapshot) {
    if (!snapshot) {
      if (failed) failed();
      return;
    }
    // The time is taken once, so the whole list is judged for expiry at the same moment.
    std::vector<std::pair<std::string, Prescription>> list =
        ReadPrescriptions(*snapshot, gameName, UnixTimeNow(),
                          [&](const std::string& why) { ParseFailure(request, path, why); });
    // "3/5" means that three of five children were usable; the other two were expired, no
    // prescriptions or unreadable.
    Debug(">>> (" + std::to_string(request) + ") " + path + " " + std::to_string(list.size()) + "/" +
          std::to_string(snapshot->ChildrenCount()));
    if (callback) callback(std::move(list));
  });
}

// Looks for the game's preferences under the user first and turns to the older store when there
// are none, copying what it finds to the new place. The callback gets an empty map for a player
// without preferences, and is not called when a read or the old text fails.
void FirebaseConnect::LoadPlayerPrefs(const std::string& playerId, const std::string& gameName,
                                      std::function<void(std::map<std::string, std::string>)> callback) {
  const std::string path = "users/" + playerId;
  GetValue(path, [this, playerId, gameName, callback = std::move(callback)](int32_t, Snapshot snapshot) {
    if (!snapshot) return;
    const platform::DataSnapshot prefs = snapshot->Child("playerPrefs").Child(gameName);
    // With an empty game name the node found here cannot be one game's preferences, so it is not
    // accepted.
    if (!gameName.empty() && prefs.Exists()) {
      std::map<std::string, std::string> values;
      for (const platform::DataSnapshot& child : prefs.Children()) {
        values[child.Key()] = ValueText(child.Value());
      }
      Debug(">>> PlayerPrefs Received " + std::to_string(values.size()));
      if (callback) callback(std::move(values));
      return;
    }
    Debug(">>> No PlayerPrefs Found - Checking old interApp ...");
    const std::string oldPath = "interAppDatastore/" + playerId + "/playerPrefsJson";
    GetValue(oldPath, [this, playerId, gameName, oldPath, callback](int32_t request, Snapshot old) {
      // A failed read is not taken for an empty store; otherwise the game would start with no
      // preferences although old ones may exist.
      if (!old) return;
      std::map<std::string, std::string> values;
      if (!old->Exists()) {
        // Nothing to migrate: the player simply has no preferences yet.
        if (callback) callback(std::move(values));
        return;
      }
      // The old value may be JSON text wrapped in quotes with its inner quotes escaped. Stripping
      // the outer quotes and then the escapes turns "{\"gn\":[]}" into {"gn":[]}, which the parser
      // can read.
      std::string text = ValueText(old->Value());
      const size_t first = text.find_first_not_of('"');
      const size_t last = text.find_last_not_of('"');
      // Text made of nothing but quotes has no first position, and substr would throw on it.
      text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
      text = ReplaceAll(text, "\\\"", "\"");
      Parsed<OldFormat> format = RecordFromJsonText<OldFormat>(text);
      if (!format) {
        ParseFailure(request, oldPath, format.error);
        return;
      }
      for (size_t i = 0; i < format->gn.size(); ++i) {
        // Names and data are parallel lists: gn[i] names the game whose preferences are in gd[i].
        // The first match is used.
        if (format->gn[i] != gameName) continue;
        if (i >= format->gd.size()) {
          ParseFailure(request, oldPath, "no preferences for game " + gameName);
          return;
        }
        const OldFormatGame& game = format->gd[i];
        std::string duplicate;
        // The three kinds of preference go into one map, so a key repeated across kinds is found
        // too. emplace keeps the first value, and the first repeated key is remembered for the
        // message.
        auto add = [&values, &duplicate](const std::string& key, std::string value) {
          if (!values.emplace(key, std::move(value)).second && duplicate.empty()) duplicate = key;
        };
        // Keys and values are parallel as well; the shorter list sets the count, so a key without
        // a value is left out.
        for (size_t j = 0; j < std::min(game.sk.size(), game.sv.size()); ++j) add(game.sk[j], game.sv[j]);
        for (size_t j = 0; j < std::min(game.ik.size(), game.iv.size()); ++j) {
          // Numbers become text here, the form in which SetPlayerPref stores them.
          add(game.ik[j], std::to_string(game.iv[j]));
        }
        for (size_t j = 0; j < std::min(game.fk.size(), game.fv.size()); ++j) {
          add(game.fk[j], FloatText(game.fv[j]));
        }
        // A repeated key leaves it open which value counts, so nothing of the game is copied or
        // handed over.
        if (!duplicate.empty()) {
          ParseFailure(request, oldPath, "the key \"" + duplicate + "\" is given twice");
          return;
        }
        break;
      }
      // Written to the new place so that the next load finds them there; this has to come before
      // the map is moved into the callback. When the old store does not name the game, the map is
      // empty and nothing is written.
      for (const auto& [key, value] : values) SetPlayerPref(playerId, gameName, key, value);
      if (callback) callback(std::move(values));
    });
  });
}

// A client's entry holds either the full name or `true`, which means that the name has yet to be
// looked up. The list is handed over once, after the last lookup has ended, in the order in which
// the names came in, not in the order of the database.
void FirebaseConnect::LoadClients(
    std::function<void(std::vector<std::pair<std::string, std::string>>)> callback,
    std::function<void()> failed) {
  // Read once and captured, so a change of account while names are being fetched cannot send them
  // to another clinician's list.
  const std::string clinicianId = userId();
  const std::string path = "clinicians/" + clinicianId + "/clients/";
  GetValue(path, [this, path, clinicianId, callback = std::move(callback), failed = std::move(failed)](
                     int32_t request, Snapshot snapshot) {
    if (!snapshot) {
      if (failed) failed();
      return;
    }
    // Names may arrive on several worker threads at once.
    struct Gathering {
      // Guards `list`.
      std::mutex mutex;
      std::vector<std::pair<std::string, std::string>> list;
      // Children not yet dealt with. Whoever brings it to zero delivers the list.
      std::atomic<int> pending{0};
    };
    auto gathering = std::make_shared<Gathering>();
    const std::vector<platform::DataSnapshot> children = snapshot->Children();
    // Set to the full count before the first lookup starts. Counting up along the way could reach
    // zero early, when one answer arrives before the next request is made.
    gathering->pending = static_cast<int>(children.size());
    auto finish = [this, path, request, gathering, callback] {
      std::vector<std::pair<std::string, std::string>> list;
      {
        // The list is copied under the lock and delivered outside it, so the callback is free to
        // take its time or start another load.
        std::lock_guard lock(gathering->mutex);
        list = gathering->list;
      }
      Debug(">>> (" + std::to_string(request) + ") " + path + " " + std::to_string(list.size()));
      if (callback) callback(std::move(list));
    };
    auto done = [gathering, finish] {
      // fetch_sub returns the value before the subtraction, so 1 marks the last child, and this
      // holds for one thread only.
      if (gathering->pending.fetch_sub(1) == 1) finish();
    };
    // Without children `done` would not run and the caller would wait for good.
    if (children.empty()) {
      finish();
      return;
    }
    for (const platform::DataSnapshot& child : children) {
      const Json& value = child.Value();
      if (value.is_string()) {
        {
          std::lock_guard lock(gathering->mutex);
          gathering->list.emplace_back(child.Key(), value.get<std::string>());
        }
        done();
      } else if (value.is_boolean() && value.get<bool>() && !child.Key().empty()) {
        // The lambda below captures the text itself, not the reference, so the key outlives
        // `children`.
        const std::string& key = child.Key();
        GetValue("clients/" + key,
                 [this, key, clinicianId, gathering, done](int32_t clientRequest, Snapshot client) {
                   // A client that cannot be read is left out of the list; the others are still
                   // delivered.
                   if (client) {
                     const Json& first = client->Child("firstName").Value();
                     const Json& last = client->Child("lastName").Value();
                     if (first.is_string() && last.is_string()) {
                       const std::string name = first.get<std::string>() + " " + last.get<std::string>();
                       {
                         std::lock_guard lock(gathering->mutex);
                         gathering->list.emplace_back(key, name);
                       }
                       // Replaces the `true` with the name, so the next load needs no extra read
                       // for this client.
                       reference.Child("clinicians/" + clinicianId + "/clients/" + key).SetValueAsync(name);
                     } else {
                       ParseFailure(clientRequest, "clients/" + key, "no first and last name");
                     }
                   }
                   // Runs on success and failure alike; a path that left it out would keep the
                   // list from being delivered.
                   done();
                 });
      } else {
        // Entries of another kind are ignored but still have to be counted.
        done();
      }
    }
  });
}

// Shared by exercises and workouts, whose nodes are both lists of keyed records. The keys travel
// with the records because Workout::GetExercises matches on them.
template <class Record>
void FirebaseConnect::LoadCatalogue(const std::string& path,
                                    std::function<void(std::vector<std::pair<std::string, Record>>)> callback,
                                    std::function<void()> failed) {
  GetValue(path, [this, path, callback = std::move(callback), failed = std::move(failed)](int32_t request,
                                                                                          Snapshot snapshot) {
    if (!snapshot) {
      if (failed) failed();
      return;
    }
    std::vector<std::pair<std::string, Record>> list;
    const std::vector<platform::DataSnapshot> children = snapshot->Children();
    for (const platform::DataSnapshot& child : children) {
      Parsed<Record> record = RecordFromJson<Record>(child.Value());
      if (!record) {
        // One bad entry costs that entry, not the catalogue; `failed` is kept for the read itself.
        ParseFailure(request, path, child.Key() + ": " + record.error);
        continue;
      }
      list.emplace_back(child.Key(), std::move(*record));
    }
    Debug(">>> (" + std::to_string(request) + ") " + path + " " + std::to_string(list.size()) + "/" +
          std::to_string(children.size()));
    if (callback) callback(std::move(list));
  });
}

void FirebaseConnect::LoadExercises(
    std::function<void(std::vector<std::pair<std::string, Exercise>>)> callback,
    std::function<void()> failed) {
  LoadCatalogue<Exercise>("exercises/", std::move(callback), std::move(failed));
}

void FirebaseConnect::LoadWorkouts(std::function<void(std::vector<std::pair<std::string, Workout>>)> callback,
                                   std::function<void()> failed) {
  LoadCatalogue<Workout>("workouts/", std::move(callback), std::move(failed));
}

void FirebaseConnect::SetFcmToken(const std::string& gameName) {
  const std::string token = fcmToken();
  const std::string uid = userId();
  // Token, account, device and game may become known at different moments. The call does nothing
  // until the four are present, so it can be made whenever one of them changes.
  if (token.empty() || uid.empty() || mDeviceId.empty() || gameName.empty()) return;
  // The token lets anyone push to this device: only a prefix goes to the log.
  Debug("<-- " + ClockText() + " deviceId: " + mDeviceId + ", fcmToken: " + token.substr(0, 6) + "... (" +
        std::to_string(token.size()) + " characters)");
  // One entry per device and game, so a new token replaces the old one and other devices keep
  // theirs.
  const std::string base = "users/" + uid + "/fcmTokens/" + mDeviceId + "/" + gameName;
  reference.Child(base + "/token").SetValueAsync(token);
  reference.Child(base + "/time").SetValueAsync(UnixTimeNow());
}

// Does not wait for the write or report a failure. `gameName` and `key` become parts of the path,
// so they have to follow the database's key rules, and a slash in one would store the value a
// level deeper.
void FirebaseConnect::SetPlayerPref(const std::string& playerId, const std::string& gameName,
                                    const std::string& key, const std::string& value) {
  reference.Child("users/" + playerId + "/playerPrefs/" + gameName + "/" + key).SetValueAsync(value);
}

void FirebaseConnect::RemovePlayerPref(const std::string& playerId, const std::string& gameName,
                                       const std::string& key) {
  reference.Child("users/" + playerId + "/playerPrefs/" + gameName + "/" + key).RemoveValueAsync();
}

// The callback gets the new key at once, before the server has answered, so it says nothing about
// whether the prescription was accepted.
void FirebaseConnect::AddNewPrescription(const Prescription& prsc,
                                         std::function<void(std::string)> callback) {
  const std::string key = reference.Child("prescriptions/" + prsc.client).Push().Key();
  reference.Child("prescriptions/" + prsc.client + "/" + key).SetRawJsonValueAsync(RecordToJsonText(prsc));
  Debug("*** Prescription Created " + prsc.client + "/" + key);
  if (callback) callback(key);
}

// Removes the whole node, and with it the prescription's totals, day counts and high scores.
void FirebaseConnect::DeletePrescription(const std::string& playerId, const std::string& prscId) {
  reference.Child("prescriptions/" + playerId + "/" + prscId).RemoveValueAsync();
}

// `prsc` is expected to include the round already; its totals and `isHighScore` serve the log line
// here. What is added on the server comes from `session`.
platform::Stored FirebaseConnect::AddGameResult(const Prescription& prsc, const std::string& prscId,
                                                const std::string& today, bool isHighScore,
                                                const std::string& difficulty, const std::string& gameName,
                                                const PlaySession& session) {
  // A day without an entry is logged as 0, and the lookup does not insert one.
  auto entry = [&today](const std::map<std::string, int32_t>& entries) {
    auto it = entries.find(today);
    return it == entries.end() ? 0 : it->second;
  };
  Debug("*** AddGameResult " + prscId + " totalTime:" + std::to_string(prsc.totalPlayedTime) +
        " totalReps:" + std::to_string(prsc.totalReps) + " " + today + " todayTime:" +
        std::to_string(entry(prsc.dailyActivity)) + " todayReps:" + std::to_string(entry(prsc.dailyReps)) +
        " hiScore: " + (isHighScore ? "True" : "False"));
  const std::string uid = userId();
  // The queue stores rounds by account, so a round without one has nowhere to go. DROPPED tells
  // the caller that it is not kept.
  if (uid.empty()) {
    engine::Log::Error("AddGameResult: no account is signed in; the result is not recorded");
    return platform::Stored::DROPPED;
  }
  return StoreRound(uid, clinician(), prsc, prscId, today, difficulty, gameName, session);
}

// Takes the account and its kind as arguments instead of reading the current ones, because a
// recovered round may belong to someone who is no longer signed in.
platform::Stored FirebaseConnect::StoreRound(const std::string& uid, bool clinicianAccount,
                                             const Prescription& prsc, const std::string& prscId,
                                             const std::string& today, const std::string& difficulty,
                                             const std::string& gameName, const PlaySession& session) {
  // The round's writes are stored as one batch before this returns. Totals, today's counts and
  // the session count are added on the server, once per round key; the best score replaces the
  // stored one only when it is higher; the file and the record have names made from the key.
  // Sending the batch again (after a kill between the server's answer and the queue's removal,
  // or from a journal of the same round) therefore changes nothing twice.
  const std::string roundKey = session.roundKey.empty() ? platform::NewGuid() : session.roundKey;
  const std::string base = "prescriptions/" + prsc.client + "/" + prscId;
  platform::RoundTotals totals;
  totals.roundKey = roundKey;
  // These are amounts to add, not new totals. A round of 90 seconds and 12 repetitions adds 90 to
  // the total and the day's activity, 12 to both repetition counts and 1 to both session counts,
  // whatever another device has stored meanwhile.
  totals.add = {{"totalPlayedTime", session.playedTime},
                {"totalReps", session.playedReps},
                {"totalSessions", 1},
                {"dailyActivity/" + today, session.playedTime},
                {"dailyReps/" + today, session.playedReps},
                {"dailySessions/" + today, 1}};
  // A difficulty that keeps best scores has one in the prescription once a round was added.
  if (prsc.highScores.count(difficulty) != 0) {
    // The same path ReadPrescription reads the scores from; the two have to change together.
    totals.bestPath = "highScores/" + gameName + "/" + difficulty;
    // Dated when the round was played (its start and playing time), so a round sent later (from
    // a journal at the next start, or a history written afterwards) keeps its own day.
    const int64_t playedAt = session.timeStamp > 0 ? session.timeStamp + session.playedTime : UnixTimeNow();
    // The score goes along even when it is no record, since the comparison with the stored one is
    // made on the server.
    totals.bestJson = RecordToJsonText(Score(session.gameScore, playedAt));
  }
  // The first write holds the totals. The session file is a second one, added further down if the
  // session is valid.
  std::vector<platform::QueuedWrite> writes(1);
  writes[0].kind = platform::WriteKind::ROUND;
  writes[0].path = base;
  writes[0].body = totals.ToJson();
  writes[0].contentType = "application/json";
  writes[0].roundKey = roundKey;
  std::vector<platform::WriteQueue::Completion> completions(1);
  // Captures the path alone and not this object, so it does not depend on the gateway's lifetime.
  completions[0] = [base](const platform::CloudError& error, const std::string&) {
    if (!error.ok())
      engine::Log::Error("AddGameResult: the totals of " + base + " were refused: " + error.message);
  };

  Debug("Starting Session Data Upload");
  // A clinician's files are sorted by client; a client's own files lie directly under the account.
  const std::string storagePath = clinicianAccount
                                      ? "sessions/" + uid + "/" + session.client + "/" + roundKey + ".data"
                                      : "sessions/" + uid + "/" + roundKey + ".data";
  // An invalid session still counts in the totals above; it merely has no file and no record.
  if (session.validSession) {
    const std::string recordOwner = clinicianAccount ? prsc.client : session.prescriptionID;
    // The record travels with the upload, and the queue writes it with the file's download
    // address once the file is in, even when the app was restarted between.
    Debug("sessionID " + roundKey);
    const std::string recordPath = "sessions/" + uid + "/" + recordOwner + "/" + roundKey;
    Debug("Session path: " + recordPath);
    platform::QueuedWrite upload;
    upload.kind = platform::WriteKind::UPLOAD;
    upload.path = storagePath;
    // The file's text is made now, so later changes to the session or the prescription do not
    // reach the upload.
    upload.body = session.GetDataString(prsc);
    upload.contentType = "text/plain; charset=utf-8";
    upload.followPath = recordPath;
    upload.followBody = session.RecordText();
    // The field of the record that receives the file's download address.
    upload.followField = "rawDataURL";
    upload.roundKey = roundKey;
    std::vector<std::string> keys;
    std::string why;
    // Both paths are checked before the upload joins the batch. If one cannot be a database path,
    // the reason is logged and the batch goes out with the totals alone.
    if (!platform::SplitDatabasePath(recordPath, keys, why) ||
        !platform::SplitDatabasePath(base, keys, why)) {
      engine::Log::Error("RTDB storeage upload failed for " + storagePath + "\n" + why);
    } else {
      // Writes and completions belong together by position, so one is not added without the other.
      writes.push_back(std::move(upload));
      completions.emplace_back(
          [this, storagePath, recordPath](const platform::CloudError& error, const std::string&) {
            ReportSessionUpload(error, storagePath, recordPath);
          });
    }
  }
  const platform::Stored stored = mApp->Writes().EnqueueBatch(uid, std::move(writes), std::move(completions));
  if (stored != platform::Stored::ON_DISK) {
    engine::Log::Error("AddGameResult: the round " + roundKey +
                       (stored == platform::Stored::DROPPED
                            ? " was dropped: the client is shut down"
                            : " is not on disk yet; it is kept in memory and stored when the disk takes it"));
  }
  // RecoverInterruptedRounds deletes a journal on the strength of this answer, so ON_DISK has to
  // mean just that.
  return stored;
}

// Rebuilds rounds from the journals left behind by an app that was ended during play, and stores
// them the way a finished round is stored. `keep` is the key of the round in progress, whose
// journal is still being written. Returns how many rounds are now on disk in the queue.
size_t FirebaseConnect::RecoverInterruptedRounds(const std::string& keep) {
  const std::string folder = RoundJournal::Folder(mConfig.ResolvedDataFolder());
  size_t recovered = 0;
  for (RoundJournal::Contents& journal : RoundJournal::ReadAll(folder)) {
    const RoundJournal::Header& header = journal.header;
    if (header.roundKey == keep) continue;  // the round being played now
    if (mApp->Writes().KnowsRound(header.roundKey)) {
      // Stored the normal way (or from this journal) before a kill took the journal's removal.
      ::unlink(journal.file.c_str());
      continue;
    }
    if (!journal.hasResult) {
      // Cut short before its first second was flushed: nothing was played worth counting.
      engine::Log::Warning("A round cut short before its first second (" + header.roundKey + ") is not sent");
      ::unlink(journal.file.c_str());
      continue;
    }
    Parsed<PlaySession> session = RecordFromJsonText<PlaySession>(header.sessionJson);
    Parsed<Prescription> prsc = RecordFromJsonText<Prescription>(header.prescriptionJson);
    // Kept rather than deleted, since the file may be the last trace of the round; the next call
    // will try it again.
    if (!session || !prsc) {
      engine::Log::Error("The journal " + journal.file + " does not read (" +
                         (!session ? session.error : prsc.error) + "); it is kept");
      continue;
    }
    // The original key is carried over. Without it StoreRound would make a new one, and a round
    // sent before would be counted twice.
    session->roundKey = header.roundKey;
    // The header holds the session as it was at the start, so the samples, time, repetitions and
    // score are filled in from the journal.
    for (const std::string& line : journal.samples) session->AddDataLine("\n" + line);
    session->playedTime = journal.time;
    session->playedReps = journal.reps;
    // A negative score is raised to 0.
    session->gameScore = std::max(journal.score, 0);
    session->gameCompleted = false;
    session->interrupted = true;
    // The day the round started on, and the prescription as the data file shows it after a
    // round: as it was when the round started, with this round added.
    std::string today;
    bool isHighScore = false;
    // Fills in `today` from the round's start, so a round begun on the evening of 5 March and
    // recovered the next morning counts for 5_3. It has to run before StoreRound, which needs both
    // the day and the updated prescription.
    prsc->AddGameResult(journal.time, journal.reps, session->difficulty, session->gameScore, today,
                        isHighScore, DateTime::FromUnixSeconds(session->timeStamp));
    engine::Log::Info("*** A round cut short is sent from its journal: " + header.roundKey + " " +
                      std::to_string(journal.time) + " s, " + std::to_string(journal.reps) + " reps");
    // Stored under the account named in the journal, whoever is signed in now.
    const platform::Stored stored =
        StoreRound(header.uid, header.clinicianAccount, *prsc, header.prescriptionId, today,
                   session->difficulty, header.gameName, *session);
    // Until the queue has the round on disk, the journal is the copy that survives a restart. If
    // both remain, KnowsRound and the round key keep it from counting twice.
    if (stored == platform::Stored::ON_DISK) {
      ::unlink(journal.file.c_str());
      ++recovered;
    }
  }
  return recovered;
}

// Counts the rounds of the signed-in account; those of other accounts on this device are not
// included.
size_t FirebaseConnect::ResultsWaiting() const {
  const std::string uid = userId();
  return uid.empty() ? 0 : mApp->Writes().PendingRounds(uid);
}

// Shared by StoreRound and UploadSessionData. Failures are logged in any case, success with
// debugMode alone, and a cancelled upload gets its own wording.
void FirebaseConnect::ReportSessionUpload(const platform::CloudError& error, const std::string& storagePath,
                                          const std::string& recordPath) const {
  if (!error.ok()) {
    const bool cancelled = error.kind == platform::CloudErrorKind::CANCELLED;
    engine::Log::Error(
        std::string(cancelled ? "RTDB storeage upload canceled for " : "RTDB storeage upload failed for ") +
        storagePath + "\n" + error.message);
    return;
  }
  Debug("///////////////// Session Uploaded ////////////////\n" + storagePath);
  Debug("Session record written: " + recordPath);
}

bool FirebaseConnect::StorageFailing() const { return mApp->Writes().StorageFailing(); }

// Sends a session's file and record without touching the prescription's totals. The names are new
// on each call, so uploading the same session twice leaves two files and two records, unlike
// StoreRound, whose names come from the round key.
void FirebaseConnect::UploadSessionData(const PlaySession& session, const Prescription& prsc) {
  Debug("Starting Session Data Upload");
  const std::string uid = userId();
  const bool clinicianAccount = clinician();
  const std::string storagePath =
      clinicianAccount ? "sessions/" + uid + "/" + session.client + "/" + platform::NewGuid() + ".data"
                       : "sessions/" + uid + "/" + platform::NewGuid() + ".data";
  std::string bytes = session.GetDataString(prsc);
  if (!session.validSession) return;
  const std::string recordOwner = clinicianAccount ? prsc.client : session.prescriptionID;
  // The record travels with the upload through the client's write queue, which writes it with
  // the file's download address once the file is in, even when the app was restarted between.
  const std::string sessionId = platform::NewGuid();
  Debug("sessionID " + sessionId);
  const std::string recordPath = "sessions/" + uid + "/" + recordOwner + "/" + sessionId;
  Debug("Session path: " + recordPath);
  // Names where the record goes, its JSON, and the field that receives the file's address.
  platform::UploadRecord record{recordPath, RecordToJsonText(session), "rawDataURL"};
  storage->PutBytesWithRecordAsync(storagePath, std::move(bytes), "text/plain; charset=utf-8",
                                   std::move(record),
                                   [this, storagePath, recordPath](const platform::CloudError& error) {
                                     ReportSessionUpload(error, storagePath, recordPath);
                                   });
}

// Creates the account on a second app instance, then writes the data one step after another with
// the clinician's own connection. Steps 1 and 2 must succeed in turn; steps 3 and 4 are started
// together after them. The callbacks run later, so the lambdas hold copies of the arguments.
void FirebaseConnect::AddNewClient(
    const std::string& username, const std::string& firstName, const std::string& lastName, int age,
    int64_t expirationDate, std::function<void(std::string, std::string, Prescription)> successCallback,
    std::function<void(std::string)> errorCallback) {
  // Creating an account signs the new user in on the instance that does it. On the main instance
  // this would replace the clinician, so a second one is made at first use and kept.
  if (auth2 == nullptr) {
    mApp2 = platform::CloudApp::GetInstance(SECONDARY_INSTANCE, mConfig, mClock);
    auth2 = &mApp2->Auth();
    reference2 = mApp2->RootReference();
  }
  const std::string email = username + "@" + mConfig.clientEmailDomain;
  const std::string clinicianId = userId();
  // A step's failure goes to the error log, its success is a debug line like the others.
  auto report = [this](const std::string& line) {
    // rfind with position 0 tests whether the line begins with the mark.
    if (line.rfind("[!]", 0) == 0) {
      if (debugMode) engine::Log::Error(line);
    } else {
      Debug(line);
    }
  };
  auth2->CreateUserWithEmailAndPasswordAsync(
      email, mConfig.clientAccountPassword,
      [=, this](const platform::CloudError& error, std::optional<platform::CloudUser>) {
        auto fail = [errorCallback](const std::string& message) {
          if (errorCallback) errorCallback(message);
        };
        if (!error.ok()) {
          engine::Log::Error("[!] AddNewClient - create user - Error: " + error.message);
          // The caller entered a username and not the address built from it, so the message is put
          // in those terms.
          fail(ReplaceAll(error.message, "email address", "username"));
          return;
        }
        // The new account's id is taken from the second instance, which is signed in as that
        // account now.
        const std::optional<platform::CloudUser> created = auth2->CurrentUser();
        if (!created || created->uid.empty()) {
          fail("Failed to create new client, please try again!");
          auth2->SignOut();
          return;
        }
        const std::string uid = created->uid;
        Debug("*** User Created " + uid);

        // Written through `reference`, that is, as the clinician; the new account's own connection
        // is not used for the data.
        reference.Child("clinicians/" + clinicianId + "/clients/" + uid)
            .SetValueAsync(firstName + " " + lastName, [=, this](const platform::CloudError& step1) {
              report(step1.ok() ? "*** AddNewClient 1 - add client to clinician - Done"
                                : "[!] AddNewClient 1 - add client to clinician - Error: " + step1.message);
              if (!step1.ok()) {
                fail("Failed insert new user's data into Users collection, please try again!");
                // The ways out after the account exists sign the second instance out, so it does
                // not stay in the new client's name.
                auth2->SignOut();
                return;
              }
              User user;
              user.email = email;
              user.userName = username;
              user.firstName = firstName;
              user.lastName = lastName;
              user.registeredBy = clinicianId;
              user.subscriptionExpiration = expirationDate;
              user.userType = "client";
              user.lastSignIn = UnixTimeNow();
              user.profilePhotoUrl = mConfig.defaultProfilePhotoUrl;
              reference.Child("users/" + uid)
                  .SetRawJsonValueAsync(RecordToJsonText(user), [=, this](const platform::CloudError& step2) {
                    report(step2.ok() ? "*** AddNewClient 2 - add user info - Done"
                                      : "[!] AddNewClient 2 - add user info - Error: " + step2.message);
                    if (!step2.ok()) {
                      fail("Failed insert new user's data into Users collection, please try again!");
                      auth2->SignOut();
                      return;
                    }
                    Client client;
                    client.firstName = firstName;
                    client.lastName = lastName;
                    // Only the age is known, so the birthday is set to today's date that many
                    // years back: 41 on 2024-02-29 gives 1983-02-28.
                    client.dob = DateTime::Now().AddYears(-age).DateText();
                    client.clinician = clinicianId;
                    reference.Child("clients/" + uid)
                        .SetRawJsonValueAsync(
                            RecordToJsonText(client), [report](const platform::CloudError& step3) {
                              report(step3.ok()
                                         ? "*** AddNewClient 3 - add client info - Done"
                                         : "[!] AddNewClient 3 - add client info - Error: " + step3.message);
                            });
                    Prescription prsc = Prescription::CreateDefaultPrescription(uid, clinicianId);
                    // The key is needed before the write, because successCallback passes it on.
                    const std::string key = reference2.Child("prescriptions/" + uid).Push().Key();
                    reference.Child("prescriptions/" + uid + "/" + key)
                        .SetRawJsonValueAsync(
                            RecordToJsonText(prsc), [report](const platform::CloudError& step4) {
                              report(step4.ok()
                                         ? "*** AddNewClient 4 - add default prsc - Done"
                                         : "[!] AddNewClient 4 - add default prsc - Error: " + step4.message);
                            });
                    // Called when steps 3 and 4 have been started, not when they are done; a
                    // failure there goes to `report` and does not reach errorCallback.
                    if (successCallback) successCallback(uid, key, prsc);
                    auth2->SignOut();
                  });
            });
      });
}

// Finds the name under which a picture is cached, or nothing with a reason in `why` if the caller
// gave one. An address ending in "pics%2Fknee.png?alt=media" gives "knee.png".
std::optional<std::string> FirebaseConnect::ImageFileName(const std::string& url, std::string* why) {
  std::string name = url.substr(url.rfind('/') == std::string::npos ? 0 : url.rfind('/') + 1);
  // Escaped slashes are resolved only for an address with a query. The cut is made at the last
  // question mark, and the part after the last slash is taken once more.
  if (const size_t query = name.rfind('?'); name.find('?') != std::string::npos) {
    name = ReplaceAll(name.substr(0, query), "%2F", "/");
    name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  }
  auto refuse = [why](const std::string& reason) -> std::optional<std::string> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  if (name.empty()) return refuse("the address names no file");
  // The name is used inside the cache folder, where these two would mean the folder itself and its
  // parent.
  if (name == "." || name == "..") return refuse("\"" + name + "\" is not a file name");
  // Read as unsigned, so the bytes of accented letters count as 0x80 and above and pass; as signed
  // values they would be negative and look like control characters.
  for (unsigned char c : name) {
    if (c == '\\') return refuse("the file name holds a backslash");
    if (c < 0x20 || c == 0x7f) return refuse("the file name holds a control character");
  }
  return name;
}

// The arguments are taken by value because the routine goes on after the caller's own variables
// may be gone. The callback runs once, with the picture or with nothing.
engine::Routine FirebaseConnect::DownloadImage(std::string url, std::function<void(Picture)> callback) {
  std::string why;
  const std::optional<std::string> name = ImageFileName(url, &why);
  if (!name) {
    engine::Log::Warning("DownloadImage: the picture at " + url + " is not cached: " + why);
    if (callback) callback(nullptr);
    co_return;
  }
  const platform::PictureCache cache = PictureCacheOf(mConfig);
  // The file name alone identifies a picture in the cache, so two addresses that end in the same
  // name share one file.
  const std::string local = cache.PathFor(*name);
  // A picture already in the cache skips the download and the wait.
  if (!cache.Use(*name)) {
    // Shared with the completion, which may still run after this routine was dropped and then
    // needs the flags to exist.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto stored = std::make_shared<std::atomic<bool>>(false);
    storage->GetFileAsync(url, local, [finished, stored](const platform::CloudError& error) {
      // The result is stored before the finished flag, so whoever sees the flag set reads the
      // right result.
      stored->store(error.ok());
      finished->store(true);
    });
    // The predicate holds a plain pointer: `finished` lives in this frame until the wait ends.
    const std::atomic<bool>* flag = finished.get();
    co_await engine::WaitUntil([flag] { return flag->load(); });
    // The cache is told about the file after a successful download only.
    if (stored->load()) cache.Stored(*name);
  }
  Picture picture = engine::Texture2D::FromFile(local);
  // After a failed download the load yields no usable picture; a null or a placeholder is passed
  // on as nothing, so the caller has one case to test.
  if (callback) callback(picture == nullptr || picture->IsPlaceholder() ? nullptr : picture);
}

}  // namespace OrvelConnect
