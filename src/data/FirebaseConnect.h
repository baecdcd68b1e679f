#pragma once
// The one gateway to the cloud: accounts, database reads and writes of every record path, the
// session upload, client registration through a second instance, and cached pictures. Owned by
// the account manager, which sets the three callbacks and calls every operation. Completions
// (and so every callback) run on the cloud client's worker threads; the gateway only assigns its
// own fields there and hands results on. DownloadImage is a routine for the main loop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/Enumerations.h"
#include "data/Exercise.h"
#include "data/GameInfo.h"
#include "data/PlaySession.h"
#include "data/Prescription.h"
#include "data/User.h"
#include "engine/Clock.h"
#include "engine/Routine.h"
#include "platform/cloud/CloudApp.h"

namespace engine {
class Texture2D;
}

namespace OrvelConnect {

class FirebaseConnect {
 public:
  using Snapshot = std::optional<platform::DataSnapshot>;
  using Picture = std::shared_ptr<engine::Texture2D>;

  static constexpr const char* SECONDARY_INSTANCE = "secondary";

  // Points the default instance at the configuration's servers and follows its account state.
  explicit FirebaseConnect(const platform::CloudConfig& config = platform::CloudConfig::Current(),
                           std::shared_ptr<const engine::Clock> clock = nullptr);
  ~FirebaseConnect();
  FirebaseConnect(const FirebaseConnect&) = delete;
  FirebaseConnect& operator=(const FirebaseConnect&) = delete;

  bool debugMode = true;
  platform::CloudAuth* auth = nullptr;
  platform::DatabaseReference reference;
  platform::CloudStorage* storage = nullptr;
  platform::CloudAuth* auth2 = nullptr;  // made on the first client registration
  platform::DatabaseReference reference2;
  std::function<void()> signInCallback;
  std::function<void(SignInFaults)> signInFailCallback;
  std::function<void()> signOutCallback;

  // uid of the signed-in account; "" while signed out.
  std::string userId() const;
  int32_t reqIndex() const { return mReqIndex.load(); }
  // The push-message registration token; "" until the push service hands one over.
  std::string fcmToken() const;
  void fcmToken(std::string token);
  // The account manager's "signed-in account is a clinician", which decides the session paths.
  void clinician(bool value) { mClinician.store(value); }
  bool clinician() const { return mClinician.load(); }
  // The device's unique identifier (push tokens are filed under it).
  const std::string& deviceUniqueIdentifier() const { return mDeviceId; }

  const platform::CloudConfig& config() const { return mConfig; }

  void SignIn(const std::string& email, const std::string& password);
  void SignOut();
  void AuthStateChanged(std::optional<platform::CloudUser> user);

  // One logged read; the callback gets the request number and the snapshot, or nothing when the
  // read failed.
  void GetValue(const std::string& path, std::function<void(int32_t, Snapshot)> callback);

  void LoadVersionValidity(const std::string& version,
                           std::function<void(std::optional<std::string>)> callback);
  void LoadGameInfo(const std::string& bundleName, std::function<void(GameInfo)> callback);
  // The loads below call `failed`, when given, instead of `callback` when the read fails (no
  // answer, or for a user a record that does not read); the callback alone hears nothing then.
  void LoadUser(const std::string& id, std::function<void(User)> callback, std::function<void()> failed = {});
  void LoadPrescriptions(const std::string& playerId, const std::string& gameName,
                         std::function<void(std::vector<std::pair<std::string, Prescription>>)> callback,
                         std::function<void()> failed = {});
  void LoadPlayerPrefs(const std::string& playerId, const std::string& gameName,
                       std::function<void(std::map<std::string, std::string>)> callback);
  void LoadClients(std::function<void(std::vector<std::pair<std::string, std::string>>)> callback,
                   std::function<void()> failed = {});
  void LoadExercises(std::function<void(std::vector<std::pair<std::string, Exercise>>)> callback,
                     std::function<void()> failed = {});
  void LoadWorkouts(std::function<void(std::vector<std::pair<std::string, Workout>>)> callback,
                    std::function<void()> failed = {});

  void SetFcmToken(const std::string& gameName);
  void SetPlayerPref(const std::string& playerId, const std::string& gameName, const std::string& key,
                     const std::string& value);
  void RemovePlayerPref(const std::string& playerId, const std::string& gameName, const std::string& key);
  void AddNewPrescription(const Prescription& prsc, std::function<void(std::string)> callback);
  void DeletePrescription(const std::string& playerId, const std::string& prscId);
  // Stores the round's writes (totals, today's counts, best score, data file and session
  // record) in the write queue as one batch before it returns; ON_DISK only when they are.
  platform::Stored AddGameResult(const Prescription& prsc, const std::string& prscId,
                                 const std::string& today, bool isHighScore, const std::string& difficulty,
                                 const std::string& gameName, const PlaySession& session);
  void AddNewClient(const std::string& username, const std::string& firstName, const std::string& lastName,
                    int age, int64_t expirationDate,
                    std::function<void(std::string, std::string, Prescription)> successCallback,
                    std::function<void(std::string)> errorCallback);
  // Fetches a picture into the data folder once and reads it from there ever after.
  engine::Routine DownloadImage(std::string url, std::function<void(Picture)> callback);
  void UploadSessionData(const PlaySession& session, const Prescription& prsc);
  // Turns the journals of rounds cut short (by a kill, a crash) into rounds in the write queue,
  // each for the account that played it, marked as interrupted, and removes each journal once
  // its round is stored. `keep` names a round being played now. Answers how many were stored.
  size_t RecoverInterruptedRounds(const std::string& keep = {});
  // Rounds of the signed-in account not yet delivered; whether the disk refuses the queue.
  size_t ResultsWaiting() const;
  bool StorageFailing() const;

  // The cached file name of a picture address, or nothing (with the reason) when the name is not
  // safe to use as a file name in the data folder.
  static std::optional<std::string> ImageFileName(const std::string& url, std::string* why = nullptr);
  // The engine's time since start, "000.00".
  static std::string ClockText();
  // The prescriptions under a read of prescriptions/<uid>, as LoadPrescriptions hands them over:
  // in child order, children without "expiration" and expired ones (at `now`) left out, the day
  // maps filled and the high scores of `gameName` only. A child that does not read is passed
  // to `skipped` with the reason and left out.
  static std::vector<std::pair<std::string, Prescription>> ReadPrescriptions(
      const platform::DataSnapshot& node, const std::string& gameName, int64_t now,
      const std::function<void(const std::string& why)>& skipped);

 private:
  platform::Stored StoreRound(const std::string& uid, bool clinicianAccount, const Prescription& prsc,
                              const std::string& prscId, const std::string& today,
                              const std::string& difficulty, const std::string& gameName,
                              const PlaySession& session);
  // Reads a catalogue (every child of `path` is one record); children that do not parse are
  // logged and left out.
  template <class Record>
  void LoadCatalogue(const std::string& path,
                     std::function<void(std::vector<std::pair<std::string, Record>>)> callback,
                     std::function<void()> failed);
  void Debug(const std::string& line) const;
  // Logs how a session's data file and its record ended: stored, failed or cancelled.
  void ReportSessionUpload(const platform::CloudError& error, const std::string& storagePath,
                           const std::string& recordPath) const;
  void ParseFailure(int32_t request, const std::string& path, const std::string& error) const;

  platform::CloudConfig mConfig;
  std::shared_ptr<const engine::Clock> mClock;
  std::shared_ptr<platform::CloudApp> mApp;
  std::shared_ptr<platform::CloudApp> mApp2;
  int mStateListener = 0;
  std::string mDeviceId;
  std::atomic<int32_t> mReqIndex{0};
  std::atomic<bool> mClinician{false};
  // Written whole on worker threads, read anywhere (one shared_ptr swap each).
  std::atomic<std::shared_ptr<const std::string>> mUserId;
  std::atomic<std::shared_ptr<const std::string>> mFcmToken;
};

}  // namespace OrvelConnect
