/*
 * Builds the alert dialogs in code and decides which dialog a message gets. Create puts the
 * manager on its own object and sets the dialog builder; Start makes the hidden shared dialog and
 * installs the two callbacks, which Update copies onto the account manager. Each CreateAlertBox
 * overload asks GetAlertBox for a dialog, fills it, shows it and requests the alert sound. Awake
 * lets one manager own Instance, and the later steps check that ownership, so a duplicate changes
 * nothing before it goes.
 */
#include "shell/AlertBoxManager.h"

#include <memory>

#include "data/NetworkManager.h"
#include "engine/App.h"
#include "engine/Dispatcher.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "shell/OrvelAudioManager.h"
#include "shell/ShellLink.h"
#include "shell/ShellLook.h"
#include "shell/TextTranslator.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

AlertBoxManager* AlertBoxManager::Instance = nullptr;

namespace {

using engine::GameObject;

// Position and size, from which the inner layout is worked out. The button row starts at 580 - 112
// - 48 = 420 and ends at 532, which leaves a margin of 48 below it.
constexpr engine::Rect CARD{420, 250, 1080, 580};
constexpr const char* YES_PHRASE = "yes-btn";
constexpr const char* NO_PHRASE = "no-btn";
constexpr const char* OK_PHRASE = "ok-btn";
constexpr const char* UPDATE_TITLE_PHRASE = "update-required-title";
constexpr const char* UPDATE_TEXT_PHRASE = "update-required-desc";
constexpr const char* UPDATE_BUTTON_PHRASE = "update-btn";
// Three fixed buttons and two gaps take 3 * 300 + 2 * 32 = 964, which fits the row's width of 1080
// - 96 = 984. A wider button or gap needs this sum done again.
constexpr float BUTTON_WIDTH = 300.0f;

GameObject* Element(const std::string& name, GameObject* parent, engine::Rect rect) {
  GameObject* o = GameObject::Create(name, parent);
  o->AddComponent<engine::RectTransform>()->rect = rect;
  return o;
}

GameObject* Filling(const std::string& name, GameObject* parent) {
  GameObject* o = GameObject::Create(name, parent);
  o->AddComponent<engine::RectTransform>()->fillParent = true;
  return o;
}

engine::Image* Picture(GameObject* o, const char* shape, engine::Color color, bool catchesClicks = true) {
  auto* image = o->AddComponent<engine::Image>();
  image->sprite = engine::Sprite::Shape(shape);
  image->color = color;
  image->raycastTarget = catchesClicks;
  return image;
}

// The text goes on a child that fills the parent, so a button's picture and its label sit on
// separate objects. The child is named after the parent: "YesButton" gets "YesButtonLabel".
engine::Text* Label(GameObject* parent, int size, engine::Color color, bool bold) {
  GameObject* o = Filling(parent->name + "Label", parent);
  auto* text = o->AddComponent<engine::Text>();
  text->fontSize = size;
  text->color = color;
  text->fontStyle = bold ? engine::FontStyle::Bold : engine::FontStyle::Normal;
  return text;
}

// A dimmed screen that takes every click, and a light card with a soft shadow on it.
GameObject* Card(const std::string& name, GameObject* parent, engine::Rect card) {
  GameObject* root = Filling(name, parent);
  Picture(root, "rect", ShellLook::SCRIM);
  // Made before the card so that it lies behind it, and 8 lower so that its edge shows. It takes
  // no clicks, which leaves them to the dimmed screen.
  Picture(Element("Shadow", root, {card.x, card.y + 8, card.width, card.height}), "rounded",
          ShellLook::SHADOW, false);
  GameObject* body = Element("Card", root, card);
  Picture(body, "rounded", ShellLook::CARD, true);
  return root;
}

engine::Button* DialogButton(const std::string& name, GameObject* parent, engine::Color color,
                             const char* key) {
  GameObject* o = Element(name, parent, {0, 0, BUTTON_WIDTH, ShellLook::BUTTON_HEIGHT});
  Picture(o, "rounded", color);
  auto* button = o->AddComponent<engine::Button>();
  // The colour alone selects the style: a button in ACCENT gets the dark label and the pressed
  // tint, and one in another colour gets a white label and keeps the default tint.
  const bool accent = color == ShellLook::ACCENT;
  if (accent) button->colors.pressedColor = ShellLook::ACCENT_PRESSED_TINT;
  engine::Text* label =
      Label(o, ShellLook::BODY_TEXT, accent ? ShellLook::ON_ACCENT : engine::Color::white(), true);
  // Shown at once where phrases are loaded, so a dialog never opens with blank buttons.
  if (key) label->gameObject()->AddComponent<TextTranslator>()->SetKey(key);
  return button;
}

// The row centres its children itself, so the buttons are created at 0, 0 and only their size
// counts.
GameObject* ButtonRow(const std::string& name, GameObject* card) {
  GameObject* row =
      Element(name, card,
              {48, CARD.height - ShellLook::BUTTON_HEIGHT - 48, CARD.width - 96, ShellLook::BUTTON_HEIGHT});
  auto* layout = row->AddComponent<engine::HorizontalLayoutGroup>();
  layout->spacing = ShellLook::BUTTON_GAP;
  layout->childAlignment = engine::TextAnchor::MiddleCenter;
  return row;
}

// Builds one button for a caller-defined choice. Its label stays empty and has no translator,
// because the text comes with the button and not from a phrase key.
GameObject* CustomButton(GameObject* parent) {
  GameObject* o = Element("CustomButton", parent, {0, 0, BUTTON_WIDTH, ShellLook::BUTTON_HEIGHT});
  Picture(o, "rounded", ShellLook::ACCENT);
  o->AddComponent<engine::Button>()->colors.pressedColor = ShellLook::ACCENT_PRESSED_TINT;
  Label(o, ShellLook::BODY_TEXT, ShellLook::ON_ACCENT, true);
  return o;
}

}  // namespace

GameObject* AlertBoxManager::BuildDialog(GameObject* parent) {
  GameObject* root = Card("AlertBox", parent, CARD);
  GameObject* card = root->FindChild("Card");
  auto* box = root->AddComponent<AlertBox>();
  // The height is 580 - 112 - 144 = 324, so the text runs from 48 to 372 and stays 48 clear of the
  // button row at 420.
  GameObject* message =
      Element("Message", card, {64, 48, CARD.width - 128, CARD.height - ShellLook::BUTTON_HEIGHT - 144});
  box->alertText = message->AddComponent<engine::Text>();
  box->alertText->color = ShellLook::INK;
  box->alertText->fontSize = ShellLook::BODY_TEXT;
  box->alertText->richText = true;
  GameObject* fixed = ButtonRow("Buttons", card);
  box->yesButton = DialogButton("YesButton", fixed, ShellLook::ACCENT, YES_PHRASE);
  box->noButton = DialogButton("NoButton", fixed, ShellLook::QUIET, NO_PHRASE);
  box->okButton = DialogButton("OkButton", fixed, ShellLook::ACCENT, OK_PHRASE);
  // Escape answers "No", or closes a message with "OK".
  box->noButton->cancel = true;
  box->okButton->cancel = true;
  // Takes the same rectangle as the fixed row above, so the two rows are alternatives and not
  // meant to be seen together.
  box->buttonObjectHolder = ButtonRow("CustomButtons", card);
  box->buttonTemplate = CustomButton;
  box->buttonImage = engine::Sprite::Shape("rounded");
  box->fontSize = ShellLook::BODY_TEXT;
  // Comes after the three button fields are filled, since it works on those buttons.
  box->BindFixedButtons();
  return root;
}

GameObject* AlertBoxManager::BuildUpdateDialogue(GameObject* parent) {
  GameObject* root = Card("UpdateDialogue", parent, CARD);
  GameObject* card = root->FindChild("Card");
  engine::Text* title = Label(Element("Title", card, {64, 48, CARD.width - 128, 96}), ShellLook::TITLE_TEXT,
                              ShellLook::INK, true);
  title->gameObject()->AddComponent<TextTranslator>()->SetKey(UPDATE_TITLE_PHRASE);
  engine::Text* text = Label(Element("Message", card, {64, 168, CARD.width - 128, 220}), ShellLook::BODY_TEXT,
                             ShellLook::INK, false);
  text->gameObject()->AddComponent<TextTranslator>()->SetKey(UPDATE_TEXT_PHRASE);
  engine::Button* update =
      DialogButton("UpdateButton", ButtonRow("Buttons", card), ShellLook::ACCENT, UPDATE_BUTTON_PHRASE);
  // Looks Instance up at the click instead of keeping a pointer, because this function is static
  // and the dialog is built without knowing its manager.
  update->onClick.AddListener([] {
    if (AlertBoxManager::Instance) AlertBoxManager::Instance->OpenAppStore();
    OrvelAudioManager::Click();
  });
  return root;
}

AlertBoxManager* AlertBoxManager::Create() {
  GameObject* object = GameObject::Create("AlertBoxManager");
  GameObject::DontDestroyOnLoad(object);
  object->AddComponent<engine::RectTransform>()->fillParent = true;
  object->AddComponent<engine::Canvas>()->sortingOrder = ShellLook::DIALOG_ORDER;
  auto* manager = object->AddComponent<AlertBoxManager>();
  // Has to be set before Start, which builds the shared dialog from it. With an empty template
  // CreateNewAlertBoxObject logs an error and returns nullptr.
  manager->alertBoxTemplate = BuildDialog;
  manager->updateDialogue = BuildUpdateDialogue(object);
  manager->updateDialogue->SetActive(false);
  return manager;
}

// The first manager to wake keeps Instance; a later one destroys its own object and leaves
// Instance alone. Only an object without a parent is marked to survive scene changes.
void AlertBoxManager::Awake() {
  if (Instance && Instance != this) {
    GameObject::Destroy(gameObject());
    return;
  }
  Instance = this;
  if (!gameObject()->parent()) GameObject::DontDestroyOnLoad(gameObject());
}

void AlertBoxManager::Start() {
  if (Instance != this) return;
  // GetAlertBox may already have made the shared dialog for an early message. It is then left as
  // it is, because hiding it here would take that message off the screen.
  if (!_alertBox) {
    _alertBox = CreateNewAlertBoxObject();
    if (_alertBox) _alertBox->gameObject()->SetActive(false);
  }
  InstallCallbacks();
}

void AlertBoxManager::OnDestroy() {
  // A duplicate must not clear the hooks of the manager in charge. Copies already on the account
  // manager remain, but their posted work does nothing while Instance is null.
  if (Instance != this) return;
  Instance = nullptr;
  ShellLink::instance().needUpdateCallback = nullptr;
  ShellLink::instance().clinicianMessageCallback = nullptr;
}

void AlertBoxManager::InstallCallbacks() {
  // The account manager may call these from a cloud worker: the dialog is shown on the main loop,
  // by whichever manager is alive by then.
  ShellLink& link = ShellLink::instance();
  // The link is captured by value, as the caller's string may be gone when the main loop runs the
  // inner function. Instance is read only there, not on the calling thread.
  link.needUpdateCallback = [](const std::string& storeLink) {
    engine::MainThreadDispatcher::Post([storeLink] {
      if (Instance) Instance->ShowUpdateDialogue(storeLink);
    });
  };
  link.clinicianMessageCallback = [](const std::string& message) {
    engine::MainThreadDispatcher::Post([message] {
      if (Instance) Instance->ShowClinicianMessage(message);
    });
  };
  // Forgetting the account forces Update to copy the new callbacks at once, even onto an account
  // manager that was wired before.
  wiredAccount_ = nullptr;
  Update();
}

// Runs each frame but copies the callbacks only when the account manager's address differs from
// the last one wired. That address is compared and never dereferenced.
void AlertBoxManager::Update() {
  NetworkManager* account = NetworkManager::instance;
  if (Instance != this || !account || account == wiredAccount_) return;
  wiredAccount_ = account;
  account->needUpdateCallback = ShellLink::instance().needUpdateCallback;
  account->clinicianMessageCallback = ShellLink::instance().clinicianMessageCallback;
}

// The link is stored first because the button reads it at the click; a repeated request replaces
// it. Moving the dialog to the last place puts it over alert dialogs created since it was built.
void AlertBoxManager::ShowUpdateDialogue(const std::string& storeLink) {
  appStoreLink = storeLink;
  if (updateDialogue) {
    updateDialogue->SetAsLastSibling();
    updateDialogue->SetActive(true);
  }
}

void AlertBoxManager::ShowClinicianMessage(const std::string& message) {
  const std::string title = TranslationManager::instance
                                ? TranslationManager::instance->Translate(CLINICIAN_MESSAGE_TITLE_PHRASE)
                                : "";
  // The empty action selects the single-action overload, so this message uses the shared dialog
  // and requests the alert sound. For a title "Hello" the text is "<Size=21>Hello</Size>", a line
  // break and the message, which relies on the dialog's rich text.
  CreateAlertBox(
      "<Size=" + std::to_string(CLINICIAN_TITLE_SIZE) + ">" + title + "</Size>\n" + message, [] {}, false);
}

AlertBox* AlertBoxManager::CreateNewAlertBoxObject() {
  if (!alertBoxTemplate) {
    engine::Log::Error("AlertBoxManager: no dialog template");
    return nullptr;
  }
  GameObject* clone = alertBoxTemplate(gameObject());
  return clone ? clone->GetComponent<AlertBox>() : nullptr;
}

// An extra dialog is new each time and marked temporary, so it is refused only if it cannot be
// built. The shared one is also refused while shown, so that a new message cannot replace the text
// and actions being read.
AlertBox* AlertBoxManager::GetAlertBox(bool createNewBox) {
  if (createNewBox) {
    AlertBox* box = CreateNewAlertBoxObject();
    if (box) box->isTemporary = true;
    return box;
  }
  if (!_alertBox || !GameObject::IsValid(_alertBox->gameObject())) _alertBox = CreateNewAlertBoxObject();
  if (!_alertBox || _alertBox->IsShown()) return nullptr;
  return _alertBox;
}

void AlertBoxManager::CreateAlertBox(const std::string& message, bool createExtraBox, bool sfx) {
  if (AlertBox* box = GetAlertBox(createExtraBox)) {
    box->SetNoActionDialogue(message);
    box->Show();
  }
  // Stands outside the branch above, so the sound is requested even when the shared dialog was
  // busy and the message was dropped. The other overloads do the same without a switch.
  if (sfx) OrvelAudioManager::Alert();
}

// The action is handed over only when a dialog is available. If none is, it is discarded with the
// message and never runs, so callers must not count on it.
void AlertBoxManager::CreateAlertBox(const std::string& message, Action action, bool createExtraBox) {
  if (AlertBox* box = GetAlertBox(createExtraBox)) {
    box->SetSingleActionDialogue(message, std::move(action));
    box->Show();
  }
  OrvelAudioManager::Alert();
}

// As with a single action, both actions are dropped unrun when no dialog is free.
void AlertBoxManager::CreateAlertBox(const std::string& message, Action confirmAction, Action cancelAction,
                                     bool createExtraBox) {
  if (AlertBox* box = GetAlertBox(createExtraBox)) {
    box->SetChoiceActionDialogue(message, std::move(confirmAction), std::move(cancelAction));
    box->Show();
  }
  OrvelAudioManager::Alert();
}

void AlertBoxManager::CreateAlertBox(const std::string& message,
                                     const std::vector<AlertBox::AlertBoxButton>& buttons,
                                     bool createExtraBox) {
  if (AlertBox* box = GetAlertBox(createExtraBox)) {
    box->SetCustomActionDialogue(message, buttons);
    box->Show();
  }
  OrvelAudioManager::Alert();
}

void AlertBoxManager::OpenAppStore() {
  // The link came from the cloud: control characters are not written into the log as they are.
  std::string shown = appStoreLink;
  // Only the copy for the log is changed; the link itself is opened as received. The cast matters
  // where char is signed: a byte such as 0xC3 would be negative, count as below 0x20 and turn into
  // '?'.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  engine::Log::Info("open " + shown);
  // Only http and https links leave the app (OpenURL refuses the rest).
  engine::App::OpenURL(appStoreLink);
}

}  // namespace OrvelConnect
