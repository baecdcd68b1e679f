/*
 * Runs the form that registers a new client: it gathers three names and an age, asks for
 * confirmation, then passes the values to the hub. The register button follows the fields through
 * OnFieldsChanged, and the freezed flag locks the form while a registration is under way. An age
 * of 0 means none has been chosen yet. Confirmation comes back through a callback, which works on
 * copies of the values taken when the box was opened.
 */
#include "screens/clinician/ClientRegister.h"

#include <cmath>

#include "engine/Log.h"
#include "engine/Time.h"
#include "screens/clinician/PrscUIController.h"
#include "shell/AlertBoxManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

namespace {

std::string Phrase(const char* key) {
  return TranslationManager::instance ? TranslationManager::instance->Translate(key, true) : std::string(key);
}

// A missing input reads as empty, so it counts as an unfilled field.
std::string Text(const engine::InputField* input) { return input ? input->text() : std::string(); }

}  // namespace

std::string ClientRegister::Summary(const std::string& username, const std::string& firstName,
                                    const std::string& lastName, int age) {
  return Phrase("username") + ": " + username + "\n" + Phrase("name") + ": " + firstName + " " + lastName +
         "\n" + Phrase("age") + " " + std::to_string(age) + "\n\n" + Phrase("do-confirm");
}

// The shared pointer serves as a life token: callbacks hold it weakly, and OnDestroy drops it so
// that they can tell the form is gone.
void ClientRegister::Awake() { self_ = std::make_shared<ClientRegister*>(this); }

void ClientRegister::Start() { ResetForm(); }

void ClientRegister::OnDestroy() { self_.reset(); }

void ClientRegister::ResetForm() {
  age = 0;
  ShowAge();
  for (engine::InputField* input : {usernameInput, firstNameInput, lastNameInput})
    if (input) input->SetTextWithoutNotify("");
  // Comes after the clearing, since it works out the register button again from the now empty
  // fields.
  Unfreeze();
}

void ClientRegister::SetUsable(bool usable) {
  for (engine::InputField* input : {usernameInput, firstNameInput, lastNameInput})
    if (input) input->interactable = usable;
  if (registerBtn) registerBtn->interactable = usable;
}

void ClientRegister::Unfreeze() {
  // Cleared first because OnFieldsChanged returns early while the form is frozen.
  freezed = false;
  SetUsable(true);
  if (busySpinner) busySpinner->SetActive(false);
  // Usable again, but pressing register still waits for every field.
  OnFieldsChanged();
}

void ClientRegister::Freeze() {
  freezed = true;
  SetUsable(false);
  // The registration is on its way: say so until it answers.
  if (busySpinner) busySpinner->SetActive(true);
}

void ClientRegister::ShowAge() {
  if (ageText) ageText->text = std::to_string(age);
}

void ClientRegister::OnAgeUp() {
  if (freezed || age >= MAX_AGE) return;
  ++age;
  ShowAge();
  OrvelAudioManager::Click();
  OnFieldsChanged();
}

void ClientRegister::OnAgeDn() {
  if (freezed || age <= 0) return;
  --age;
  ShowAge();
  OrvelAudioManager::Click();
  OnFieldsChanged();
}

// Resetting the timer makes the next hold wait out the full delay again.
void ClientRegister::OnAgeUpRelease() {
  ageUpHold = false;
  holdTimer = 0.0f;
}

void ClientRegister::OnAgeDnRelease() {
  ageDnHold = false;
  holdTimer = 0.0f;
}

void ClientRegister::Update() {
  if (!ageUpHold && !ageDnHold) return;
  const float frame = engine::Time::deltaTime();
  holdTimer += frame;
  if (holdTimer <= HOLD_DELAY_SECONDS) return;
  // One step each time the held time passes another tenth; a long frame still gives one.
  const auto tenths = [](float seconds) {
    return static_cast<long>(std::floor(seconds / HOLD_STEP_SECONDS));
  };
  // Compares whole steps before and after this frame. With a step of 0.1, going from 0.58 to 0.61
  // moves from 5 to 6 and changes the age, while 0.61 to 0.64 stays at 6 and does nothing.
  if (tenths(holdTimer) == tenths(holdTimer - frame)) return;
  if (ageUpHold) {
    OnAgeUp();
  } else {
    OnAgeDn();
  }
}

void ClientRegister::OnFieldsChanged() {
  if (freezed || !registerBtn) return;
  registerBtn->interactable = !Text(usernameInput).empty() && !Text(firstNameInput).empty() &&
                              !Text(lastNameInput).empty() && age != 0;
}

void ClientRegister::OnRegisterBtn() {
  AlertBoxManager* alerts = AlertBoxManager::Instance;
  if (!alerts) {
    engine::Log::Warning("ClientRegister: no AlertBoxManager to confirm with");
    return;
  }
  const std::string username = Text(usernameInput), firstName = Text(firstNameInput),
                    lastName = Text(lastNameInput);
  // Picks the first gap in form order, so one alert is shown at a time.
  const char* missing = username.empty()    ? "fill-username-alert"
                        : firstName.empty() ? "fill-fname-alert"
                        : lastName.empty()  ? "fill-lname-alert"
                        : age == 0          ? "enter-age-alert"
                                            : nullptr;
  if (missing) {
    alerts->CreateAlertBox(
        Phrase(missing), [] {}, false);
    return;
  }
  // The box may be answered after the form is destroyed, so the callback holds only a weak
  // reference and checks it before touching the form.
  std::weak_ptr<ClientRegister*> form = self_;
  const int chosenAge = age;
  alerts->CreateAlertBox(
      Summary(username, firstName, lastName, chosenAge),
      [form, username, firstName, lastName, chosenAge] {
        auto alive = form.lock();
        if (!alive || !*alive) return;
        ClientRegister* self = *alive;
        // A registration may already have started since this box was opened; a second confirmation
        // is then ignored.
        if (self->freezed) return;
        // Freezing comes before the hub call, so an unfreeze made during that call would not be
        // overwritten.
        self->Freeze();
        if (PrscUIController::instance) {
          PrscUIController::instance->OnRegisterClient(username, firstName, lastName, chosenAge);
        } else {
          engine::Log::Warning("ClientRegister: no hub to register with");
          // Without a hub no answer would come, and the form would stay locked.
          self->Unfreeze();
        }
      },
      [] {}, false);
}

}  // namespace OrvelConnect
