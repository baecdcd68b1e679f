/*
 * Builds the contents of the prescription view and fills them from the account manager's selected
 * prescription. Build creates the widgets once and keeps pointers to them; UpdatePrsc then only
 * rewrites their texts, sprites and visibility, each time the page is enabled or a refresh is
 * asked for. Exercise pictures come separately, through a callback that ends in ShowPictures. Play
 * and UpdatePrsc share one saved setting, which lets a refresh after a round tell whether today's
 * trophy is new. Deleting goes through a confirmation box and is then reported to the owner
 * through onDeleted.
 */
#include "screens/clinician/PrscViewPage.h"

#include "shell/ResultsWaitingLabel.h"

#include <algorithm>
#include <cmath>

#include "data/GameManager.h"
#include "data/NetworkManager.h"
#include "engine/Settings.h"
#include "engine/ui/Button.h"
#include "engine/ui/LayoutGroup.h"
#include "screens/clinician/ClinicianWidgets.h"
#include "screens/clinician/PrscViewFigures.h"
#include "screens/setup/RobotMirror.h"
#include "screens/setup/SetupWidgets.h"
#include "screens/setup/UIFuncs.h"
#include "shell/AlertBoxManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/ShellLook.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

namespace {

constexpr engine::Color GOLD = engine::Color::FromRgba32(232, 178, 42);
// Also the ground colour of the pie chart, so a change here shows in both places.
constexpr engine::Color CUP_EMPTY = engine::Color::FromRgba32(206, 214, 212);
constexpr engine::Color OUTLINE = engine::Color::FromRgba32(120, 96, 40);
// Red only for the destructive delete.
constexpr engine::Color DANGER = ShellLook::DANGER;

// Without a translation manager the key itself is shown, so a label is never left blank for that
// reason.
std::string Phrase(const std::string& key) {
  return TranslationManager::instance ? TranslationManager::instance->Translate(key, true) : key;
}

// Inside the cup: a bowl narrowing to the stem, the stem and the base, on a 96 × 96 grid.
bool InCup(int x, int y) {
  // The centre of pixel columns 0 to 95. Rows count from the rim downwards: the bowl's half width
  // shrinks from 34 at row 10 to 12.5 at row 53, and the base ends at row 85. TrophyStageSprites
  // relies on these first and last rows for its gold level.
  const float cx = 47.5f;
  if (y >= 10 && y < 54) {
    const float half = 34.0f - (static_cast<float>(y - 10) * 0.5f);
    return std::fabs(static_cast<float>(x) - cx) <= half;
  }
  if (y >= 54 && y < 74) return std::fabs(static_cast<float>(x) - cx) <= 6.0f;
  if (y >= 74 && y < 86) return std::fabs(static_cast<float>(x) - cx) <= 24.0f;
  return false;
}

// Each handle is half a ring, 8 to 13 pixels from a centre 36 pixels left or right of the cup's
// axis. The sign test on dx keeps just the half that faces away from the bowl.
bool InHandle(int x, int y) {
  for (float side : {-1.0f, 1.0f}) {
    const float hx = 47.5f + side * 36.0f;
    const float dx = static_cast<float>(x) - hx;
    const float dy = static_cast<float>(y) - 26.0f;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r >= 8.0f && r <= 13.0f && dx * side >= 0.0f) return true;
  }
  return false;
}

}  // namespace

std::vector<std::shared_ptr<engine::Sprite>> PrscViewPage::TrophyStageSprites(int count) {
  std::vector<std::shared_ptr<engine::Sprite>> stages;
  // At least one sprite is made even for a count of 0 or less, because callers take the last
  // element and index the list without checking that it has entries.
  count = std::max(count, 1);
  constexpr int SIZE = 96;
  for (int stage = 0; stage < count; ++stage) {
    auto texture = std::make_shared<engine::Texture2D>(SIZE, SIZE, engine::Color(0, 0, 0, 0));
    texture->name = "trophy-" + std::to_string(stage);
    // The gold rises from the base to the rim: stage 0 is empty, the last stage is full.
    const float level = count == 1 ? 1.0f : static_cast<float>(stage) / static_cast<float>(count - 1);
    // The 76 rows are the cup's height, rows 10 to 85. With 5 stages, stage 1 turns gold from row
    // 67, stage 2 from row 48 and stage 4 from row 10; at stage 0 the start is row 86, just below
    // the cup. Changing the shape in InCup means changing 86 and 76 too.
    const int goldFrom = 86 - static_cast<int>(std::lround(level * 76.0f));
    for (int y = 0; y < SIZE; ++y) {
      for (int x = 0; x < SIZE; ++x) {
        const bool cup = InCup(x, y);
        // A cup pixel counts as edge when a point two pixels away, across or up and down, lies
        // outside the cup. The outline is therefore drawn within the silhouette and does not widen
        // it.
        const bool edge =
            cup && (!InCup(x - 2, y) || !InCup(x + 2, y) || !InCup(x, y - 2) || !InCup(x, y + 2));
        if (edge)
          texture->SetPixel(x, y, OUTLINE);
        else if (cup)
          texture->SetPixel(x, y, y >= goldFrom && level > 0.0f ? GOLD : CUP_EMPTY);
        else if (InHandle(x, y))
          texture->SetPixel(x, y, level >= 1.0f ? GOLD : OUTLINE);
      }
    }
    stages.push_back(engine::Sprite::Create(texture, texture->name));
  }
  return stages;
}

// Build puts the contents on a child of the page, so the children are searched. The result is null
// for a null page or one whose contents have not been built, and callers have to check for it.
PrscViewPage* PrscViewPage::Of(const engine::GameObject* page) {
  if (!page) return nullptr;
  auto found = page->GetComponentsInChildren<PrscViewPage>(true);
  return found.empty() ? nullptr : found.front();
}

namespace {

// An empty translated label named `name` inside `root`.
TextTranslator* AddLabel(engine::GameObject* root, const std::string& name, engine::Rect rect, int size,
                         engine::TextAnchor anchor) {
  engine::GameObject* object = SetupWidgets::Element(name, rect, root);
  return SetupWidgets::Label(object, "", size, ShellLook::INK, anchor);
}

// A fixed caption in the quiet ink, left aligned.
void AddCaption(engine::GameObject* root, const std::string& name, engine::Rect rect,
                const std::string& key) {
  SetupWidgets::Label(SetupWidgets::Element(name, rect, root), key, 28, ShellLook::QUIET,
                      engine::TextAnchor::MiddleLeft);
}

// The title, forgiveness, the totals and the count of results not yet sent.
void BuildHeading(PrscViewPage* view, engine::GameObject* root) {
  engine::GameObject* title = SetupWidgets::Element("goalText", {40, 20, 900, 70}, root);
  // Plain text, not a translated label: it receives the prescription's own goal wording, which is
  // not a phrase key.
  view->goalText = SetupWidgets::Text(title, 48, ShellLook::INK, engine::TextAnchor::MiddleLeft);
  view->forgivenessTranslator =
      AddLabel(root, "forgiveness", {40, 90, 600, 44}, 30, engine::TextAnchor::MiddleLeft);
  view->totalTimeTranslator =
      AddLabel(root, "totalTime", {40, 140, 600, 44}, 30, engine::TextAnchor::MiddleLeft);
  view->totalRepsTranslator =
      AddLabel(root, "totalReps", {40, 186, 600, 44}, 30, engine::TextAnchor::MiddleLeft);
  // Played rounds this device has not sent yet ("3 results waiting to be sent").
  AddLabel(root, "resultsWaiting", {660, 100, 700, 44}, 28, engine::TextAnchor::MiddleRight)
      ->gameObject()
      ->AddComponent<ResultsWaitingLabel>();
}

// Today's share of the goal as a ring filling clockwise from the top, its percentage in the hole.
void BuildPieChart(PrscViewPage* view, engine::GameObject* root) {
  engine::GameObject* pieGround = SetupWidgets::Element("pieChart", {40, 250, 260, 260}, root);
  auto* ground = pieGround->AddComponent<engine::Image>();
  ground->sprite = engine::Sprite::Shape("circle");
  ground->color = CUP_EMPTY;
  engine::GameObject* pieFill = SetupWidgets::Element("pieChartFillImage", {0, 0, 260, 260}, pieGround);
  view->pieChartFillImage = pieFill->AddComponent<engine::Image>();
  view->pieChartFillImage->sprite = engine::Sprite::Shape("circle");
  view->pieChartFillImage->color = ShellLook::ACCENT;
  view->pieChartFillImage->type = engine::Image::Type::Filled;
  view->pieChartFillImage->fillMethod = engine::Image::FillMethod::Radial360;
  view->pieChartFillImage->fillOrigin = engine::Image::ORIGIN_RADIAL_TOP;
  view->pieChartFillImage->fillAmount = 0.0f;
  // Added after the fill so that it covers the middle and leaves a ring. It is centred by (260 -
  // 160) / 2 = 50 and takes the card's colour, so it looks like an opening; a new card colour has
  // to reach it as well.
  engine::GameObject* hole = SetupWidgets::Element("pieHole", {50, 50, 160, 160}, pieGround);
  auto* holeImage = hole->AddComponent<engine::Image>();
  holeImage->sprite = engine::Sprite::Shape("circle");
  holeImage->color = ShellLook::CARD;
  view->pieChartText = SetupWidgets::Text(hole, 44, ShellLook::INK);
}

// Today's amounts, each under its caption: done so far, and the day's goal; then the badge
// shown once the goal is reached.
void BuildTodayAmounts(PrscViewPage* view, engine::GameObject* root) {
  AddCaption(root, "todaySoFarCaption", {320, 256, 360, 36}, "today-done-caption");
  view->todaySoFarAmountTranslator =
      AddLabel(root, "todaySoFar", {320, 292, 360, 50}, 36, engine::TextAnchor::MiddleLeft);
  AddCaption(root, "todayTargetCaption", {320, 350, 360, 36}, "today-goal-caption");
  view->todayTargetAmountTranslator =
      AddLabel(root, "todayTarget", {320, 386, 360, 50}, 36, engine::TextAnchor::MiddleLeft);
  engine::GameObject* badge = SetupWidgets::Element("goalReachedBadge", {320, 450, 240, 60}, root);
  SetupWidgets::Card(badge, SetupWidgets::SUCCESS);
  SetupWidgets::Label(badge, "goal-reached-badge", 28, ShellLook::INK);
  view->goalReachedBadge = badge;
}

// Today's trophy with the explanation shown before any progress, and the previous days' trophies
// above their weekday names.
void BuildTrophies(PrscViewPage* view, engine::GameObject* root) {
  engine::GameObject* trophy = SetupWidgets::Element("todayTrophy", {700, 250, 220, 220}, root);
  view->todayTrophy = trophy->AddComponent<engine::Image>();
  view->todayTrophy->preserveAspect = true;
  // Drawn once here and shared by today's cup, the previous days and the celebration.
  // BuildCelebration takes the last of them, so this has to run first.
  view->trophySprites = PrscViewPage::TrophyStageSprites(PrscViewPage::TROPHY_STAGES);
  engine::GameObject* description = SetupWidgets::Element("trophyDescription", {940, 260, 520, 200}, root);
  SetupWidgets::Label(description, "trophy-progress-desc", 28, ShellLook::QUIET,
                      engine::TextAnchor::MiddleLeft);
  view->trophyDescription = description;
  // Column 0 is yesterday and each column to the right is one day earlier, which is the order
  // UpdatePrsc fills them in. A trophy and its day title are added in the same pass, so the same
  // index in both lists means the same day.
  for (int i = 0; i < PrscViewPage::PREVIOUS_DAYS; ++i) {
    const float x = 700.0f + static_cast<float>(i) * 120.0f;
    engine::GameObject* day =
        SetupWidgets::Element("streakTrophy" + std::to_string(i), {x, 490, 100, 100}, root);
    auto* image = day->AddComponent<engine::Image>();
    image->preserveAspect = true;
    view->streakTrophy.push_back(image);
    view->dayTitles.push_back(AddLabel(root, "dayTitle" + std::to_string(i), {x, 592, 100, 40}, 28,
                                       engine::TextAnchor::MiddleCenter));
  }
}

// Each best score beside the name of its difficulty.
void BuildBestScores(PrscViewPage* view, engine::GameObject* root) {
  const char* captions[] = {"easy-btn", "medium-btn", "hard-btn"};
  // Rows fall at 540, 582 and 624. The score labels below repeat these numbers by hand, so the two
  // have to be moved together.
  for (int i = 0; i < 3; ++i) {
    AddCaption(root, std::string(captions[i]) + "Caption", {40, 540 + static_cast<float>(i) * 42, 180, 40},
               captions[i]);
  }
  view->easyText = AddLabel(root, "easyText", {230, 540, 410, 40}, 28, engine::TextAnchor::MiddleLeft);
  view->meduimText = AddLabel(root, "mediumText", {230, 582, 410, 40}, 28, engine::TextAnchor::MiddleLeft);
  view->hardText = AddLabel(root, "hardText", {230, 624, 410, 40}, 28, engine::TextAnchor::MiddleLeft);
}

// The exercise pictures in a row at the bottom left, the play buttons at the bottom right, and
// the delete button in the top corner.
void BuildActions(PrscViewPage* view, engine::GameObject* root) {
  view->detailsContainer = SetupWidgets::Element("detailsContainer", {40, 690, 660, 150}, root);
  view->detailsContainer->AddComponent<engine::HorizontalLayoutGroup>()->spacing = 24;
  // The one tile made at build time. ShowPictures copies it when there are more pictures, and the
  // copies keep its tap action. The action looks up onExerciseTile when tapped, so the owner may
  // set that handler after Build.
  PrscViewDetailItem* first = PrscViewDetailItem::Build(view->detailsContainer, {0, 0, 200, 150});
  first->onClick = [view] {
    if (view->onExerciseTile) view->onExerciseTile();
  };
  view->detailItems.push_back(first);

  const char* difficulties[] = {"easy", "medium", "hard"};
  for (int i = 0; i < 3; ++i) {
    // A copy for each pass, captured by value below, since the button outlives the loop. The word
    // serves as the button's name and phrase key here, and Play stores it as the game's
    // difficulty.
    std::string difficulty = difficulties[i];
    engine::Button* play =
        SetupWidgets::Button("play-" + difficulty, {740 + static_cast<float>(i) * 244, 720, 220, 112}, root,
                             difficulty + "-btn", true);
    play->onClick.AddListener([view, difficulty] { view->Play(difficulty); });
  }
  engine::Button* remove =
      ClinicianWidgets::IconButton("deleteBtn", {1384, 16, 76, 76}, root, "cross", ClinicianWidgets::ON_CARD);
  // Tints the icon, which is expected to be the first child of the button that IconButton makes. A
  // different child order there would colour the wrong object or find no image.
  remove->gameObject()->GetChild(0)->GetComponent<engine::Image>()->color = DANGER;
  remove->onClick.AddListener([view] { view->OnDeleteBtn(); });
  view->deleteBtn = remove->gameObject();
}

// The celebration: the view dimmed under a card with the complete trophy; a tap anywhere
// else on it does nothing until OK closes it.
void BuildCelebration(PrscViewPage* view, engine::GameObject* root) {
  engine::GameObject* popup = ClinicianWidgets::ModalCover("celebrationPopup", root);
  // The offsets centre the card in a 1920 × 1080 area: (1920 - 700) / 2 = 610 and (1080 - 560) / 2
  // = 260. Resizing the card means working them out again.
  engine::GameObject* card = SetupWidgets::Element("celebrationCard", {610, 260, 700, 560}, popup);
  SetupWidgets::Card(card);
  engine::GameObject* heading = SetupWidgets::Element("celebrationTitle", {40, 24, 620, 64}, card);
  SetupWidgets::Label(heading, "trophy-won-title", 48)->text->fontStyle = engine::FontStyle::Bold;
  engine::GameObject* cup = SetupWidgets::Element("celebrationTrophy", {250, 96, 200, 200}, card);
  auto* cupImage = cup->AddComponent<engine::Image>();
  cupImage->sprite = view->trophySprites.back();
  cupImage->preserveAspect = true;
  SetupWidgets::Label(SetupWidgets::Element("celebrationText", {40, 304, 620, 112}, card), "trophy-won-desc",
                      36);
  engine::Button* close = SetupWidgets::Button("celebrationClose", {230, 436, 240, 96}, card, "ok-btn", true);
  // Closing only hides the popup, so a later refresh can show the same object again.
  close->onClick.AddListener([popup] { popup->SetActive(false); });
  // Set as the last step of building, and OnEnable reads it as the sign that every widget exists.
  // Assigning it earlier would let a refresh run into labels that are still missing.
  view->celebrationPopup = popup;
}

}  // namespace

PrscViewPage* PrscViewPage::Build(engine::GameObject* page) {
  engine::GameObject* root = SetupWidgets::Element("PrscViewContents", {0, 0, 1500, 860}, page);
  // A light card under the contents, which are drawn in dark ink.
  SetupWidgets::Card(root);
  // The component is added before its widgets because each build step stores its pointers in it.
  // The result shows no prescription yet; that waits for UpdatePrsc.
  auto* view = root->AddComponent<PrscViewPage>();
  BuildHeading(view, root);
  BuildPieChart(view, root);
  BuildTodayAmounts(view, root);
  BuildTrophies(view, root);
  BuildBestScores(view, root);
  BuildActions(view, root);
  // Last, so that the cover lies over everything else; it needs the trophy sprites.
  BuildCelebration(view, root);
  return view;
}

void PrscViewPage::OnEnable() {
  // Does nothing while the page is still being put together, when UpdatePrsc would write through
  // pointers not yet set.
  if (celebrationPopup) UpdatePrsc();  // once built
}

void PrscViewPage::OnDestroy() { *alive_ = false; }

void PrscViewPage::SetAmount(TextTranslator* label, const AmountText& amount) {
  // An amount without a key, such as the dash for no data, is written straight into the text. The
  // key and parameter flag are cleared so that the translator does not hold on to the amount shown
  // before.
  if (amount.key.empty()) {
    label->key.clear();
    label->hasParam = false;
    if (label->text) label->text->text = amount.param;
    return;
  }
  label->SetKey(amount.key, amount.param);
}

void PrscViewPage::UpdatePrsc() {
  NetworkManager* accounts = NetworkManager::instance;
  // With no prescription selected the page keeps what it last showed.
  if (!accounts || !accounts->mPrescription) return;
  // Deleting a prescription and its history is the clinician's alone.
  deleteBtn->SetActive(accounts->clinician);
  // The owner can supply the clock through now; otherwise the current time is used. One moment is
  // passed down so that today and the previous days are counted from the same date.
  UpdatePrsc(*accounts->mPrescription, now ? now() : DateTime::Now());
}

void PrscViewPage::UpdatePrsc(const Prescription& p, const DateTime& nowTime) {
  goalText->text = p.personalGoal;
  // The number is wrapped before it goes into the phrase, so 10 is passed as "(10%)". At 0 the
  // whole label is hidden instead of showing a zero percentage.
  forgivenessTranslator->SetKey("forgiveness",
                                TextTranslator::Format("({0}%)", std::to_string(p.forgiveness)));
  forgivenessTranslator->gameObject()->SetActive(p.forgiveness > 0);
  // Two phrases are nested: 300 s first becomes the minutes phrase with 5, and that finished text
  // is the parameter of the total's phrase. The repetitions below work the same way.
  totalTimeTranslator->SetKey("total-time",
                              PrscViewFigures::Phrase(PrscViewFigures::TotalTime(p.GetTotalTime()), Phrase));
  totalRepsTranslator->SetKey("total-reps",
                              PrscViewFigures::Phrase(PrscViewFigures::TotalReps(p.GetTotalReps()), Phrase));

  const TodayFigures today = PrscViewFigures::Today(p, nowTime);
  pieChartFillImage->fillAmount = today.fill;
  pieChartText->text = today.pieText;
  SetAmount(todayTargetAmountTranslator, today.target);
  SetAmount(todaySoFarAmountTranslator, today.soFar);

  const int stages = static_cast<int>(trophySprites.size());
  const int last = stages - 1;
  const int pct = p.PercentageCompleteForDay(nowTime);
  const int index = PrscViewFigures::TodayTrophyIndex(pct, stages);
  // With several stages this holds from 100 % on. The result is kept in a field because Play saves
  // it when the next round starts.
  wonTodaysTrophy = index == last;
  // Play saved 0 if the trophy was not yet won when the round began, so winning it now is news. A
  // saved 1 means it was already won then, and a missing setting means there is no earlier round
  // to compare with; neither opens the popup.
  if (wonTodaysTrophy && engine::Settings::HasKey(WON_TODAYS_TROPHY_SETTING) &&
      engine::Settings::GetInt(WON_TODAYS_TROPHY_SETTING) == 0) {
    celebrationPopup->SetActive(true);
  }
  // Tied to the stage and not to the percentage: with 5 stages the explanation stays up to 24 %,
  // since 24 × 4 / 100 is cut to 0.
  trophyDescription->SetActive(index == 0);
  // Without progress the cup is shown empty beside the explanation: a full gold cup at 0 %
  // would read as a trophy already won.
  todayTrophy->sprite = trophySprites[index];
  // Whole-number division: 99 / 100 is 0 and 100 / 100 is 1, so the badge appears exactly at 100
  // %.
  goalReachedBadge->SetActive(pct / 100 >= 1);

  DateTime day = nowTime.AddDays(-1);
  for (std::size_t i = 0; i < streakTrophy.size(); ++i) {
    const int q = p.PercentageCompleteForDay(day);
    streakTrophy[i]->sprite = trophySprites[PrscViewFigures::PreviousDayTrophyIndex(q, stages)];
    // The weekday's short name is used as a phrase key, so the label shows its translation. The
    // day is moved back only after both the trophy and the title have used it.
    if (i < dayTitles.size()) dayTitles[i]->SetKey(PrscViewFigures::DayName(day));
    day = day.AddDays(-1);
  }

  easyText->SetKey("best-score-x", std::to_string(p.GetHighScore("easy")));
  meduimText->SetKey("best-score-x", std::to_string(p.GetHighScore("medium")));
  hardText->SetKey("best-score-x", std::to_string(p.GetHighScore("hard")));

  NetworkManager* accounts = NetworkManager::instance;
  if (!accounts) {
    // An empty list hides every tile, as there is nobody to fetch the pictures from.
    ShowPictures({});
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  PictureSource source = [accounts](const std::string& url, PictureCallback done) {
    accounts->GetImage(url, std::move(done));
  };
  // Lists that have not been loaded are passed as empty ones. Until the callback runs, the tiles
  // stay as they were.
  p.GetImages(accounts->workouts.value_or(std::vector<std::pair<std::string, Workout>>{}),
              accounts->exercises.value_or(std::vector<std::pair<std::string, Exercise>>{}), source,
              [this, alive](std::vector<Picture> pictures) {
                if (alive.expired()) return;
                ShowPictures(pictures);
              });
}

void PrscViewPage::ShowPictures(const std::vector<std::shared_ptr<engine::Texture2D>>& pictures) {
  // Tiles are added but never removed: after a prescription with three pictures, one with a single
  // picture hides the second and third tile and keeps them for later. The first tile from
  // BuildActions has to exist, since it is the one copied.
  while (detailItems.size() < pictures.size())
    detailItems.push_back(detailItems.front()->Clone(detailsContainer));
  for (std::size_t i = 0; i < detailItems.size(); ++i) {
    const bool shown = i < pictures.size();
    detailItems[i]->gameObject()->SetActive(shown);
    if (shown) detailItems[i]->ShowImage(pictures[i]);
  }
}

void PrscViewPage::Play(const std::string& difficulty) {
  NetworkManager* accounts = NetworkManager::instance;
  if (accounts && accounts->mPrescription)
    RobotMirror::instance()->SetExercise(accounts->mPrescription->exerciseID);
  // Records the state before the round, as of the last refresh. It has to be stored before the
  // game starts, because UpdatePrsc compares against it afterwards to decide on the celebration.
  engine::Settings::SetInt(WON_TODAYS_TROPHY_SETTING, wonTodaysTrophy ? 1 : 0);
  GameManager::difficulty = difficulty;
  // Asked at the moment of the tap, so a mode changed since Build counts. Without a handler the
  // round is single player.
  if (isMultiplayer && isMultiplayer())
    UIFuncs::TryPlayMultiPlayer();
  else
    UIFuncs::TryPlaySinglePlayer();
  OrvelAudioManager::Click();
}

void PrscViewPage::OnDeleteBtn() {
  // Without the alert box there is no way to confirm, so nothing is deleted.
  if (!AlertBoxManager::Instance) return;
  // The button is already hidden from anyone but the clinician by UpdatePrsc; the role is tested
  // again here in case this is reached another way.
  if (NetworkManager::instance && !NetworkManager::instance->clinician) return;
  std::weak_ptr<bool> alive = alive_;
  // The buttons say what they do; the one that deletes is red.
  const std::vector<AlertBox::AlertBoxButton> buttons = {
      AlertBox::AlertBoxButton(
          Phrase(DELETE_BUTTON),
          [this, alive] {
            if (alive.expired()) return;
            // Reached only through the confirming button. The owner is told after the delete call,
            // so the prescription to delete is still the selected one when that call is made.
            if (NetworkManager::instance) NetworkManager::instance->DeleteCurrentPrsc();
            if (onDeleted) onDeleted();
          },
          true),
      AlertBox::AlertBoxButton(Phrase(KEEP_BUTTON), [] {}),
  };
  AlertBoxManager::Instance->CreateAlertBox(Phrase(DELETE_QUESTION), buttons, true);
}

}  // namespace OrvelConnect
