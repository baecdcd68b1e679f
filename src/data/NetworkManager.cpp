/*
 * Holds the account side of the app: who is signed in, which client and prescription are selected,
 * and the lists loaded for them. Start builds the cloud gateway, and signing in leads through
 * HandleSignedIn and UserStep to the client list for a clinician or straight to the prescriptions
 * for a client. Answers arrive later, so the callbacks compare the account, the player or the
 * selection counter with what they were at the request and drop what no longer fits. GameManager
 * reads the selected prescription from here and hands finished rounds to AddGameResult.
 */
#include "data/NetworkManager.h"

#include "data/GameManager.h"
#include "data/PlaySession.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "cloudcommon/AsciiText.h"
#include "data/PlaySession.h"
#include "data/PlayerPrefs.h"
#include "device/AppLink.h"
#include "engine/App.h"
#include "engine/Dispatcher.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/Settings.h"
#include "motion/DeviceManager.h"
#include "platform/cloud/CloudApp.h"
#include "platform/http/HttpClient.h"

namespace OrvelConnect {

namespace {

using cloudcommon::AsciiLower;
using cloudcommon::ReplaceAll;

// Guards the one stored settings object; Current and SetCurrent both hold it for the whole copy,
// so a reader gets either the old settings or the new ones, not a mixture.
std::mutex sSettingsMutex;
// Call only with sSettingsMutex held, because the returned reference points at the shared object
// itself. The local static is built on first use, so it is ready even for code that runs during
// static initialisation.
AccountSettings& SettingsStore() {
  static AccountSettings settings;
  return settings;
}

// Searches from the back, so with a duplicate key the entry added last wins. The result is a copy,
// or empty when the key is absent; changing it does not change the list.
template <class List>
auto FindLast(const List& list, const std::string& key) {
  auto it =
      std::find_if(list.rbegin(), list.rend(), [&key](const auto& entry) { return entry.first == key; });
  using Value = std::decay_t<decltype(it->second)>;
  return it == list.rend() ? std::optional<Value>() : std::optional<Value>(it->second);
}

// Orders clients by name with ASCII case ignored, so "adam" and "Adam" compare equal and the
// stable sort leaves them in the order they came.
void SortClients(NetworkManager::ClientList& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return AsciiLower(a.second) < AsciiLower(b.second); });
}

// The time stamps are compared as decimal text. For stamps with the same number of digits this
// puts the oldest first, and equal stamps keep their order.
void SortPrescriptions(NetworkManager::PrescriptionList& list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return std::to_string(a.second.timeStamp) < std::to_string(b.second.timeStamp);
  });
}

}  // namespace

// Returns a copy taken under the lock, so a later SetCurrent does not change what the caller
// holds. Awake keeps such a copy in mSettings, which therefore stays as it was at that moment.
AccountSettings AccountSettings::Current() {
  std::lock_guard lock(sSettingsMutex);
  return SettingsStore();
}

void AccountSettings::SetCurrent(const AccountSettings& settings) {
  std::lock_guard lock(sSettingsMutex);
  SettingsStore() = settings;
}

NetworkManager* NetworkManager::instance = nullptr;

std::string NetworkManager::ApplicationPackageId() { return AccountSettings::Current().packageId; }

// Maps the package identifier to the spelling used for the game's data:
// "com.orvelrehab.foxtrail.ios" becomes "com.orvelrehab.foxstrail". Running it again changes
// nothing, since "foxstrail" does not contain "foxtrail".
std::string NetworkManager::AdjustPackageName(std::string identifier) {
  return ReplaceAll(ReplaceAll(std::move(identifier), ".ios", ""), "foxtrail", "foxstrail");
}

// Turns a package name into the key used for the game in the cloud: "com.orvelrehab.hoopshot"
// becomes "com-orvelrehab-hoopshot". SignIn compares against names in this form, so a change here
// must be matched there.
std::string NetworkManager::GameNameOf(const std::string& packageName) {
  std::string name = AsciiLower(packageName);
  std::replace(name.begin(), name.end(), '.', '-');
  return name;
}

bool NetworkManager::LooksLikeEmail(std::string_view text) {
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  for (char c : text.substr(0, at))
    if (!word(c) && c != '.' && c != '-') return false;
  const std::string_view domain = text.substr(at + 1);
  const std::size_t dot = domain.find('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  for (char c : domain.substr(0, dot))
    if (!word(c) && c != '-') return false;
  // One or more endings of a dot and two or three word characters.
  std::string_view rest = domain.substr(dot);
  while (!rest.empty()) {
    std::size_t length = 1;
    while (length < rest.size() && word(rest[length])) ++length;
    // The length includes the dot, so 3 to 4 means two or three characters: ".uk" has 3 and
    // passes, ".info" has 5 and fails, and a trailing lone dot has 1 and fails. After an ending,
    // only the end of the text or another dot may follow.
    if (length < 3 || length > 4 || (length < rest.size() && rest[length] != '.')) return false;
    rest.remove_prefix(length);
  }
  return true;
}

std::int64_t NetworkManager::UnixTime(const DateTime& dateTime) { return OrvelConnect::UnixTime(dateTime); }

std::int64_t NetworkManager::UnixTimeNow() { return OrvelConnect::UnixTimeNow(); }

// Takes the platform facts as arguments, so each branch can be exercised without a device. An
// unset callback counts as not allowed.
bool NetworkManager::LocationAllowed(bool editor, bool android, int apiLevel,
                                     const std::function<bool()>& serviceEnabled,
                                     const std::function<int(const std::string&)>& checkPermission) {
  if (editor) return true;
  if (!android) return serviceEnabled && serviceEnabled();
  // Android asks for dangerous permissions at run time only from API level 23; up to 22 they are
  // granted at installation, so there is nothing to check.
  if (apiLevel <= 22) return true;
  // Android reports a granted permission as 0 and a denied one as -1.
  return checkPermission && checkPermission("android.permission.ACCESS_COARSE_LOCATION") == 0;
}

NetworkManager::~NetworkManager() { Release(); }

// The first instance survives scene changes; a later one destroys itself before it touches the
// instance pointer or the links in AppLink, which belong to the first.
void NetworkManager::Awake() {
  if (instance && instance != this) {
    engine::GameObject::Destroy(this);
    return;
  }
  instance = this;
  engine::GameObject::DontDestroyOnLoad(gameObject());
  mSettings = AccountSettings::Current();
  // The order matters: gameName is derived from the adjusted packageName, and requests for game
  // data use gameName.
  packageName = AdjustPackageName(mSettings.packageId);
  gameName = GameNameOf(packageName);
  images.clear();

  AppLink& link = AppLink::instance();
  // These functions capture this object, so Release must clear them before it goes away.
  link.userId = [this] { return userId; };
  link.unixTimeNow = [] { return UnixTimeNow(); };
  link.packageName = [this] { return packageName; };
}

// Sets the sign-in callbacks as soon as the gateway exists, before anything is asked of it. Until
// this has run, firebase is null, which is what GatewayReady tests for.
void NetworkManager::Start() {
  if (instance != this) return;
  firebase = std::make_unique<FirebaseConnect>();
  firebase->signInCallback = OnMain<>([this] { HandleSignedIn(); });
  firebase->signInFailCallback =
      OnMain<SignInFaults>([this](SignInFaults fault) { HandleSignInFailed(fault); });
  firebase->signOutCallback = OnMain<>([this] { HandleSignedOut(); });
  // Rounds cut short by a kill or a crash on an earlier run go into the write queue now, each
  // for the account that played it; they are sent once that account is signed in.
  firebase->RecoverInterruptedRounds();

  // Without a default cloud app no listeners are added and both ids keep their value; Release
  // skips an id of 0.
  if (std::shared_ptr<platform::CloudApp> app = platform::CloudApp::Find(platform::CloudApp::DEFAULT_NAME)) {
    platform::CloudMessaging& messaging = app->Messaging();
    mTokenListener = messaging.AddTokenListener(
        OnMain<const std::string&>([this](const std::string& token) { OnTokenReceived(token); }));
    mMessageListener = messaging.AddMessageListener(OnMain<const std::map<std::string, std::string>&>(
        [this](const std::map<std::string, std::string>& data) { OnMessageReceived(data); }));
  }

  // The flag is kept in the settings, so the login scene is opened from here on the first run
  // only; a missing key reads as 0.
  if (engine::Settings::GetInt(FIRST_OPENING_KEY, 0) == 0) {
    engine::SceneManager::LoadSceneAsync(LOGIN_SCENE);
    engine::Settings::SetInt(FIRST_OPENING_KEY, 1);
  }

  // The version answer and the game information can arrive in either order. Whichever handler runs
  // second finds both and asks for the update if one is needed.
  firebase->LoadVersionValidity(
      pluginVersion, OnMain<std::optional<std::string>>(
                         [this](std::optional<std::string> answer) { OnVersionAnswer(std::move(answer)); }));
  firebase->LoadGameInfo(gameName, OnMain<GameInfo>([this](GameInfo info) { OnGameInfo(std::move(info)); }));
  LoadCatalogues();
  if (IPAddress.empty()) StartPublicIpLookup();
}

void NetworkManager::OnDestroy() { Release(); }

// Runs from both OnDestroy and the destructor; the second call stops at the instance check. The
// same check keeps a duplicate that destroys itself from clearing the links and listeners of the
// live instance.
void NetworkManager::Release() {
  if (instance != this) return;
  instance = nullptr;
  *mAlive = false;
  if (std::shared_ptr<platform::CloudApp> app = platform::CloudApp::Find(platform::CloudApp::DEFAULT_NAME)) {
    if (mTokenListener) app->Messaging().RemoveListener(mTokenListener);
    if (mMessageListener) app->Messaging().RemoveListener(mMessageListener);
  }
  mTokenListener = mMessageListener = 0;
  AppLink& link = AppLink::instance();
  link.userId = nullptr;
  link.unixTimeNow = nullptr;
  link.packageName = nullptr;
}

void NetworkManager::Debug(const std::string& line) const {
  if (debugMode) engine::Log::Info(line);
}

// False until Start has made the gateway. The operation name goes into the warning, so a call that
// came too early can be found in the log.
bool NetworkManager::GatewayReady(const char* operation) const {
  if (firebase) return true;
  engine::Log::Warning(std::string(operation) +
                       ": the cloud gateway starts with the first frame; nothing done");
  return false;
}

// Hands work to the main thread and decides there, not at posting time, whether it may still run.
// The lock fails once the owner is gone, and the flag is false once Release has run on an owner
// that still exists; either way the work is dropped.
void NetworkManager::PostWhileAlive(const std::weak_ptr<bool>& alive, std::function<void()> work) {
  engine::MainThreadDispatcher::Post([alive, work = std::move(work)] {
    std::shared_ptr<bool> live = alive.lock();
    if (live && *live) work();
  });
}

// Without game information the store id is empty and the link is incomplete, so the two handlers
// below call this only once gameInfo is set.
std::string NetworkManager::StoreLink() const {
  const GameInfo info = gameInfo.value_or(GameInfo{});
  if (engine::App::isAndroid()) return "market://details?id=" + info.androidLink;
  return mSettings.iosStoreLinkPrefix + info.iosLink;
}

// An empty optional means this plugin version is not valid. Any text, even an empty one, means
// valid and is kept as the help video's address. The update is requested here only if gameInfo is
// already there; otherwise OnGameInfo does it.
void NetworkManager::OnVersionAnswer(std::optional<std::string> answer) {
  pluginVersionValidityChecked = true;
  helpVideoUrl = answer.value_or("");
  pluginVersionValid = answer.has_value();
  if (!pluginVersionValid && gameInfo && !mUpdateRequested) {
    mUpdateRequested = true;
    if (needUpdateCallback) needUpdateCallback(StoreLink());
  }
}

void NetworkManager::OnGameInfo(GameInfo info) {
  gameInfo = std::move(info);
  // The checked flag separates "not valid" from "not answered yet", as pluginVersionValid alone
  // cannot. mUpdateRequested keeps the request to a single one, whichever handler makes it.
  if (pluginVersionValidityChecked && !pluginVersionValid && !mUpdateRequested) {
    mUpdateRequested = true;
    if (needUpdateCallback) needUpdateCallback(StoreLink());
  }
}

// Asks only for what is still missing, so it can be called repeatedly: Start calls it, and
// UserStep calls it again once an account is known.
void NetworkManager::LoadCatalogues() {
  if (!exercises)
    LoadCatalogue(&NetworkManager::exercises, &FirebaseConnect::LoadExercises, "LoadExercises",
                  RETRY_FIRST_SECONDS);
  if (!workouts)
    LoadCatalogue(&NetworkManager::workouts, &FirebaseConnect::LoadWorkouts, "LoadWorkouts",
                  RETRY_FIRST_SECONDS);
}

// Loads one catalogue into the member that the pointer names, and on failure starts itself again
// after a pause. The pause doubles with each failure until it reaches RETRY_MAX_SECONDS; there is
// no limit on the number of tries.
template <class Record>
void NetworkManager::LoadCatalogue(Catalogue<Record> NetworkManager::*catalogue, CatalogueLoader<Record> load,
                                   const char* loadName, float retrySeconds) {
  if (!firebase) return;
  using List = std::vector<std::pair<std::string, Record>>;
  ((*firebase).*load)(OnMain<List>([this, catalogue](List list) { this->*catalogue = std::move(list); }),
                      OnMain<>([this, catalogue, load, loadName, retrySeconds] {
                        // Another load, such as the one started after sign-in, may have filled the
                        // catalogue already; then this chain of retries ends. The same test is
                        // made again after the pause.
                        if (this->*catalogue) return;
                        Debug(std::string("### ") + loadName + " failed; again in " +
                              std::to_string(static_cast<int>(retrySeconds)) + " s");
                        After(retrySeconds, [this, catalogue, load, loadName, retrySeconds] {
                          if (!(this->*catalogue))
                            LoadCatalogue(catalogue, load, loadName,
                                          std::min(retrySeconds * 2, RETRY_MAX_SECONDS));
                        });
                      }));
}

// The captured work lives in the lambda object, not in the coroutine's frame, so the callable
// given to StartCoroutine has to stay alive until the wait is over.
void NetworkManager::After(float seconds, std::function<void()> work) {
  StartCoroutine([seconds, work = std::move(work)]() -> engine::Routine {
    co_await engine::WaitForSecondsRealtime(seconds);
    work();
  });
}

// Gives a read a time limit. The answer, the failure and this timer share one flag; the first to
// set it acts and the others return, so a late answer is ignored. The flag is a plain bool, so all
// three must run on the same thread.
void NetworkManager::Deadline(const std::shared_ptr<bool>& settled, std::function<void()> late) {
  After(READ_DEADLINE_SECONDS, [settled, late = std::move(late)] {
    if (*settled) return;
    *settled = true;
    late();
  });
}

void NetworkManager::StartPublicIpLookup() {
  StartCoroutine([this] { return PublicIpRoutine(); });
}

// Sends the blocking request on a worker and waits for it frame by frame. The address is stored as
// received, and GameManager copies it into a session when a round starts, so a round begun before
// the answer carries an empty one.
engine::Routine NetworkManager::PublicIpRoutine() {
  struct Lookup {
    std::atomic<bool> done{false};
    platform::HttpResponse response;
  };
  auto lookup = std::make_shared<Lookup>();
  std::shared_ptr<platform::CloudApp> app = platform::CloudApp::Find(platform::CloudApp::DEFAULT_NAME);
  const std::string url = mSettings.publicIpEchoUrl;
  auto get = [lookup, url] {
    platform::HttpOptions options;
    // The expected answer is a single address, so a small limit is enough.
    options.maxResponseBytes = 1024;
    lookup->response = platform::HttpClient(options).Send(platform::HttpRequest{"GET", url, {}, {}, {}});
    // Must come after the response is written: the atomic store publishes it, and the routine
    // reads the response only after it has seen true.
    lookup->done.store(true);
  };
  // With no app, or when the work is not accepted, done would stay false and the wait below would
  // not end, so the routine leaves here.
  if (!app || !app->PostWork(get)) {
    engine::Log::Info("IP retrive Failed!");
    co_return;
  }
  // The frame keeps `lookup` alive while it waits; the worker holds its own share.
  const Lookup* pending = lookup.get();
  co_await engine::WaitUntil([pending] { return pending->done.load(); });
  if (lookup->response.ok()) {
    IPAddress = lookup->response.body;
    engine::Log::Info("IPAddress: " + IPAddress);
  } else {
    // Usually the first sign that no backend answers at the configured address.
    const platform::HttpResponse& answer = lookup->response;
    engine::Log::Warning(
        "IP retrive Failed! (" + url + ": " +
        (answer.reached() ? "HTTP " + std::to_string(answer.status) : answer.errorText) +
        "). Is orvel-cloud running there? ./run.sh starts one; the addresses are in orvel.json.");
  }
}

// Clears the previous account's state first and raises mSelection, so answers still on the way for
// an earlier selection are dropped. Then it either enters offline mode or passes the credentials
// to the gateway, whose answer comes to HandleSignedIn or HandleSignInFailed.
void NetworkManager::SignIn(const std::string& email, const std::string& pass) {
  std::string input = AsciiLower(email);
  clientNames.reset();
  prescriptions.reset();
  userId.clear();
  userName.clear();
  playerId.clear();
  playerName.clear();
  offlineMode = false;
  clinician = false;
  ++mSelection;

  // Offline play needs no gateway: a default prescription is selected with an empty id, and the
  // callback is called directly, so HandleSignedIn and the user record are skipped. In the other
  // games "offline" is treated as an ordinary user name.
  if (input == "offline" && (gameName == "com-orvelrehab-hoopshot" || gameName == "com-orvelrehab-hopbunny" ||
                             gameName == "com-orvelrehab-ironclad")) {
    offlineMode = true;
    mPrescription = Prescription::CreateDefaultPrescription("", "");
    mPrescriptionId.clear();
    if (signInCallback) signInCallback();
    if (DeviceManager::instance) DeviceManager::instance->setAutoConnect(true);
    return;
  }

  if (!GatewayReady("SignIn")) return;
  std::string password = pass;
  // Clients may sign in with a bare user name and no password: "player1" becomes "player1@" plus
  // the configured client domain, with the configured client password. If a password was typed,
  // the input is passed on unchanged.
  if (!LooksLikeEmail(input) && password.empty()) {
    input += "@" + firebase->config().clientEmailDomain;
    password = firebase->config().clientAccountPassword;
  }
  firebase->SignIn(input, password);
}

void NetworkManager::HandleSignedIn() {
  userId = firebase->userId();
  // Journals the queue could not take at the start (a full disk) get another chance; a round
  // being played is left alone.
  firebase->RecoverInterruptedRounds(GameManager::instance && GameManager::instance->session
                                         ? GameManager::instance->session->roundKey
                                         : std::string());
  // Tells the screens before the user record is read, so clinician is still false and no list has
  // loaded at this point. An expired account is therefore reported afterwards, through
  // signInFailCallback.
  if (signInCallback) signInCallback();
  const std::string uid = userId;
  userLoadFailed = false;
  auto settled = std::make_shared<bool>(false);
  auto failed = [this, uid] {
    // A failure that belongs to an earlier account must not mark the present one as failed.
    if (uid != userId) return;
    Debug("### LoadUser " + uid + " failed");
    userLoadFailed = true;
  };
  firebase->LoadUser(uid, OnMain<User>([this, uid, settled](User user) {
                       if (*settled) return;
                       *settled = true;
                       UserStep(uid, user);
                     }),
                     OnMain<>([settled, failed] {
                       if (*settled) return;
                       *settled = true;
                       failed();
                     }));
  Deadline(settled, failed);
}

void NetworkManager::HandleSignInFailed(SignInFaults fault) {
  if (signInFailCallback) signInFailCallback(fault);
}

void NetworkManager::HandleSignedOut() {
  if (signOutCallback) signOutCallback();
}

// Continues the sign-in once the user record is here. A clinician gets the client list and has no
// player until SelectClient; a client is their own player, so prescriptions and preferences load
// at once.
void NetworkManager::UserStep(const std::string& uid, const User& user) {
  // The account changed while its record was on the way: this record is no one's business now.
  if (uid != userId || uid != firebase->userId()) return;
  if (user.IsExpired(UnixTimeNow())) {
    Debug("### User " + uid + " has expired");
    if (signInFailCallback) signInFailCallback(SignInFaults::EXPIRED);
    return;
  }
  clinician = user.IsClinician();
  firebase->clinician(clinician);
  firebase->SetFcmToken(gameName);
  LoadCatalogues();
  userName = user.firstName;
  if (clinician) {
    // Kept for AddNewClient, which passes it on for the clients this clinician creates.
    expirationDate = user.subscriptionExpiration;
    LoadClients();
  } else {
    playerId = userId;
    playerName = user.firstName;
    LoadPrescriptions();
    LoadPlayerPrefs();
  }
}

// Clears the local state before telling the gateway. With userId empty and mSelection raised,
// reads that are still under way no longer match and leave nothing behind.
void NetworkManager::SignOut() {
  prescriptions.reset();
  clientNames.reset();
  mPrescription.reset();
  userId.clear();
  userName.clear();
  playerId.clear();
  playerName.clear();
  offlineMode = false;
  clinician = false;
  mPrescriptionId.clear();
  userLoadFailed = clientNamesFailed = prescriptionsFailed = false;
  ++mSelection;
  if (firebase) {
    firebase->clinician(false);
    firebase->SignOut();
  }
}

// The screens can tell three states apart: no list and no failure flag means still loading, no
// list with the flag means failed, and a list, even an empty one, means loaded.
void NetworkManager::LoadPrescriptions() {
  Debug("### LoadPrescriptions " + playerId);
  prescriptions.reset();
  prescriptionsFailed = false;
  if (playerId.empty() || !GatewayReady("LoadPrescriptions")) return;  // nobody's to read
  const std::string player = playerId;
  const std::uint64_t selection = mSelection;
  auto settled = std::make_shared<bool>(false);
  // The player alone is not enough here. If A is selected at counter 1, then B at 2 and A again at
  // 3, the first read's failure still matches the player, but 1 differs from 3 and it is ignored.
  auto failed = [this, player, selection] {
    if (player != playerId || selection != mSelection) return;
    Debug("### LoadPrescriptions " + player + " failed");
    prescriptionsFailed = true;
  };
  firebase->LoadPrescriptions(player, gameName,
                              OnMain<PrescriptionList>([this, player, settled](PrescriptionList list) {
                                if (*settled) return;
                                *settled = true;
                                if (player != playerId) return;  // the player changed meanwhile
                                SortPrescriptions(list);
                                prescriptions = std::move(list);
                              }),
                              OnMain<>([settled, failed] {
                                if (*settled) return;
                                *settled = true;
                                failed();
                              }));
  Deadline(settled, failed);
}

void NetworkManager::LoadPlayerPrefs() {
  Debug("### LoadPlayerPrefs " + playerId);
  // Emptied before the request, so the last player's preferences are not seen under the new one.
  // No failure callback is passed, so after a failed read the map stays empty.
  PlayerPrefs::ReplaceMap({});
  if (playerId.empty() || !GatewayReady("LoadPlayerPrefs")) return;
  const std::string player = playerId;
  firebase->LoadPlayerPrefs(
      player, gameName,
      OnMain<std::map<std::string, std::string>>([this, player](std::map<std::string, std::string> map) {
        if (player != playerId) return;
        PlayerPrefs::ReplaceMap(std::move(map));
      }));
}

// Writes to the cloud only; the map in PlayerPrefs is not changed here. Without a player, as in
// offline mode, the call does nothing.
void NetworkManager::SetPlayerPref(const std::string& key, const std::string& value) {
  if (playerId.empty() || !firebase) return;
  firebase->SetPlayerPref(playerId, gameName, key, value);
}

void NetworkManager::RemovePlayerPref(const std::string& key) {
  if (playerId.empty() || !firebase) return;
  firebase->RemovePlayerPref(playerId, gameName, key);
}

void NetworkManager::LoadClients() {
  clientNamesFailed = false;
  if (!GatewayReady("LoadClients")) return;
  const std::string account = userId;
  auto settled = std::make_shared<bool>(false);
  auto failed = [this, account] {
    // The old list is not cleared when a reload starts, and AddNewClient may create one meanwhile;
    // with a list present, a failed read is not reported.
    if (account != userId || clientNames) return;
    Debug("### LoadClients failed");
    clientNamesFailed = true;
  };
  firebase->LoadClients(OnMain<ClientList>([this, account, settled](ClientList list) {
                          if (*settled) return;
                          *settled = true;
                          if (account != userId) return;
                          SortClients(list);
                          clientNames = std::move(list);
                        }),
                        OnMain<>([settled, failed] {
                          if (*settled) return;
                          *settled = true;
                          failed();
                        }));
  Deadline(settled, failed);
}

// The callback gets (true, false) when the client is selected, (true, true) when the account has
// expired, and (false, false) when the read failed or took too long. A selection overtaken by
// another gets no callback.
void NetworkManager::SelectClient(const std::string& id,
                                  std::function<void(bool loaded, bool expired)> callback) {
  Debug("### SelectClient " + id);
  if (id == playerId) {
    if (callback) callback(true, false);
    return;
  }
  DeselectClient();
  if (!GatewayReady("SelectClient")) return;
  // Taken after DeselectClient, which raises the counter itself; a value taken earlier would never
  // match and each answer would be dropped.
  const std::uint64_t selection = mSelection;
  // A read that fails or does not answer in time is told as not loaded, so the screen that
  // waits on it can say so and go back.
  auto settled = std::make_shared<bool>(false);
  auto failed = [this, id, selection, callback] {
    if (selection != mSelection) return;
    Debug("### SelectClient " + id + " failed");
    if (callback) callback(false, false);
  };
  firebase->LoadUser(id, OnMain<User>([this, id, selection, callback, settled](User user) {
                       if (*settled) return;
                       *settled = true;
                       if (selection != mSelection) return;  // another selection came after this one
                       if (user.IsExpired(UnixTimeNow())) {
                         if (callback) callback(true, true);
                         return;
                       }
                       // Set only once the record is here and not expired; until then no player is
                       // selected, so nothing can be stored for the wrong one.
                       playerId = id;
                       playerName = user.firstName + " " + user.lastName;
                       // Called before the prescriptions are requested, so they are still absent
                       // when the callback runs.
                       if (callback) callback(true, false);
                       LoadPrescriptions();
                       LoadPlayerPrefs();
                     }),
                     OnMain<>([settled, failed] {
                       if (*settled) return;
                       *settled = true;
                       failed();
                     }));
  Deadline(settled, failed);
}

// Drops everything that belongs to the player and raises mSelection, which makes answers for the
// earlier selection stale.
void NetworkManager::DeselectClient() {
  playerId.clear();
  playerName.clear();
  prescriptions.reset();
  mPrescription.reset();
  mPrescriptionId.clear();
  ++mSelection;
  PlayerPrefs::ReplaceMap({});
}

// An id that is not in the list leaves nothing selected. The selected prescription is a copy,
// which is why AddGameResult has to write its changes back into the list.
void NetworkManager::SelectPrescription(const std::string& id) {
  Debug("### SelectPrescription " + id);
  if (DeviceManager::instance) DeviceManager::instance->ResetStartEndPositions(0);
  mPrescription.reset();
  mPrescriptionId.clear();
  if (std::optional<Prescription> found = GetPrescription(id)) {
    mPrescription = std::move(found);
    mPrescriptionId = id;
  }
}

// Empty both when the list has not loaded and when the id is not in it.
std::optional<Prescription> NetworkManager::GetPrescription(const std::string& id) const {
  return prescriptions ? FindLast(*prescriptions, id) : std::nullopt;
}

std::optional<Exercise> NetworkManager::GetExercise(const std::string& id) const {
  return exercises ? FindLast(*exercises, id) : std::nullopt;
}

std::optional<Workout> NetworkManager::GetWorkout(const std::string& id) const {
  return workouts ? FindLast(*workouts, id) : std::nullopt;
}

// A picture already in the cache is handed over before this returns; otherwise the callback runs
// when the download ends. A null picture is not cached, so the next request for that address tries
// again.
void NetworkManager::GetImage(const std::string& url, std::function<void(Picture)> callback) {
  for (const auto& [address, picture] : images) {
    if (address == url) {
      if (callback) callback(picture);
      return;
    }
  }
  if (!GatewayReady("GetImage")) {
    if (callback) callback(nullptr);
    return;
  }
  StartCoroutine(firebase->DownloadImage(url, [this, url, callback](Picture picture) {
    if (picture) images.emplace_back(url, picture);
    if (callback) callback(picture);
  }));
}

// Only a clinician can do this. On success the new client becomes the selected player, with the
// first prescription as the whole list; no prescription is selected yet.
void NetworkManager::AddNewClient(const std::string& username, const std::string& firstName,
                                  const std::string& lastName, int age, std::function<void()> successCallback,
                                  std::function<void(std::string)> errorCallback) {
  if (!clinician || !GatewayReady("AddNewClient")) return;
  firebase->AddNewClient(
      AsciiLower(username), firstName, lastName, age, expirationDate,
      OnMain<std::string, std::string, Prescription>(
          [this, firstName, lastName, successCallback](std::string uid, std::string key, Prescription prsc) {
            const std::string name = firstName + " " + lastName;
            // The client list may not have loaded yet; it is then started with this one entry.
            if (!clientNames) clientNames.emplace();
            clientNames->emplace_back(uid, name);
            SortClients(*clientNames);
            // Without this, a SelectClient answer still on the way would replace the new client as
            // the selected player.
            ++mSelection;
            playerId = uid;
            playerName = name;
            PlayerPrefs::ReplaceMap({});
            prescriptions = PrescriptionList{{key, std::move(prsc)}};
            if (successCallback) successCallback();
          }),
      OnMain<std::string>([errorCallback](std::string message) {
        if (errorCallback) errorCallback(std::move(message));
      }));
}

// Takes a copy, because the owner, the times and the totals are overwritten here whatever the
// caller put in them. A prescription copied from an older one thus starts with no played time or
// repetitions.
void NetworkManager::AddNewPrescription(Prescription nPrsc) {
  if (playerId.empty()) {
    engine::Log::Error("AddNewPrescription: no client is selected; the prescription is not stored");
    return;
  }
  if (!GatewayReady("AddNewPrescription")) return;
  const DateTime now = DateTime::Now();
  nPrsc.timeStamp = UnixTime(now);
  nPrsc.client = playerId;
  nPrsc.clinician = userId;
  nPrsc.expiration = UnixTime(now.AddYears(100));
  nPrsc.totalPlayedTime = 0;
  nPrsc.totalReps = 0;
  mPrescription = nPrsc;
  // Must be cleared before the call below: the callback sets the new key during that call, and
  // clearing afterwards would lose it.
  mPrescriptionId.clear();
  // The gateway hands the key back at once, on this thread.
  firebase->AddNewPrescription(nPrsc, [this, nPrsc](std::string key) {
    mPrescriptionId = key;
    if (prescriptions) prescriptions->emplace_back(key, nPrsc);
  });
}

// Adds the round to the selected prescription, then stores both through the gateway. True means
// the round is on disk; GameManager then discards its journal, and on false it keeps the journal
// so the round can be sent later.
bool NetworkManager::AddGameResult(int time, int reps, const std::string& difficulty, int score,
                                   PlaySession& session) {
  engine::Log::Info("Add Game Result " + std::to_string(time) + " " + std::to_string(reps) + " " +
                    difficulty + " " + std::to_string(score));
  if (!mPrescription || mPrescriptionId.empty() || playerId.empty() || !GatewayReady("AddGameResult")) {
    engine::Log::Error("Add Game Result: no stored prescription is selected; the result is not recorded");
    return false;
  }
  std::string today;
  bool isHighScore = false;
  // Comes before the store because the gateway receives the updated totals together with today and
  // isHighScore.
  mPrescription->AddGameResult(time, reps, difficulty, score, today, isHighScore);
  if (prescriptions) {
    // Searches from the back, as FindLast does, so the entry updated is the one GetPrescription
    // would return for this id.
    for (auto it = prescriptions->rbegin(); it != prescriptions->rend(); ++it) {
      if (it->first == mPrescriptionId) {
        it->second = *mPrescription;
        break;
      }
    }
  }
  session.playedTime = time;
  // The session takes the count straight from the first device pair; the argument serves only when
  // there is no device manager.
  session.playedReps =
      DeviceManager::instance ? DeviceManager::instance->GetDevicePair(0).repetitionNumber : reps;
  session.gameScore = score;
  return firebase->AddGameResult(*mPrescription, mPrescriptionId, today, isHighScore, difficulty, gameName,
                                 session) == platform::Stored::ON_DISK;
}

// Reports 0 while nobody is signed in, even if the queue still holds rounds.
size_t NetworkManager::ResultsWaiting() const {
  if (!firebase || userId.empty()) return 0;
  return firebase->ResultsWaiting();
}

bool NetworkManager::StorageFailing() const { return firebase && firebase->StorageFailing(); }

void NetworkManager::DeleteCurrentPrsc() {
  // A prescription and its history are removed only by the clinician; the backend refuses it
  // too, so a client's attempt would only lose the selection here.
  if (!clinician) {
    engine::Log::Error("DeleteCurrentPrsc: only a clinician deletes a prescription");
    return;
  }
  // Without both keys the path would name all of a player's prescriptions.
  if (!playerId.empty() && !mPrescriptionId.empty() && GatewayReady("DeleteCurrentPrsc")) {
    firebase->DeletePrescription(playerId, mPrescriptionId);
    if (prescriptions) {
      auto it = std::find_if(prescriptions->begin(), prescriptions->end(),
                             [this](const auto& entry) { return entry.first == mPrescriptionId; });
      if (it != prescriptions->end()) prescriptions->erase(it);
    }
  }
  // The selection is dropped even when the condition above stopped the deletion.
  mPrescription.reset();
  mPrescriptionId.clear();
}

// A game without its own instructions falls back to the user manual from the settings.
std::string NetworkManager::GetGameHowToLink() const {
  if (gameInfo && !gameInfo->howToLink.empty()) return gameInfo->howToLink;
  return mSettings.userManualUrl;
}

std::string NetworkManager::GetGameVideoUrl() const { return gameInfo ? gameInfo->videoUrl : std::string(); }

bool NetworkManager::IsLocationOn() const {
  return LocationAllowed(engine::App::isEditor(), engine::App::isAndroid(), engine::App::apiLevel(),
                         locationServiceEnabled, checkSelfPermission);
}

// The token is given to the gateway first, since SetFcmToken receives only the game name. UserStep
// makes the same call, which covers a token that came before the sign-in.
void NetworkManager::OnTokenReceived(const std::string& token) {
  if (token.empty() || !firebase) return;
  firebase->fcmToken(token);
  firebase->SetFcmToken(gameName);
}

void NetworkManager::OnMessageReceived(const std::map<std::string, std::string>& data) {
  auto type = data.find("type");
  auto message = data.find("message");
  // The order of the tests matters: type is compared with end before it is read. Messages of
  // another type, or without text, are ignored.
  if (type == data.end() || type->second != CLINICIAN_MESSAGE_TYPE || message == data.end()) return;
  if (clinicianMessageCallback) clinicianMessageCallback(message->second);
}

}  // namespace OrvelConnect
