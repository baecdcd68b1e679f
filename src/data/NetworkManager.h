#pragma once
// The account manager: who is signed in, which client is being treated, which prescription is
// selected, the catalogues and the picture cache. Owns the cloud gateway and drives sign-in,
// sign-out, the list loads, client and prescription creation, game results and deletions.
// Lives on an object kept across scene changes; one instance for the run. Main thread only:
// the gateway's completions (which arrive on cloud worker threads) are handed to the main loop
// before they touch any field, so screens read these fields and get every callback on the main
// loop. The static time helpers may be called from any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/DateTime.h"
#include "data/Enumerations.h"
#include "data/Exercise.h"
#include "data/FirebaseConnect.h"
#include "data/GameInfo.h"
#include "data/Prescription.h"
#include "data/User.h"
#include "engine/Behaviour.h"

namespace OrvelConnect {

class PlaySession;

// Per-build settings of the account manager. Defaults point at orvel-cloud on loopback; the app
// replaces them from its configuration before the manager is created.
struct AccountSettings {
  // The application's package identifier as built.
  std::string packageId = "com.orvelrehab.hoopshot";
  // Answers an HTTP GET with the caller's public IP address as plain text.
  std::string publicIpEchoUrl = "http://127.0.0.1:8642/ip";
  // The how-to page used when the game's cloud info has none.
  std::string userManualUrl = "http://127.0.0.1:8642/manual";
  // Store-page link prefix on platforms other than Android.
  std::string iosStoreLinkPrefix = "itms-apps://itunes.apple.com/app/";

  static AccountSettings Current();
  static void SetCurrent(const AccountSettings& settings);
};

class NetworkManager : public engine::Behaviour {
 public:
  using Picture = FirebaseConnect::Picture;
  using ClientList = std::vector<std::pair<std::string, std::string>>;
  using PrescriptionList = std::vector<std::pair<std::string, Prescription>>;

  static NetworkManager* instance;
  static constexpr const char* PLUGIN_VERSION = "2-5-1";
  static constexpr const char* LOGIN_SCENE = "0LoginScene";
  static constexpr const char* FIRST_OPENING_KEY = "first-opening";
  static constexpr const char* CLINICIAN_MESSAGE_TYPE = "clinitian-message";

  // The application's package id as built (AccountSettings::packageId).
  static std::string ApplicationPackageId();
  // The id with ".ios" removed and "foxtrail" spelt "foxstrail".
  static std::string AdjustPackageName(std::string identifier);
  // Whether the text has the form of an e-mail address: word characters, dots and hyphens, an
  // "@", a name of word characters and hyphens, then one or more endings of a dot and two or
  // three word characters ("^([\w\.\-]+)@([\w\-]+)((\.(\w){2,3})+)$").
  static bool LooksLikeEmail(std::string_view text);
  // The game id: the package name in lower case with every "." turned into "-".
  static std::string GameNameOf(const std::string& packageName);

  // Seconds from 1970-01-01 00:00:00 to the local wall-clock time, read as if it were UTC
  // (no time-zone conversion), the fraction dropped.
  static std::int64_t UnixTimeNow();
  static std::int64_t UnixTime(const DateTime& dateTime);

  // The location rule on given platform facts: the editor always passes; Android passes at API
  // level 22 or lower without asking, above that when the coarse-location permission answers 0;
  // elsewhere when the location service is on.
  static bool LocationAllowed(bool editor, bool android, int apiLevel,
                              const std::function<bool()>& locationServiceEnabled,
                              const std::function<int(const std::string&)>& checkSelfPermission);
  // The platform's answers for IsLocationOn; the desktop has the service on and grants.
  static inline std::function<bool()> locationServiceEnabled = [] { return true; };
  static inline std::function<int(const std::string&)> checkSelfPermission = [](const std::string&) {
    return 0;
  };

  ~NetworkManager() override;
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  bool debugMode = true;
  std::unique_ptr<FirebaseConnect> firebase;
  std::string pluginVersion = PLUGIN_VERSION;
  bool pluginVersionValidityChecked = false;
  bool pluginVersionValid = false;
  std::string helpVideoUrl;
  std::optional<GameInfo> gameInfo;
  std::string packageName;
  std::string gameName;
  std::string IPAddress;  // "" until known
  bool offlineMode = false;
  bool clinician = false;
  std::int64_t expirationDate = 0;
  std::string userId;
  std::string userName;
  std::string playerId;
  std::string playerName;
  std::optional<ClientList> clientNames;          // sorted; absent until loaded
  std::optional<PrescriptionList> prescriptions;  // sorted; absent while loading
  std::optional<std::vector<std::pair<std::string, Exercise>>> exercises;
  std::optional<std::vector<std::pair<std::string, Workout>>> workouts;
  std::vector<std::pair<std::string, Picture>> images;
  std::optional<Prescription> mPrescription;
  std::string mPrescriptionId;
  // Loads a screen waits on end within READ_DEADLINE_SECONDS: a read that failed or did not
  // answer in time sets its flag (cleared when the load starts again) and its late answer is
  // dropped. The signed-in account's own record, the clinician's clients, the player's
  // prescriptions. A client's record (SelectClient) reports through its callback instead.
  static constexpr float READ_DEADLINE_SECONDS = 10.0f;
  bool userLoadFailed = false;
  bool clientNamesFailed = false;
  bool prescriptionsFailed = false;
  // Reads nobody waits on (the catalogues) are tried again after a failure, first after this
  // long, then twice as long each time up to the maximum.
  static constexpr float RETRY_FIRST_SECONDS = 1.0f;
  static constexpr float RETRY_MAX_SECONDS = 30.0f;

  std::function<void(std::string)> needUpdateCallback;
  std::function<void()> signInCallback;
  std::function<void(SignInFaults)> signInFailCallback;
  std::function<void()> signOutCallback;
  std::function<void(std::string)> clinicianMessageCallback;

  void SignIn(const std::string& email, const std::string& pass);
  void SignOut();
  void LoadPrescriptions();
  void LoadPlayerPrefs();
  void SetPlayerPref(const std::string& key, const std::string& value);
  void RemovePlayerPref(const std::string& key);
  void LoadClients();
  void SelectClient(const std::string& id, std::function<void(bool loaded, bool expired)> callback);
  void DeselectClient();
  void SelectPrescription(const std::string& id);
  // Look-ups in the loaded lists; the last entry with the key wins.
  std::optional<Prescription> GetPrescription(const std::string& id) const;
  std::optional<Exercise> GetExercise(const std::string& id) const;
  std::optional<Workout> GetWorkout(const std::string& id) const;
  void GetImage(const std::string& url, std::function<void(Picture)> callback);
  void AddNewClient(const std::string& username, const std::string& firstName, const std::string& lastName,
                    int age, std::function<void()> successCallback,
                    std::function<void(std::string)> errorCallback);
  void AddNewPrescription(Prescription nPrsc);
  // Hands the round to the gateway; true only when its writes are on disk in the write queue
  // (false when nothing was recorded, or the disk refused it and it is held in memory).
  bool AddGameResult(int time, int reps, const std::string& difficulty, int score, PlaySession& session);
  // Played rounds of the signed-in account whose writes have not reached the server yet, and
  // whether the device's storage refuses writes (results are then held in memory only).
  size_t ResultsWaiting() const;
  bool StorageFailing() const;
  void DeleteCurrentPrsc();
  std::string GetGameHowToLink() const;
  std::string GetHelpVideoUrl() const { return helpVideoUrl; }
  std::string GetGameVideoUrl() const;
  bool IsLocationOn() const;

  // The push service's events; public so the platform (and tests) can deliver them.
  void OnTokenReceived(const std::string& token);
  void OnMessageReceived(const std::map<std::string, std::string>& data);

  // The store page this build updates from.
  std::string StoreLink() const;

  // The answers of the version check and the game-info read, as the gateway hands them over
  // (on the main loop). The update request goes out once both are in and the version is refused.
  void OnVersionAnswer(std::optional<std::string> answer);
  void OnGameInfo(GameInfo info);

 private:
  void Release();
  void Debug(const std::string& line) const;
  // False (with a warning) before the first frame has created the gateway.
  bool GatewayReady(const char* operation) const;
  // Hands work from any thread to the main loop; dropped there if this manager is gone by then.
  // Touches nothing of the manager on the calling thread.
  static void PostWhileAlive(const std::weak_ptr<bool>& alive, std::function<void()> work);
  void OnMainLoop(std::function<void()> work) { PostWhileAlive(mAlive, std::move(work)); }
  // A completion callback of the given argument types that runs `work` on the main loop.
  template <class... A, class F>
  std::function<void(A...)> OnMain(F work) {
    return [alive = std::weak_ptr<bool>(mAlive), work = std::move(work)](A... args) mutable {
      PostWhileAlive(alive, [work, args...]() mutable { work(std::move(args)...); });
    };
  }
  void HandleSignedIn();
  void HandleSignInFailed(SignInFaults fault);
  void HandleSignedOut();
  void UserStep(const std::string& uid, const User& user);
  // Loads each catalogue not loaded yet; a failed load is tried again (RETRY_FIRST_SECONDS) until
  // the catalogue has arrived.
  void LoadCatalogues();
  template <class Record>
  using Catalogue = std::optional<std::vector<std::pair<std::string, Record>>>;
  template <class Record>
  using CatalogueLoader = void (FirebaseConnect::*)(
      std::function<void(std::vector<std::pair<std::string, Record>>)>, std::function<void()>);
  template <class Record>
  void LoadCatalogue(Catalogue<Record> NetworkManager::*catalogue, CatalogueLoader<Record> load,
                     const char* loadName, float retrySeconds);
  // Runs `late` on the main loop once READ_DEADLINE_SECONDS of real time have passed, unless
  // `settled` was set by then; sets it.
  void Deadline(const std::shared_ptr<bool>& settled, std::function<void()> late);
  // Runs `work` after `seconds` of real time, while this manager lives.
  void After(float seconds, std::function<void()> work);
  void StartPublicIpLookup();
  engine::Routine PublicIpRoutine();

  AccountSettings mSettings;
  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
  int mTokenListener = 0;
  int mMessageListener = 0;
  std::uint64_t mSelection = 0;  // grows with every change of player
  bool mUpdateRequested = false;
};

}  // namespace OrvelConnect
