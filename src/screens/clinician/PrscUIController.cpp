/*
 * Runs the prescriptions screen as a state machine with one page per state. Build makes the frame
 * and the pages and wires their buttons to the hub; a handler stores the choice made and calls
 * SetState, which switches the page, title, name and frame buttons. Update waits in LOAD_USER for
 * the account's data, picks the first page, and watches for failed loads. A new prescription
 * gathers its fields in createdPrsc over several states until OnGoalSet hands it to the account.
 * Account answers are posted to the main thread and dropped if the hub is gone.
 */
#include "screens/clinician/PrscUIController.h"

#include <array>
#include <utility>

#include "data/GameManager.h"
#include "data/NetworkManager.h"
#include "engine/App.h"
#include "engine/Dispatcher.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollRect.h"
#include "motion/DeviceManager.h"
#include "screens/clinician/ClientList.h"
#include "screens/clinician/ClientListItem.h"
#include "screens/clinician/ClientRegister.h"
#include "screens/clinician/ClinicianWidgets.h"
#include "screens/clinician/ExcDetails.h"
#include "screens/clinician/ExcDetailsPage.h"
#include "screens/clinician/HelpPage.h"
#include "screens/clinician/PrscGalleryPage.h"
#include "screens/clinician/PrscView.h"
#include "screens/clinician/PrscViewPage.h"
#include "screens/clinician/SelectJoint.h"
#include "screens/clinician/SelectJointPage.h"
#include "screens/clinician/SelectMovement.h"
#include "screens/clinician/SelectMovementPage.h"
#include "screens/clinician/SelectWorkout.h"
#include "screens/clinician/SelectWorkoutPage.h"
#include "screens/clinician/SetGoal.h"
#include "screens/clinician/SetGoalPage.h"
#include "screens/clinician/YoutubePlayerController.h"
#include "screens/setup/SettingsScript.h"
#include "screens/setup/SetupWidgets.h"
#include "screens/setup/UIFuncs.h"
#include "shell/AlertBoxManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TextTranslator.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

using W = SetupWidgets;
using engine::Color;
using engine::GameObject;
using S = PrscUIController::States;

PrscUIController* PrscUIController::instance = nullptr;

namespace {

// StateName indexes this by the enum's value, so the names must stand in the order of States. A
// name left out at the end would compile and give an empty string.
constexpr std::array<std::string_view, PrscUIController::STATE_COUNT> STATE_NAMES = {
    "LOAD_USER",      "CLIENT_LIST",     "CLIENT_REGISTER",    "PRSC_GALLERY",
    "PRSC_VIEW",      "EXC_DETAILS",     "SELECT_CREATION_BY", "SELECT_JOINT",
    "SELECT_WORKOUT", "SELECT_MOVEMENT", "SET_GOAL",           "SUGGESTED_GAMES"};

constexpr Color NAME_INK = Color::FromRgba32(214, 234, 232);
// Where the pages sit: right of the side bar, under the title and name, with the canvas's margin
// below. Every page is laid out for this size.
constexpr engine::Rect CONTENT = ClinicianWidgets::PAGE_AREA;

// Without a translation manager the key itself is returned, so an alert still has some text.
std::string Phrase(const char* key) {
  return TranslationManager::instance ? TranslationManager::instance->Translate(key, true) : std::string(key);
}

NetworkManager* Account() { return NetworkManager::instance; }

// Accepts null, so Start and SetState can go through all pages and buttons without checking which
// of them exist.
void SetShown(GameObject* object, bool shown) {
  if (object) object->SetActive(shown);
}

// The page fills its parent, so it takes the size of the Pages element, which is CONTENT.
GameObject* Page(const std::string& name, GameObject* content) {
  GameObject* page = GameObject::Create(name, content);
  page->AddComponent<engine::RectTransform>()->fillParent = true;
  return page;
}

// The client list: its rows in a column that scrolls when it is longer than the page, the
// spinner in the middle while it loads.
GameObject* BuildClientList(GameObject* content) {
  GameObject* page = Page("ClientList", content);
  auto* list = page->AddComponent<ClientList>();
  GameObject* view =
      W::Element("ClientListView", {(CONTENT.width - 1200) / 2, 0, 1200, CONTENT.height}, page);
  auto* scroll = view->AddComponent<engine::ScrollRect>();
  list->itemsContainer = W::Element("ClientRows", {0, 0, 1200, CONTENT.height}, view);
  scroll->SetContent(list->itemsContainer);
  auto* column = list->itemsContainer->AddComponent<engine::VerticalLayoutGroup>();
  column->spacing = 24;
  column->childControlCrossSize = true;
  column->fitContent = true;
  // The template builds a single row under a given parent. The first row is made with it at once,
  // so the pool starts with one entry.
  list->itemTemplate = [](GameObject* parent) { return ClientListItem::Build(parent); };
  list->itemsPool.push_back(list->itemTemplate(list->itemsContainer));
  list->loadingSpinner =
      ClinicianWidgets::Spinner("ClientListSpinner", {(CONTENT.width - 96) / 2, 340, 96, 96}, page);
  return page;
}

// The registration form: three names, the age with its arrows, and the register button.
ClientRegister* BuildClientRegister(GameObject* content) {
  GameObject* page = Page("ClientRegister", content);
  GameObject* card = W::Element("RegisterCard", {(CONTENT.width - 900) / 2, 0, 900, CONTENT.height}, page);
  W::Card(card);
  auto* form = page->AddComponent<ClientRegister>();
  using Type = engine::InputField::ContentType;
  form->usernameInput =
      ClinicianWidgets::Input("UsernameInput", {64, 92, 772, 100}, card, "username", Type::EmailAddress);
  form->firstNameInput =
      ClinicianWidgets::Input("FirstNameInput", {64, 256, 772, 100}, card, "first-name", Type::Name);
  form->lastNameInput =
      ClinicianWidgets::Input("LastNameInput", {64, 420, 772, 100}, card, "last-name", Type::Name);
  // An edit in any of the three fields runs the same form handler, which is not told which field
  // changed.
  for (engine::InputField* input : {form->usernameInput, form->firstNameInput, form->lastNameInput}) {
    input->characterLimit = 64;
    input->onValueChanged.AddListener([form](const std::string&) { form->OnFieldsChanged(); });
  }

  W::Label(W::Element("AgeCaption", {64, 560, 200, 100}, card), "age", ShellLook::BODY_TEXT, ShellLook::QUIET,
           engine::TextAnchor::MiddleLeft);
  engine::Button* down = ClinicianWidgets::IconButton("AgeDownButton", {288, 560, 100, 100}, card, "minus");
  GameObject* ageBox = W::Element("AgeValue", {412, 560, 200, 100}, card);
  W::Card(ageBox, Color::white());
  form->ageText = W::Text(ageBox, ShellLook::TITLE_TEXT, ShellLook::INK);
  engine::Button* up = ClinicianWidgets::IconButton("AgeUpButton", {636, 560, 100, 100}, card, "plus");
  // Each arrow reports its click, press and release separately. The press and release handlers
  // belong together: a hold begun by one is ended by the other, so wire both or neither.
  down->onClick.AddListener([form] { form->OnAgeDn(); });
  down->onPointerDown.AddListener([form] { form->OnAgeDnHold(); });
  down->onPointerUp.AddListener([form] { form->OnAgeDnRelease(); });
  up->onClick.AddListener([form] { form->OnAgeUp(); });
  up->onPointerDown.AddListener([form] { form->OnAgeUpHold(); });
  up->onPointerUp.AddListener([form] { form->OnAgeUpRelease(); });

  form->registerBtn = W::Button("RegisterButton", {64, 708, 772, 112}, card, "register-btn", true);
  form->busySpinner = ClinicianWidgets::Spinner("RegisterSpinner", {760, 560, 100, 100}, card);
  form->registerBtn->onClick.AddListener([form] { form->OnRegisterBtn(); });
  return form;
}

GameObject* BuildLoadUser(GameObject* content) {
  GameObject* page = Page("LoadUser", content);
  // The page has no component of its own to switch the spinner on, so it is active from the start
  // and is seen whenever the page is.
  ClinicianWidgets::Spinner("LoadUserSpinner", {(CONTENT.width - 96) / 2, 300, 96, 96}, page)
      ->SetActive(true);
  W::Label(W::Element("LoadUserText", {(CONTENT.width - 800) / 2, 420, 800, 64}, page), "loading-desc",
           ShellLook::BODY_TEXT, Color::white());
  return page;
}

GameObject* BuildCreationChoice(GameObject* content, PrscUIController* hub) {
  GameObject* page = Page("SelectCreationBy", content);
  // Centres two buttons of 480 with a gap of 40, 1000 in all. The second therefore starts at left
  // + 520; change the width or gap and that offset must follow.
  const float left = (CONTENT.width - 2 * 480 - 40) / 2;
  engine::Button* byJoint = W::Button("ByJointButton", {left, 300, 480, 200}, page, "by-joint-btn", true);
  byJoint->onClick.AddListener([hub] { hub->SelectCreationByJoint(); });
  engine::Button* byWorkout =
      W::Button("ByWorkoutButton", {left + 520, 300, 480, 200}, page, "by-workout-btn", true);
  byWorkout->onClick.AddListener([hub] { hub->SelectCreationByWorkout(); });
  return page;
}

}  // namespace

// The cast to an unsigned index lets one comparison catch negative values as well as values past
// the end; both give "UNKNOWN".
std::string_view PrscUIController::StateName(States s) {
  const auto index = static_cast<std::size_t>(s);
  return index < STATE_NAMES.size() ? STATE_NAMES[index] : std::string_view("UNKNOWN");
}

// Creates the page components first and fills them with their contents afterwards. The handlers
// capture the plain hub pointer; the buttons they belong to sit under the hub's own screen object.
// No state is entered here: Awake and Start set the first one.
PrscUIController* PrscUIController::Build() {
  GameObject* screen = W::Screen("PrescriptionsScreen");
  auto* hub = screen->AddComponent<PrscUIController>();

  // The frame: back at the top left corner, title and name beside it, how-to and logout at the
  // top right, the side bar to the devices and positions screens.
  engine::Button* back = W::Button("BackButton", {32, 32, 220, 96}, screen, "back-btn");
  back->onClick.AddListener([hub] { hub->OnBackBtn(); });
  hub->backBtn = back->gameObject();
  hub->titleTranslator = W::Label(W::Element("Title", {290, 28, 1000, 84}, screen), "", ShellLook::TITLE_TEXT,
                                  Color::white(), engine::TextAnchor::MiddleLeft);
  hub->titleTranslator->text->fontStyle = engine::FontStyle::Bold;
  hub->nameTxt = W::Text(W::Element("Name", {290, 112, 1000, 56}, screen), ShellLook::BODY_TEXT, NAME_INK,
                         engine::TextAnchor::MiddleLeft);
  engine::Button* howTo = W::Button("HowToButton", {1316, 32, 320, 96}, screen, "how-to-btn");
  howTo->onClick.AddListener([hub] { hub->OnHowToPlayBtn(); });
  hub->howToBtn = howTo->gameObject();
  engine::Button* logout = W::Button("LogoutButton", {1668, 32, 220, 96}, screen, "logout-btn");
  logout->onClick.AddListener([hub] { hub->Logout(); });
  hub->logoutBtn = logout->gameObject();
  // The exit button (Android only) at the bottom of the side bar, clear of the pages.
  engine::Button* exit = W::Button("ExitButton", {32, 952, 240, 96}, screen, "exit-btn");
  exit->onClick.AddListener([hub] { hub->OnQuit(); });
  hub->exitBtn = exit->gameObject();
  // Hidden until Start decides by platform.
  hub->exitBtn->SetActive(false);

  // Three buttons 120 high with gaps of 32 start at 0, 152 and 304 and end at 424, the height
  // given here. A fourth would need a taller element and would run into the language button at
  // 832.
  hub->leftNavBtns = W::Element("LeftNavButtons", {32, 300, 240, 424}, screen);
  engine::Button* devices = W::Button("DevicesButton", {0, 0, 240, 120}, hub->leftNavBtns, "devices-btn");
  devices->onClick.AddListener([hub] { hub->OnDeviceBtn(); });
  engine::Button* positions =
      W::Button("PositionsButton", {0, 152, 240, 120}, hub->leftNavBtns, "positions-btn");
  positions->onClick.AddListener([hub] { hub->OnPositionBtn(); });
  // The settings menu's way to the one- or two-player choice.
  auto* settings = hub->leftNavBtns->AddComponent<SettingsScript>();
  engine::Button* players = W::Button("PlayersButton", {0, 304, 240, 120}, hub->leftNavBtns, "players-title");
  players->onClick.AddListener([settings] { settings->ShowMultiplayer(); });
  // Read once, while the screen is built. The view's isMultiplayer callback below reads this field
  // each time it is called, so a later change to the field reaches the view.
  hub->isMultiplayer = UIFuncs::IsMultiplayer();
  // After the side bar's buttons, below which it stands: Tab reaches it in reading order.
  ClinicianWidgets::LanguageMenu("LanguageButton", {32, 832, 240, 96}, screen);

  GameObject* content = W::Element("Pages", CONTENT, screen);
  hub->loadUser = BuildLoadUser(content);
  hub->clientList = BuildClientList(content);
  hub->clientRegister = BuildClientRegister(content);
  hub->prscGallery = Page("PrscGallery", content);
  hub->prscView = Page("PrscView", content)->AddComponent<PrscView>();
  hub->excDetails = Page("ExcDetails", content)->AddComponent<ExcDetails>();
  hub->selectCreationByMenu = BuildCreationChoice(content, hub);
  hub->selectJointMenu = Page("SelectJoint", content)->AddComponent<SelectJoint>();
  hub->selectWorkoutMenu = Page("SelectWorkout", content)->AddComponent<SelectWorkout>();
  hub->selectMovementMenu = Page("SelectMovement", content)->AddComponent<SelectMovement>();
  hub->setGoalMenu = Page("SetGoal", content)->AddComponent<SetGoal>();
  hub->suggestedGamesMenu = Page("SuggestedGames", content);

  // The pages' contents.
  PrscGalleryPage::Build(hub->prscGallery);
  PrscViewPage* view = PrscViewPage::Build(hub->prscView->gameObject());
  view->onExerciseTile = [hub] { hub->OnExerciseTile(); };
  // The view has deleted the prescription itself by then.
  view->onDeleted = [hub] { hub->SetState(States::PRSC_GALLERY); };
  view->isMultiplayer = [hub] { return hub->isMultiplayer; };
  ExcDetailsPage::Build(hub->excDetails->gameObject());
  SelectJointPage::Build(hub->selectJointMenu->gameObject());
  SelectWorkoutPage::Build(hub->selectWorkoutMenu->gameObject());
  SelectMovementPage::Build(hub->selectMovementMenu);
  SetGoalPage::Build(hub->setGoalMenu->gameObject());
  // Over everything: the help, with the video of the page's part.
  hub->helpPage = HelpPage::Build(screen);
  hub->howToVideo = hub->helpPage->video;
  return hub;
}

// Gives null for a page that was not built and for a value outside the enum. SetShown accepts that
// null, so the loops over all states need no special case.
GameObject* PrscUIController::PageOf(States s) const {
  switch (s) {
    case S::LOAD_USER:
      return loadUser;
    case S::CLIENT_LIST:
      return clientList;
    case S::CLIENT_REGISTER:
      return clientRegister ? clientRegister->gameObject() : nullptr;
    case S::PRSC_GALLERY:
      return prscGallery;
    case S::PRSC_VIEW:
      return prscView ? prscView->gameObject() : nullptr;
    case S::EXC_DETAILS:
      return excDetails ? excDetails->gameObject() : nullptr;
    case S::SELECT_CREATION_BY:
      return selectCreationByMenu;
    case S::SELECT_JOINT:
      return selectJointMenu ? selectJointMenu->gameObject() : nullptr;
    case S::SELECT_WORKOUT:
      return selectWorkoutMenu ? selectWorkoutMenu->gameObject() : nullptr;
    case S::SELECT_MOVEMENT:
      return selectMovementMenu ? selectMovementMenu->gameObject() : nullptr;
    case S::SET_GOAL:
      return setGoalMenu ? setGoalMenu->gameObject() : nullptr;
    case S::SUGGESTED_GAMES:
      return suggestedGamesMenu;
  }
  return nullptr;
}

// self_ is a shared holder of the hub's address. Account callbacks keep only a weak reference to
// it, which tells them later whether the hub still exists without keeping anything alive.
void PrscUIController::Awake() {
  instance = this;
  state = S::LOAD_USER;
  self_ = std::make_shared<PrscUIController*>(this);
}

// Dropping self_ makes the weak references in pending callbacks fail to lock, unless one is being
// run at that moment. The instance is cleared only if it is still this hub, so a newer hub that
// has already registered keeps its place.
void PrscUIController::OnDestroy() {
  self_.reset();
  if (instance == this) instance = nullptr;
}

// Sets up the waiting screen directly instead of through SetState: empty title and name, no side
// bar, no back button. Logout stays visible, so the user can leave while the account is loading.
void PrscUIController::Start() {
  SetShown(backBtn, false);
  SetShown(logoutBtn, true);
  if (titleTranslator) titleTranslator->Clean();
  if (nameTxt) nameTxt->text.clear();
  SetShown(leftNavBtns, false);
  SetShown(howToBtn, false);
  SetShown(exitBtn, engine::App::isAndroid());
  for (int i = 0; i < STATE_COUNT; ++i) {
    const auto s = static_cast<States>(i);
    SetShown(PageOf(s), s == S::LOAD_USER);
  }
  // A scan is started only if no device is connected, so an existing connection is left alone.
  if (DeviceManager::instance && !DeviceManager::instance->IsConnected())
    DeviceManager::instance->RestartScan();
}

// Looks at each failure flag only in the state that waits for that load, and clears it before
// acting, so one failure gives one alert although this runs every frame. A failure flagged during
// another state is left alone here until its own state is entered.
void PrscUIController::WatchFailedLoads(NetworkManager& account) {
  AlertBoxManager* alerts = AlertBoxManager::Instance;
  if (state == S::LOAD_USER && account.userLoadFailed) {
    // Without the account's record there is nothing to show: back to the sign-in.
    account.userLoadFailed = false;
    if (alerts) alerts->CreateAlertBox(Phrase("connect-to-net-alert"), true);
    account.SignOut();
    return;
  }
  if (state == S::CLIENT_LIST && account.clientNamesFailed) {
    account.clientNamesFailed = false;
    if (alerts) {
      alerts->CreateAlertBox(
          Phrase("failed-fetch-clients-alert"),
          [] {
            // Runs when the alert is answered, possibly much later. The account is therefore
            // looked up afresh, and the load starts only if the names have not arrived in the
            // meantime.
            if (NetworkManager::instance && !NetworkManager::instance->clientNames)
              NetworkManager::instance->LoadClients();
          },
          true);
    }
    return;
  }
  if (state == S::PRSC_GALLERY && account.prescriptionsFailed) {
    account.prescriptionsFailed = false;
    // A clinician has the client list to fall back on, so the client is deselected and that list
    // shown. A player has no page before the gallery, so the alert offers to load again instead.
    if (account.clinician) {
      // As for a client whose record does not load: said, and back to the client list.
      if (alerts) alerts->CreateAlertBox(Phrase("failed-fetch-client-alert"), true);
      account.DeselectClient();
      SetState(S::CLIENT_LIST);
    } else if (alerts) {
      alerts->CreateAlertBox(
          Phrase("failed-fetch-prescriptions-alert"),
          [] {
            // As for the client names: the list may have arrived while the alert was open, and
            // then nothing is loaded.
            if (NetworkManager::instance && !NetworkManager::instance->prescriptions)
              NetworkManager::instance->LoadPrescriptions();
          },
          true);
    }
  }
}

// Failed loads are watched in every state, and first, since handling one may change the state. The
// rest only finds the way out of LOAD_USER, so it does nothing once another page has been chosen.
void PrscUIController::Update() {
  NetworkManager* account = Account();
  if (!account) return;
  WatchFailedLoads(*account);
  if (state != S::LOAD_USER) return;
  // A user name is the sign that the account's record is there. The order matters: a prescription
  // already chosen goes straight to its view, whether the user is a clinician or not; only then
  // does a player get the gallery, or a clinician without a client the client list.
  if (!account->userName.empty()) {
    if (account->mPrescription) {
      SetState(S::PRSC_VIEW);
    } else if (!account->clinician) {
      SetState(S::PRSC_GALLERY);
    } else if (account->playerId.empty()) {
      SetState(S::CLIENT_LIST);
    }
  } else if (account->offlineMode) {
    SetState(S::PRSC_VIEW);
  }
}

// The how-to button moves into the corner when logout is hidden and back beside it when logout is
// shown. It reads logout's current visibility, so it must run after that has been set.
void PrscUIController::PlaceHowTo() {
  if (!howToBtn || !logoutBtn) return;
  if (auto* rect = howToBtn->GetComponent<engine::RectTransform>())
    rect->rect.x = logoutBtn->activeSelf() ? HOW_TO_BESIDE_LOGOUT_X : HOW_TO_IN_CORNER_X;
}

// The state is stored before the pages are switched, so code that runs as a page is switched on
// already sees the new state. Entering the current state again is allowed and repeats its setup. A
// case that leaves a frame button alone inherits it from the state before: SELECT_JOINT, for
// example, keeps the back button that SELECT_CREATION_BY switched on.
void PrscUIController::SetState(States s) {
  engine::Log::Info("PrscUIController SetState(" + std::string(StateName(s)) + ")");
  state = s;
  for (int i = 0; i < STATE_COUNT; ++i) {
    const auto other = static_cast<States>(i);
    SetShown(PageOf(other), other == s);
  }
  NetworkManager* account = Account();
  const auto title = [this](std::string key, bool showKey = false) {
    if (!titleTranslator) return;
    if (showKey) {
      titleTranslator->SetKey(std::move(key), true);
    } else {
      titleTranslator->SetKey(std::move(key));
    }
  };
  const auto name = [this](const std::string& text) {
    if (nameTxt) nameTxt->text = text;
  };
  // Copies that are empty without an account, so the cases below can use them with no null check.
  const std::string userName = account ? account->userName : "";
  const std::string playerName = account ? account->playerName : "";
  switch (s) {
    case S::LOAD_USER:
      title("welcome-title");
      name("");
      break;
    case S::CLIENT_LIST:
      title("client-list-title");
      name(userName);
      // Back from the client list would only ask to log out too: one button for it.
      SetShown(backBtn, false);
      SetShown(logoutBtn, true);
      SetShown(howToBtn, true);
      break;
    case S::CLIENT_REGISTER:
      title("Add New Client", true);
      name("");
      SetShown(backBtn, true);
      SetShown(logoutBtn, false);
      // The form starts afresh on each entry, and the client chosen before is let go, so
      // registering does not begin with another client selected.
      if (clientRegister) clientRegister->ResetForm();
      if (account) account->DeselectClient();
      break;
    case S::PRSC_GALLERY: {
      title("playing-goals-title", true);
      name(playerName);
      // Must agree with Back(): a clinician goes back to the client list, while for a player going
      // back would mean logging out, so the logout button stands there instead.
      const bool clinician = account && account->clinician;
      SetShown(leftNavBtns, false);
      SetShown(backBtn, clinician);
      SetShown(logoutBtn, !clinician);
      engine::Log::Info("playerName " + playerName);
      // Removed on every entry to the gallery, whoever the user is and whichever page they came
      // from.
      engine::Settings::DeleteKey(WON_TODAYS_TROPHY_SETTING);
      SetShown(howToBtn, true);
      break;
    }
    case S::PRSC_VIEW: {
      title("let-play-title");
      // Offline there is no gallery to return to, so logout takes the place of back, as Back()
      // also treats it.
      const bool offline = account && account->offlineMode;
      name(offline ? "(Offline)" : playerName);
      SetShown(leftNavBtns, true);
      SetShown(backBtn, !offline);
      SetShown(logoutBtn, offline);
      // The view is refreshed on each entry, so whatever it is to show must be chosen in the
      // account before this state is set.
      if (prscView) prscView->UpdatePrsc();
      SetShown(howToBtn, true);
      break;
    }
    case S::EXC_DETAILS:
      title("exercise-details-title");
      // Offline the view before this page shows logout and no back button, so the two are swapped
      // here; returning to PRSC_VIEW swaps them again. Online the back button is already visible.
      if (account && account->offlineMode) {
        SetShown(backBtn, true);
        SetShown(logoutBtn, false);
      }
      if (excDetails) excDetails->UpdateContent();
      break;
    // The start of a new prescription. The steps after it keep their choices while the user goes
    // back and forth among them, but coming back as far as this page clears them all.
    case S::SELECT_CREATION_BY:
      title("new-prescription-title");
      SetShown(backBtn, true);
      SetShown(logoutBtn, false);
      if (selectJointMenu) selectJointMenu->Reset();
      if (selectMovementMenu) selectMovementMenu->Reset();
      if (setGoalMenu) setGoalMenu->Reset();
      // The menu and the page that draws it are separate components, and each has its own state to
      // reset.
      if (selectJointMenu) {
        if (SelectJointPage* page = SelectJointPage::Of(selectJointMenu->gameObject())) page->Reset();
      }
      if (setGoalMenu) {
        if (SetGoalPage* page = SetGoalPage::Of(setGoalMenu->gameObject())) page->Reset();
      }
      // Each way of creating fills different fields: by joint sets joint and side, by workout sets
      // workoutID. Starting from an empty record keeps a joint picked earlier out of a
      // prescription then made by workout.
      createdPrsc = Prescription();
      break;
    case S::SELECT_JOINT:
      title("new-prescription-title-1");
      break;
    case S::SELECT_WORKOUT:
      title("new-prescription-title-1");
      // Runs on every entry, also when the user comes back from the movements.
      if (selectWorkoutMenu) selectWorkoutMenu->Prepare();
      break;
    case S::SELECT_MOVEMENT:
      title("new-prescription-title-2");
      break;
    case S::SET_GOAL:
      title("new-prescription-title-3");
      break;
    case S::SUGGESTED_GAMES:
      title("suggested-games-title");
      break;
  }
  // Comes last because the cases above decide whether logout is visible.
  PlaceHowTo();
}

// Opens the gallery at once, without waiting for the client's record. The answer later either
// confirms the gallery or leads back to the client list with an alert.
void PrscUIController::OnSelectClient(const std::string& clientId, const std::string& clientName) {
  if (NetworkManager* account = Account()) {
    std::weak_ptr<PrscUIController*> hub = self_;
    account->SelectClient(clientId, [hub](bool loaded, bool expired) {
      // Pages and alerts are touched on the main thread only, so the answer is posted there. The
      // hub is checked inside the posted call, because it can be destroyed between posting and
      // running.
      engine::MainThreadDispatcher::Post([hub, loaded, expired] {
        auto alive = hub.lock();
        if (!alive || !*alive) return;
        PrscUIController* self = *alive;
        // The user may have left the gallery while the record was loading; a late answer must not
        // pull them off another page.
        if (self->state != S::PRSC_GALLERY) return;
        // Entering the gallery again replaces the name taken from the list with the account's
        // playerName. A record that loaded but has expired gets its own alert; one that did not
        // load gets the general one, whatever expired says.
        if (loaded && !expired) {
          self->SetState(S::PRSC_GALLERY);
          return;
        }
        if (AlertBoxManager::Instance) {
          AlertBoxManager::Instance->CreateAlertBox(
              Phrase(loaded ? "client-expired-alert" : "failed-fetch-client-alert"), true);
        }
        self->SetState(S::CLIENT_LIST);
      });
    });
  }
  SetState(S::PRSC_GALLERY);
  // Must follow SetState, which writes the account's playerName; the new client's record may not
  // have arrived yet, so the name from the list is shown meanwhile.
  if (nameTxt) nameTxt->text = clientName;
  OrvelAudioManager::Click();
}

// The form waits for an answer, so each path that stays on it has to call Unfreeze: no account, or
// a refused registration. Success leaves for the gallery instead.
void PrscUIController::OnRegisterClient(const std::string& username, const std::string& firstName,
                                        const std::string& lastName, int age) {
  NetworkManager* account = Account();
  if (!account) {
    if (clientRegister) clientRegister->Unfreeze();
    return;
  }
  std::weak_ptr<PrscUIController*> hub = self_;
  account->AddNewClient(
      username, firstName, lastName, age,
      [hub] {
        engine::MainThreadDispatcher::Post([hub] {
          if (auto alive = hub.lock(); alive && *alive) (*alive)->SetState(S::PRSC_GALLERY);
        });
      },
      [hub](std::string message) {
        engine::MainThreadDispatcher::Post([hub, message = std::move(message)] {
          auto alive = hub.lock();
          if (!alive || !*alive) return;
          // An empty message gives no alert, but the form is still released below.
          if (!message.empty() && AlertBoxManager::Instance)
            AlertBoxManager::Instance->CreateAlertBox(message, false, false);
          if ((*alive)->clientRegister) (*alive)->clientRegister->Unfreeze();
        });
      });
}

// The choice goes to the account first, because entering PRSC_VIEW refreshes the view at once.
void PrscUIController::OnSelectPrsc(const std::string& id) {
  if (NetworkManager* account = Account()) account->SelectPrescription(id);
  SetState(S::PRSC_VIEW);
}

// Setup comes before the state change, so the movement page already holds the movements for this
// joint and side when it appears.
void PrscUIController::OnJointSelect(Joints joint, Sides side) {
  createdPrsc.joint = ToString(joint);
  createdPrsc.side = ToString(side);
  if (selectMovementMenu) selectMovementMenu->Setup(joint, side);
  SetState(S::SELECT_MOVEMENT);
  OrvelAudioManager::Click();
}

// The movement page is skipped when the workout consists of exactly one exercise and its id is
// SINGLE_MOVEMENT_EXERCISE. Two exercises, or one with a different id, open it as usual. If the
// account's exercises are absent the list stays empty, and the page opens with nothing to choose.
void PrscUIController::OnSelectWorkout(const Workout& workout) {
  createdPrsc.workoutID = workout.id;
  NetworkManager* account = Account();
  std::vector<Exercise> list;
  if (account && account->exercises) list = workout.GetExercises(*account->exercises);
  const bool single = list.size() == 1 && list.front().id == SINGLE_MOVEMENT_EXERCISE;
  if (selectMovementMenu) selectMovementMenu->Setup(list);
  if (single) {
    // The skipped page shows the exercise as chosen when the user comes back to it.
    if (selectMovementMenu) selectMovementMenu->selectedExc = list.front().id;
    OnSelectMovement(list.front().id);
  } else {
    SetState(S::SELECT_MOVEMENT);
  }
  OrvelAudioManager::Click();
}

// Both ways of creating meet here: from the movement page, and directly from OnSelectWorkout when
// that page is skipped.
void PrscUIController::OnSelectMovement(const std::string& excId) {
  createdPrsc.exerciseID = excId;
  SetState(S::SET_GOAL);
  OrvelAudioManager::Click();
}

// Only one of the two goals is kept and the other is set to 0: with time 20 and reps 5, a
// time-based goal stores dailyGoal 20 and repsGoal 0, otherwise dailyGoal 0 and repsGoal 5.
void PrscUIController::OnGoalSet(bool timeBasedGoal, int time, int reps, int forgiveness,
                                 const std::string& title) {
  createdPrsc.dailyGoal = timeBasedGoal ? time : 0;
  createdPrsc.repsGoal = timeBasedGoal ? 0 : reps;
  createdPrsc.forgiveness = forgiveness;
  createdPrsc.personalGoal = title;
  if (NetworkManager* account = Account()) account->AddNewPrescription(createdPrsc);
  SetState(S::PRSC_VIEW);
  OrvelAudioManager::Click();
}

void PrscUIController::OnDeletePrsc() {
  if (NetworkManager* account = Account()) account->DeleteCurrentPrsc();
  SetState(S::PRSC_GALLERY);
}

void PrscUIController::OnExerciseTile() { SetState(S::EXC_DETAILS); }

void PrscUIController::OnClinetListBtn() {
  SetState(S::CLIENT_LIST);
  OrvelAudioManager::Click();
}

void PrscUIController::OnCreateBtn() {
  SetState(S::SELECT_CREATION_BY);
  OrvelAudioManager::Click();
}

// The way chosen is remembered because SELECT_MOVEMENT is shared by both, and Back() needs it to
// find the page before.
void PrscUIController::SelectCreationByJoint() {
  createByWorkout = false;
  SetState(S::SELECT_JOINT);
  OrvelAudioManager::Click();
}

void PrscUIController::SelectCreationByWorkout() {
  createByWorkout = true;
  SetState(S::SELECT_WORKOUT);
  OrvelAudioManager::Click();
}

// The difficulty is static and outlives this screen, so it is cleared before leaving, even if
// there is no transition manager to navigate with.
void PrscUIController::OnDeviceBtn() {
  GameManager::difficulty.clear();
  if (TransitionManager::Instance)
    TransitionManager::Instance->NavigateAdditive(std::string(TransitionManager::DEVICES_SCENE));
  OrvelAudioManager::Click();
}

void PrscUIController::OnPositionBtn() {
  GameManager::difficulty.clear();
  if (TransitionManager::Instance)
    TransitionManager::Instance->NavigateAdditive(std::string(TransitionManager::POSITIONS_SCENE));
  OrvelAudioManager::Click();
}

// The creation states leave the switch together and share the final return, which also answers for
// a value outside the enum.
VideoParts PrscUIController::HelpPartOf(States s) {
  switch (s) {
    case S::LOAD_USER:
    case S::CLIENT_LIST:
    case S::CLIENT_REGISTER:
      return VideoParts::CLIENT_LIST;
    case S::PRSC_VIEW:
    case S::EXC_DETAILS:
      return VideoParts::START_PLAYING;
    case S::PRSC_GALLERY:
    case S::SELECT_CREATION_BY:
    case S::SELECT_JOINT:
    case S::SELECT_WORKOUT:
    case S::SELECT_MOVEMENT:
    case S::SET_GOAL:
    case S::SUGGESTED_GAMES:
      break;
  }
  return VideoParts::CREATE_GOAL;
}

void PrscUIController::OnHowToPlayBtn() {
  // The help in the app; its video button plays the stretch that explains the page shown.
  if (helpPage) helpPage->Open(HelpPartOf(state));
  OrvelAudioManager::Click();
}

// Only asks; the sign-out happens in the first callback, and the empty second one leaves
// everything as it is.
void PrscUIController::Logout() {
  engine::Log::Info("PrscUIController Logout()");
  if (AlertBoxManager::Instance) {
    // Results not sent yet stay on this device for this account: say so before signing out.
    const size_t waiting = NetworkManager::instance ? NetworkManager::instance->ResultsWaiting() : 0;
    // With 3 results waiting, the text is the waiting message with "3" put in; with none it is the
    // plain logout question.
    AlertBoxManager::Instance->CreateAlertBox(
        waiting > 0 ? TextTranslator::Format(Phrase("sign-out-waiting-desc"), std::to_string(waiting))
                    : Phrase("logout-alert"),
        [] {
          if (NetworkManager::instance) NetworkManager::instance->SignOut();
        },
        [] {}, false);
  }
  OrvelAudioManager::Click();
}

void PrscUIController::OnQuit() {
  NetworkManager* account = Account();
  if (account && !account->userId.empty() && AlertBoxManager::Instance)
    AlertBoxManager::Instance->CreateAlertBox(
        Phrase("quit-alert"), [] { engine::App::Quit(); }, [] {}, false);
  OrvelAudioManager::Click();
}

void PrscUIController::OnBackBtn() {
  engine::Log::Info("PrscUIController OnBackBtn()");
  Back();
  OrvelAudioManager::Click();
}

// Walks the page order in reverse. A prescription made by joint goes from SET_GOAL through
// SELECT_MOVEMENT, SELECT_JOINT and SELECT_CREATION_BY to the gallery. Where leaving the page
// means leaving the account, it asks through Logout() and the state stays as it is.
void PrscUIController::Back() {
  NetworkManager* account = Account();
  switch (state) {
    case S::LOAD_USER:
    case S::CLIENT_LIST:
      Logout();
      break;
    case S::CLIENT_REGISTER:
      SetState(S::CLIENT_LIST);
      break;
    case S::PRSC_GALLERY:
      if (account && account->clinician) {
        SetState(S::CLIENT_LIST);
      } else {
        Logout();
      }
      break;
    case S::PRSC_VIEW:
      if (account && account->offlineMode) {
        Logout();
      } else {
        if (account) account->SelectPrescription("");
        SetState(S::PRSC_GALLERY);
      }
      break;
    case S::EXC_DETAILS:
      SetState(S::PRSC_VIEW);
      break;
    case S::SELECT_CREATION_BY:
      SetState(S::PRSC_GALLERY);
      break;
    case S::SELECT_JOINT:
    case S::SELECT_WORKOUT:
      SetState(S::SELECT_CREATION_BY);
      break;
    case S::SELECT_MOVEMENT:
      // Also reached for a workout whose movement page was skipped on the way forward: going back
      // from the goal shows that page first, then the workouts.
      SetState(createByWorkout ? S::SELECT_WORKOUT : S::SELECT_JOINT);
      break;
    case S::SET_GOAL:
      SetState(S::SELECT_MOVEMENT);
      break;
    case S::SUGGESTED_GAMES:
      break;
  }
}

}  // namespace OrvelConnect
