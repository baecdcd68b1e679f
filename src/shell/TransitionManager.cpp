/*
 * Runs one scene change at a time behind a fading cover. A request stores its target and mode in
 * the fields and sets isTransitioning; Begin then triggers the animator, whose Cover state ends
 * with an event that calls OnNavigationCompeleted. That starts Load, which waits for the scene
 * operation and calls Finish to fade the cover out and free navigation. Load reads the fields only
 * once the screen is covered, so isTransitioning has to stay set until then to keep later requests
 * from overwriting them. The object must outlive scene changes, because Load runs on it.
 */
#include "shell/TransitionManager.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "shell/ShellLink.h"
#include "shell/ShellLook.h"

namespace OrvelConnect {

TransitionManager* TransitionManager::Instance = nullptr;

namespace {

constexpr const char* SPINNER_NAME = "TransitionSpinner";

// Eases 0..1 so that the fade starts and ends gently: 0.25 gives 0.15625, while 0, 0.5 and 1 stay
// as they are.
float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Poses the overlay: the cover fades in over the screen and out again; while it covers, it
// takes every click, so nothing below can be pressed mid-change.
void PoseOverlay(engine::GameObject& manager, float coverage) {
  engine::GameObject* overlay = manager.FindChild(TransitionManager::OVERLAY_NAME);
  if (!overlay) return;
  const float eased = Smooth(std::clamp(coverage, 0.0f, 1.0f));
  // An inactive overlay takes no clicks, so the screen below can be used again once the cover is
  // fully clear.
  overlay->SetActive(eased > 0.0f);
  if (auto* image = overlay->GetComponent<engine::Image>()) {
    // The whole colour goes first, since it also overwrites the alpha.
    image->color = ShellLook::GROUND;
    image->color.a = eased;
  }
  if (engine::GameObject* spinner = overlay->FindChild(SPINNER_NAME))
    if (auto* image = spinner->GetComponent<engine::Image>()) image->color.a = eased;
}

std::shared_ptr<const engine::AnimatorController> OverlayController() {
  auto controller = std::make_shared<engine::AnimatorController>();
  engine::AnimatorLayer layer;
  const double cover = TransitionManager::COVER_SECONDS;
  layer.states.push_back(
      {"Idle", 1.0, true, 1.0f, "", {}, [](engine::GameObject& o, float) { PoseOverlay(o, 0); }});
  // The events name their handlers by text, and Awake registers the same names, spelling included.
  // If the two differ, nothing starts Load and the screen stays covered.
  layer.states.push_back({"Cover",
                          cover,
                          false,
                          1.0f,
                          "Covered",
                          {{0.0, "PlayTransitionSound", ""}, {cover, "OnNavigationCompeleted", ""}},
                          [](engine::GameObject& o, float t) { PoseOverlay(o, t); }});
  layer.states.push_back(
      {"Covered", 1.0, true, 1.0f, "", {}, [](engine::GameObject& o, float) { PoseOverlay(o, 1); }});
  layer.states.push_back({"Uncover", cover, false, 1.0f, "Idle", {}, [](engine::GameObject& o, float t) {
                            PoseOverlay(o, 1.0f - t);
                          }});
  // Finish is accepted in Cover too, since the event there can start a Load that has nothing to
  // wait for. A start during Uncover has no entry of its own; its trigger stays set until Idle
  // takes it.
  const std::string start(TransitionManager::START_TRANSITION);
  const std::string finish(TransitionManager::FINISH_TRANSITION);
  // A finish while idle only uses up the trigger, so that a stray one cannot uncover the next
  // transition before its scene is ready.
  layer.transitions = {{start, "Idle", "Cover"},
                       {finish, "Idle", "Idle"},
                       {finish, "Cover", "Uncover"},
                       {finish, "Covered", "Uncover"}};
  controller->layers.push_back(std::move(layer));
  return controller;
}

}  // namespace

TransitionManager* TransitionManager::Create() {
  engine::GameObject* object = engine::GameObject::Create("TransitionManager");
  engine::GameObject::DontDestroyOnLoad(object);
  object->AddComponent<engine::RectTransform>()->fillParent = true;
  object->AddComponent<engine::Canvas>()->sortingOrder = ShellLook::TRANSITION_ORDER;

  engine::GameObject* overlay = engine::GameObject::Create(std::string(OVERLAY_NAME), object);
  overlay->AddComponent<engine::RectTransform>()->fillParent = true;
  auto* cover = overlay->AddComponent<engine::Image>();
  cover->sprite = engine::Sprite::Shape("rect");
  cover->color = ShellLook::GROUND;
  engine::GameObject* spinner = engine::GameObject::Create(SPINNER_NAME, overlay);
  spinner->AddComponent<engine::RectTransform>()->rect = {912, 492, 96, 96};
  auto* wheel = spinner->AddComponent<engine::Image>();
  wheel->sprite = engine::Sprite::Shape("spinner");
  wheel->raycastTarget = false;
  overlay->SetActive(false);

  object->AddComponent<engine::AudioSource>();
  auto* animator = object->AddComponent<engine::Animator>();
  // Navigation goes on while the game is paused (time scale 0).
  animator->updateMode = engine::Animator::UpdateMode::UnscaledTime;
  animator->SetController(OverlayController());
  // Added last, so that the animator and audio source are already there when Start looks them up.
  return object->AddComponent<TransitionManager>();
}

void TransitionManager::Awake() {
  // A second manager removes its own object and returns before it registers any message; Instance
  // stays with the first.
  if (Instance && Instance != this) {
    engine::GameObject::Destroy(gameObject());
    return;
  }
  Instance = this;
  if (!gameObject()->parent()) engine::GameObject::DontDestroyOnLoad(gameObject());
  RegisterMessage("OnNavigationCompeleted", [this](const std::string&) { OnNavigationCompeleted(); });
  RegisterMessage("PlayTransitionSound", [this](const std::string&) { PlayTransitionSound(); });
}

void TransitionManager::Start() {
  animator = gameObject()->GetComponent<engine::Animator>();
  source = gameObject()->GetComponent<engine::AudioSource>();
}

void TransitionManager::OnDestroy() {
  // A rejected duplicate is destroyed too and must not clear the entry of the first manager.
  if (Instance == this) Instance = nullptr;
}

// RemoveAddition does not redirect, so a screen added in place of the prescription hub must be
// removed by its offline name.
std::string TransitionManager::Redirect(std::string destination) const {
  if (ShellLink::instance().OfflineMode() && destination == PRESCRIPTION_SCENE)
    return std::string(OFFLINE_DIFFICULTY_SCENE);
  return destination;
}

void TransitionManager::NavigateReplace(std::string destination) {
  destination = Redirect(std::move(destination));
  if (isTransitioning) return;
  destinationScene = std::move(destination);
  isTransitioning = true;
  // shouldRemove may still be set from an earlier removal; Load tests shouldReplace first, so it
  // has no effect here.
  shouldReplace = true;
  Begin();
}

void TransitionManager::NavigateAdditive(std::string destination) {
  destination = Redirect(std::move(destination));
  if (isTransitioning) return;
  destinationScene = std::move(destination);
  isTransitioning = true;
  // Both flags are cleared, otherwise Load would repeat the mode of an earlier request.
  shouldReplace = false;
  shouldRemove = false;
  Begin();
}

void TransitionManager::RemoveAddition(std::string additionalScene) {
  if (isTransitioning) return;
  // The last scene is never removed; navigation stays free.
  if (engine::SceneManager::sceneCount() <= 1) return;
  destinationScene = std::move(additionalScene);
  isTransitioning = true;
  shouldReplace = false;
  shouldRemove = true;
  Begin();
}

void TransitionManager::Begin() {
  // Navigation may be asked for before Start has filled the field.
  if (!animator) animator = gameObject()->GetComponent<engine::Animator>();
  if (animator) {
    animator->SetTrigger(START_TRANSITION);
  } else {
    // Without an overlay the screen counts as covered at once.
    OnNavigationCompeleted();
  }
}

void TransitionManager::OnNavigationCompeleted() {
  if (!isTransitioning) return;
  StartCoroutine([this] { return Load(); });
}

void TransitionManager::PlayTransitionSound() { engine::Log::Info("Play transition sound"); }

engine::Routine TransitionManager::Load() {
  // Copied because the coroutine waits over frames while the field is public.
  const std::string scene = destinationScene;
  std::shared_ptr<engine::AsyncOperation> operation;
  if (shouldReplace) {
    operation = engine::SceneManager::LoadSceneAsync(scene, engine::LoadSceneMode::Single);
  } else if (shouldRemove) {
    // Only a loaded scene is unloaded; for a name that is not loaded the cover just closes and
    // opens again.
    for (int i = 0; i < engine::SceneManager::sceneCount(); ++i) {
      if (engine::SceneManager::GetSceneAt(i).name == scene) {
        operation = engine::SceneManager::UnloadSceneAsync(scene);
        break;
      }
    }
  } else if (engine::SceneManager::IsLoaded(scene)) {
    // A scene that is already loaded is made active instead of being loaded twice. No operation is
    // set, so Load goes straight on to Finish.
    engine::SceneManager::SetActiveScene(scene);
  } else {
    operation = engine::SceneManager::LoadSceneAsync(scene, engine::LoadSceneMode::Additive);
  }
  if (operation) {
    while (!operation->isDone()) co_await engine::NextFrame{};
    // A scene that cannot be loaded or unloaded still ends the transition, so that navigation
    // is not frozen for the rest of the run.
    if (!operation->succeeded())
      engine::Log::Error("Transition to scene \"" + scene + "\" failed; the screen stays as it was");
  }
  Finish();
}

void TransitionManager::Finish() {
  if (animator) animator->SetTrigger(FINISH_TRANSITION);
  // Navigation is free again while the cover is still fading out; a caller that needs a clear
  // screen has to look at Coverage.
  isTransitioning = false;
}

float TransitionManager::Coverage() const {
  const engine::GameObject* overlay = gameObject() ? gameObject()->FindChild(OVERLAY_NAME) : nullptr;
  // Create leaves the image with GROUND's own alpha on an inactive overlay, so the active state is
  // tested before the alpha is read.
  if (!overlay || !overlay->activeSelf()) return 0.0f;
  const auto* image = overlay->GetComponent<engine::Image>();
  return image ? image->color.a : 0.0f;
}

}  // namespace OrvelConnect
