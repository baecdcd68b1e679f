// The prescription pages inside the real hub, filled from the seeded orvel-cloud: each page keeps
// to the hub's content area, its texts are large enough and fit their boxes, its controls are
// large enough and apart; and (with the desktop front end) each page's picture is written to
// test-output/clinician/ and checked at a few places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "PrescriptionStory.h"
#include "data/PlaySession.h"
#include "engine/ui/Image.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"
#include "screens/clinician/ExcDetails.h"
#include "screens/clinician/ExcDetailsImageItem.h"
#include "screens/clinician/ExcDetailsPage.h"
#include "screens/clinician/PlacementGalleryItem.h"
#include "screens/clinician/PrscGalleryPage.h"
#include "screens/clinician/PrscView.h"
#include "screens/clinician/PrscViewPage.h"
#include "screens/clinician/SelectJoint.h"
#include "screens/clinician/SelectJointPage.h"
#include "screens/clinician/SelectMovement.h"
#include "screens/clinician/SelectWorkout.h"
#include "screens/clinician/WorkoutGalleryItem.h"
#include "shell/ShellLook.h"
#include "support/Contrast.h"
#ifdef ORVEL_CLINICIAN_SCREENSHOTS
#include "support/ScreenShot.h"
#endif

namespace OrvelConnect {
namespace {

using engine::Rect;
using testing::ClinicianStory;
using testing::PrescriptionStory;
using testing::ShownOf;
using testing::ShownTiles;
using testing::Tap;
using S = PrscUIController::States;

#ifdef ORVEL_CLINICIAN_SCREENSHOTS
using Sample = orveltest::PixelSample;
#else
struct Sample {
  const char* element;
  float fx, fy;
  engine::Color expected;
};
#endif

// The least text size, control sizes and gap of the app's look.
constexpr int SMALLEST_TEXT = 28;
// 44 px at 1280 x 720, two thirds of the 1920 x 1080 canvas.
constexpr float SMALLEST_CONTROL = 66;
constexpr float CONTROL_GAP = 24;
// Line height of the drawn text, and a generous average glyph width, both per unit of size.
constexpr float LINE_HEIGHT = 1.15f;
constexpr float GLYPH_WIDTH = 0.56f;

bool Inside(const Rect& inner, const Rect& outer) {
  constexpr float e = 0.5f;
  return inner.x >= outer.x - e && inner.y >= outer.y - e &&
         inner.x + inner.width <= outer.x + outer.width + e &&
         inner.y + inner.height <= outer.y + outer.height + e;
}

// Closer than `gap` to each other (overlapping included).
bool Crowded(const Rect& a, const Rect& b, float gap) {
  return a.x < b.x + b.width + gap && b.x < a.x + a.width + gap && a.y < b.y + b.height + gap &&
         b.y < a.y + a.height + gap;
}

void Collect(engine::GameObject* object, std::vector<engine::GameObject*>& out) {
  if (!object->activeInHierarchy()) return;
  out.push_back(object);
  for (engine::GameObject* child : object->children()) Collect(child, out);
}

// Lines the text needs in a box of that width: each paragraph wraps by the estimated width.
int EstimatedLines(const engine::Text& text, float width) {
  int lines = 0;
  std::string plain = text.PlainText();
  std::size_t from = 0;
  while (true) {
    const std::size_t end = plain.find('\n', from);
    const std::string paragraph =
        plain.substr(from, end == std::string::npos ? std::string::npos : end - from);
    const float needed =
        static_cast<float>(paragraph.size()) * GLYPH_WIDTH * static_cast<float>(text.fontSize);
    lines += std::max(1, static_cast<int>(std::ceil(needed / width)));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines;
}

// Everything shown on the page of the hub's state keeps to the page's place, is legible and can
// be hit.
void ExpectFits(PrscUIController* hub, bool overlayShown) {
  engine::GameObject* page = hub->PageOf(hub->state);
  SCOPED_TRACE(std::string(PrscUIController::StateName(hub->state)));
  ASSERT_TRUE(page->activeInHierarchy());
  const Rect area = engine::RectTransform::Of(page)->WorldRect();
  for (engine::GameObject* frame :
       {hub->backBtn, hub->howToBtn, hub->logoutBtn, hub->leftNavBtns, hub->exitBtn,
        hub->titleTranslator->gameObject(), hub->nameTxt->gameObject()}) {
    EXPECT_FALSE(Crowded(engine::RectTransform::Of(frame)->WorldRect(), area, 0)) << frame->name;
  }
  std::vector<engine::GameObject*> shown;
  Collect(page, shown);
  std::vector<std::pair<engine::GameObject*, Rect>> controls;
  for (engine::GameObject* object : shown) {
    engine::RectTransform* place = engine::RectTransform::Of(object);
    if (!place) continue;
    const Rect r = place->WorldRect();
    // A modal cover dims the whole canvas on purpose; it and its card keep to the canvas.
    bool modal = false;
    for (const engine::GameObject* up = object; up && up != page; up = up->parent())
      modal = modal || up->name == "celebrationPopup" || up->name == "zoomPopup";
    EXPECT_TRUE(Inside(r, modal ? Rect{0, 0, 1920, 1080} : area))
        << object->name << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height;
    if (auto* text = object->GetComponent<engine::Text>();
        text && text->enabled() && !text->PlainText().empty()) {
      EXPECT_GE(text->fontSize, SMALLEST_TEXT) << object->name;
      for (const engine::TextRun& run : text->Runs()) EXPECT_GE(run.size, SMALLEST_TEXT) << object->name;
      const float needed = static_cast<float>(EstimatedLines(*text, r.width)) * LINE_HEIGHT *
                           static_cast<float>(text->fontSize);
      EXPECT_LE(needed, r.height + 1) << object->name << " \"" << text->PlainText() << "\"";
      EXPECT_GE(orveltest::Contrast(text->color, orveltest::ColourBehind(object, ShellLook::GROUND)),
                orveltest::LEAST_TEXT_CONTRAST)
          << object->name << " \"" << text->PlainText() << "\"";
    }
    if (auto* control = object->GetComponent<engine::Selectable>(); control && control->IsInteractable()) {
      EXPECT_GE(r.width, SMALLEST_CONTROL) << object->name;
      EXPECT_GE(r.height, SMALLEST_CONTROL) << object->name;
      controls.emplace_back(object, r);
    }
  }
  // No opaque picture meets a text: neither one drawn over it, nor one under it that its own
  // background does not hide (a popup over the page covers it on purpose).
  if (!overlayShown) {
    auto order = [&](const engine::GameObject* o) {
      return static_cast<std::size_t>(std::find(shown.begin(), shown.end(), o) - shown.begin());
    };
    auto ground = [](engine::GameObject* o) -> engine::GameObject* {
      for (; o; o = o->parent()) {
        if (auto* image = o->GetComponent<engine::Image>();
            image && image->enabled() && image->color.a >= 0.9f)
          return o;
      }
      return nullptr;
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
      auto* text = shown[i]->GetComponent<engine::Text>();
      if (!text || !text->enabled() || text->PlainText().empty()) continue;
      const Rect t = engine::RectTransform::Of(shown[i])->WorldRect();
      const std::size_t background = order(ground(shown[i]));
      for (std::size_t j = 0; j < shown.size(); ++j) {
        auto* image = shown[j]->GetComponent<engine::Image>();
        if (!image || !image->enabled() || image->color.a < 0.9f) continue;
        if (j == i || (background < shown.size() && j <= background)) continue;
        EXPECT_FALSE(Crowded(t, engine::RectTransform::Of(shown[j])->WorldRect(), -1))
            << shown[j]->name << " covers " << shown[i]->name << " \"" << text->PlainText() << "\"";
      }
    }
  }
  for (std::size_t i = 0; i < controls.size(); ++i)
    for (std::size_t j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(Crowded(controls[i].second, controls[j].second, CONTROL_GAP))
          << controls[i].first->name << " and " << controls[j].first->name;
}

class PrscPagesLayout : public PrescriptionStory {
 protected:
  // Lays out the frame after a change of page, then checks it and takes its picture.
  void CheckPage(const std::string& picture, std::initializer_list<Sample> samples = {},
                 bool overlay = false) {
    story.engine.RunFrames(2);
    ExpectFits(hub, overlay);
#ifdef ORVEL_CLINICIAN_SCREENSHOTS
    orveltest::ShootScreen(story.engine, "clinician", "1PrescriptionsScene-" + picture, samples);
#else
    (void)picture;
    (void)samples;
#endif
  }
};

TEST_F(PrscPagesLayout, EveryPrescriptionPageFitsTheHubsContentArea) {
  ClientOnGallery("layout");
  // A gallery of two rows: the default prescription, six more and the add button.
  const char* titles[] = {
      "Morning knee bends", "Stairs",         "Reaching up high for the top shelf", "Grip",
      "Walk tall",          "Evening stretch"};
  for (const char* title : titles) AddTimeGoal(title, 10);
  ShowGalleryAgain();
  ASSERT_EQ(7u, ShownTiles().size());
  CheckPage("gallery",
            {{"AddBtn", 0.04f, 0.5f, ShellLook::ACCENT}, {"PrscGalleryItem", 0.03f, 0.9f, ShellLook::CARD}});

  // The view of the last one with a game played today.
  ASSERT_TRUE(engine::UiDriver::Click(ShownTiles().back()->gameObject()));
  ASSERT_EQ(S::PRSC_VIEW, hub->state);
  PlaySession game;
  story.account->AddGameResult(240, 30, "medium", 17, game);
  hub->SetState(S::PRSC_VIEW);
  PrscViewPage* view = PrscViewPage::Of(hub->prscView->gameObject());
  EXPECT_EQ("40%", view->pieChartText->text);
  ASSERT_TRUE(story.Until([&] { return view->detailItems.front()->Img->gameObject()->activeSelf(); }));
  CheckPage("view", {{"play-medium", 0.04f, 0.5f, ShellLook::ACCENT},
                     {"pieChartFillImage", 0.56f, 0.06f, ShellLook::ACCENT}});

  // The celebration stands on the view without crowding it out.
  view->celebrationPopup->SetActive(true);
  CheckPage("view-celebration", {{"celebrationClose", 0.04f, 0.5f, ShellLook::ACCENT}}, true);
  view->celebrationPopup->SetActive(false);

  ASSERT_TRUE(engine::UiDriver::Click(view->detailItems.front()->gameObject()));
  ASSERT_EQ(S::EXC_DETAILS, hub->state);
  ExcDetailsPage* details = ExcDetailsPage::Of(hub->excDetails->gameObject());
  ASSERT_TRUE(story.Until([&] {
    auto tiles = ShownOf<ExcDetailsImageItem>(details->gameObject());
    return !tiles.empty() && tiles.front()->texture;
  }));
  CheckPage("details", {{"ExcDetailsImageItem", 0.01f, 0.5f, ShellLook::CARD}});
  ASSERT_TRUE(
      engine::UiDriver::Click(ShownOf<ExcDetailsImageItem>(details->gameObject()).front()->gameObject()));
  CheckPage("details-zoom", {{"zoomClose", 0.04f, 0.5f, ShellLook::ACCENT}}, true);
  ASSERT_TRUE(Tap("zoomClose"));

  // The creation pages; the movement page with the five exercises of the right shoulder.
  hub->SetState(S::PRSC_GALLERY);
  ASSERT_TRUE(Tap("AddBtn"));
  CheckPage("creation-choice", {{"ByJointButton", 0.04f, 0.5f, ShellLook::ACCENT}});
  ASSERT_TRUE(Tap("ByJointButton"));
  ASSERT_TRUE(Tap("Right Shoulder"));
  auto* joints = SelectJointPage::Of(hub->selectJointMenu->gameObject());
  CheckPage("joint", {{"Right Shoulder", 0.02f, 0.5f, joints->activeJointBtnColor},
                      {"Left Knee", 0.02f, 0.5f, joints->jointBtnColor}});
  ASSERT_TRUE(Tap("next"));
  ASSERT_EQ(S::SELECT_MOVEMENT, hub->state);
  ASSERT_EQ(5u, hub->selectMovementMenu->exercises.size());
  story.engine.RunFrames(1);
  auto movements = ShownOf<PlacementGalleryItem>(hub->selectMovementMenu->gameObject());
  ASSERT_EQ(5u, movements.size());
  ASSERT_TRUE(engine::UiDriver::Click(movements[4]->gameObject()));
  CheckPage("movement", {{"next", 0.04f, 0.5f, ShellLook::ACCENT}});
  // The halo frames the chosen tile and takes no place of its own in the rows.
  const Rect chosen = engine::RectTransform::Of(movements[4]->gameObject())->WorldRect();
  const Rect halo = engine::RectTransform::Of(movements[4]->halo)->WorldRect();
  EXPECT_TRUE(Inside(chosen, halo));
  EXPECT_FALSE(Crowded(halo, engine::RectTransform::Of(movements[0]->gameObject())->WorldRect(), 0));
  EXPECT_LT(std::fabs(halo.width - chosen.width - 24), 1.0f);
  ASSERT_TRUE(Tap("next"));
  ASSERT_EQ(S::SET_GOAL, hub->state);
  ASSERT_TRUE(engine::UiDriver::Type(SetGoalPage::Of(hub->setGoalMenu->gameObject())->goalTitle->gameObject(),
                                     "Shoulder circles"));
  CheckPage("goal",
            {{"next", 0.04f, 0.5f, ShellLook::ACCENT}, {"goalTitle", 0.98f, 0.5f, engine::Color::white()}});

  hub->SetState(S::SELECT_CREATION_BY);
  ASSERT_TRUE(Tap("ByWorkoutButton"));
  ASSERT_EQ(S::SELECT_WORKOUT, hub->state);
  story.engine.RunFrames(1);
  EXPECT_EQ(4u, ShownOf<WorkoutGalleryItem>(hub->selectWorkoutMenu->gameObject()).size());
  CheckPage("workout", {{"WorkoutGalleryItem", 0.03f, 0.9f, ShellLook::CARD}});
}

// More prescriptions than a page holds: the gallery opens at its last page with the newest and
// the add button; the arrows page through the rest, every page within the content area.
TEST_F(PrscPagesLayout, AGalleryOfMoreThanAPageShowsItPageByPage) {
  ClientOnGallery("layout-pages");
  std::vector<std::string> keys = {ShownTiles().front()->id};
  for (int i = 1; i <= 15; ++i) keys.push_back(AddTimeGoal("Goal " + std::to_string(i), 5));
  ShowGalleryAgain();
  PrscGalleryPage* gallery = PrscGalleryPage::Of(hub->prscGallery);
  auto shownIds = [] {
    std::vector<std::string> ids;
    for (PrscGalleryItem* tile : ShownTiles()) ids.push_back(tile->id);
    return ids;
  };
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 15, keys.end()), shownIds());
  EXPECT_TRUE(gallery->AddBtn->activeSelf());
  EXPECT_EQ("2 / 2", gallery->pageText->text);
  CheckPage("gallery-last-page", {{"pagePrev", 0.04f, 0.5f, ShellLook::CARD}});

  ASSERT_TRUE(Tap("pagePrev"));
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 15), shownIds());
  EXPECT_FALSE(gallery->AddBtn->activeSelf());
  EXPECT_EQ("1 / 2", gallery->pageText->text);
  EXPECT_FALSE(Tap("pagePrev")) << "no page before the first";
  CheckPage("gallery-first-page");
  ASSERT_TRUE(Tap("pageNext"));
  EXPECT_TRUE(gallery->AddBtn->activeSelf());
  EXPECT_FALSE(Tap("pageNext")) << "no page after the last";
}

}  // namespace
}  // namespace OrvelConnect
