#pragma once
// The contents of the prescription view: the title, forgiveness, totals, today's pie chart with
// its amounts, today's trophy and the previous days' trophies with their weekday labels, the
// best score of each difficulty, the exercise pictures, the celebration of a trophy just won, the
// play buttons and the delete button. It fills itself from the account manager's selected
// prescription each time its page is shown. Main thread only.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/DateTime.h"
#include "data/Prescription.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "screens/clinician/PrscViewDetailItem.h"
#include "shell/TextTranslator.h"

namespace OrvelConnect {

class PrscViewPage : public engine::Behaviour {
 public:
  static constexpr const char* WON_TODAYS_TROPHY_SETTING = "wonTodaysTrophy";
  static constexpr const char* DELETE_QUESTION = "Are you sure you want to delete this goal?";
  static constexpr const char* DELETE_BUTTON = "delete-btn";
  static constexpr const char* KEEP_BUTTON = "keep-btn";
  static constexpr int TROPHY_STAGES = 6;
  static constexpr int PREVIOUS_DAYS = 6;

  engine::Text* goalText = nullptr;
  TextTranslator* forgivenessTranslator = nullptr;
  TextTranslator* todayTargetAmountTranslator = nullptr;
  TextTranslator* todaySoFarAmountTranslator = nullptr;
  TextTranslator* totalTimeTranslator = nullptr;
  TextTranslator* totalRepsTranslator = nullptr;
  engine::GameObject* goalReachedBadge = nullptr;
  engine::Image* pieChartFillImage = nullptr;
  engine::Text* pieChartText = nullptr;
  engine::GameObject* deleteBtn = nullptr;
  engine::Image* todayTrophy = nullptr;
  bool wonTodaysTrophy = false;
  engine::GameObject* trophyDescription = nullptr;
  std::vector<std::shared_ptr<engine::Sprite>> trophySprites;
  std::vector<engine::Image*> streakTrophy;
  std::vector<TextTranslator*> dayTitles;
  std::array<std::string, 7> dayNames{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  engine::GameObject* celebrationPopup = nullptr;
  engine::GameObject* detailsContainer = nullptr;
  std::vector<PrscViewDetailItem*> detailItems;
  TextTranslator* easyText = nullptr;
  TextTranslator* meduimText = nullptr;
  TextTranslator* hardText = nullptr;

  // What the page asks of the hub: open the exercise details, go to the gallery after a delete,
  // whether play is for two players.
  std::function<void()> onExerciseTile;
  std::function<void()> onDeleted;
  std::function<bool()> isMultiplayer;
  // The local date and time; the device's clock unless replaced.
  std::function<DateTime()> now = [] { return DateTime::Now(); };

  // Builds the view's contents inside `page` and returns them.
  static PrscViewPage* Build(engine::GameObject* page);
  static PrscViewPage* Of(const engine::GameObject* page);

  // Trophy stages drawn by code, from the empty cup to the complete one.
  static std::vector<std::shared_ptr<engine::Sprite>> TrophyStageSprites(int count);

  // From the account manager's selected prescription; nothing without one.
  void UpdatePrsc();
  void UpdatePrsc(const Prescription& p, const DateTime& nowTime);
  void ShowPictures(const std::vector<std::shared_ptr<engine::Texture2D>>& pictures);
  // "easy", "medium" or "hard".
  void Play(const std::string& difficulty);
  void OnDeleteBtn();

  void OnEnable() override;

 private:
  void SetAmount(TextTranslator* label, const struct AmountText& amount);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  void OnDestroy() override;
};

}  // namespace OrvelConnect
