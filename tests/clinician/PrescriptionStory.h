#pragma once
// The prescription pages of the hub as a clinician meets them: a new clinician with a new client
// whose gallery is shown, on the seeded orvel-cloud; helpers that find and tap what is shown,
// read what the cloud stored, and check a new prescription and the gallery's order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ClinicianStory.h"
#include "screens/clinician/ClientList.h"
#include "screens/clinician/ClientListItem.h"
#include "screens/clinician/PrscGalleryItem.h"
#include "screens/clinician/PrscGalleryPage.h"
#include "screens/clinician/SetGoal.h"
#include "screens/clinician/SetGoalPage.h"

namespace OrvelConnect::testing {

using nlohmann::json;

// The shown object of that name below `root`, depth first.
inline engine::GameObject* ShownChild(engine::GameObject* root, const std::string& name) {
  if (!root || !root->activeInHierarchy()) return nullptr;
  for (engine::GameObject* child : root->children()) {
    if (!child->activeInHierarchy()) continue;
    if (child->name == name) return child;
    if (engine::GameObject* found = ShownChild(child, name)) return found;
  }
  return nullptr;
}

// Taps the shown control of that name on the page of the hub's current state.
inline bool Tap(const std::string& name) {
  PrscUIController* hub = ClinicianStory::Hub();
  return engine::UiDriver::Click(ShownChild(hub->PageOf(hub->state), name));
}

inline std::vector<PrscGalleryItem*> ShownTiles() {
  std::vector<PrscGalleryItem*> tiles;
  PrscGalleryPage* gallery = PrscGalleryPage::Of(ClinicianStory::Hub()->prscGallery);
  for (PrscGalleryItem* tile : gallery->itemsPool)
    if (tile->gameObject()->activeSelf()) tiles.push_back(tile);
  return tiles;
}

template <class T>
std::vector<T*> ShownOf(engine::GameObject* page) {
  std::vector<T*> shown;
  for (T* item : page->GetComponentsInChildren<T>())
    if (item->gameObject()->activeInHierarchy()) shown.push_back(item);
  return shown;
}

class PrescriptionStory : public ::testing::Test {
 protected:
  using S = PrscUIController::States;

  // A new clinician with a new client, the client chosen from the client list: the hub shows
  // the client's gallery with its default prescription.
  void ClientOnGallery(const std::string& name) {
    ASSERT_TRUE(story.ClinicianOnHub(name + "@clinic.example"));
    clientId = story.Register(name + "-client", "Pat", "Lane");
    ASSERT_TRUE(story.Until([&] { return story.account->exercises && story.account->workouts; }));
    hub = ClinicianStory::Hub();
    // The list shows the new client once it is shown again.
    hub->SetState(S::SUGGESTED_GAMES);
    hub->SetState(S::CLIENT_LIST);
    story.engine.RunFrames(2);
    ClientListItem* row = nullptr;
    for (ClientListItem* item : hub->clientList->GetComponent<ClientList>()->itemsPool)
      if (item->gameObject()->activeSelf() && item->clientId == clientId) row = item;
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(engine::UiDriver::Click(row->gameObject()));
    ASSERT_TRUE(story.Until([&] {
      return hub->state == S::PRSC_GALLERY && story.account->playerId == clientId &&
             story.account->prescriptions.has_value() && !ShownTiles().empty();
    }));
    story.engine.RunFrames(2);
  }

  // Waits for the stored node of the selected prescription and answers it.
  json StoredSelection() {
    const std::string key = story.account->mPrescriptionId;
    EXPECT_FALSE(key.empty());
    std::optional<json> node;
    EXPECT_TRUE(story.Until(
        [&] { return (node = CloudSide::Node("prescriptions/" + clientId + "/" + key)).has_value(); }));
    return node.value_or(json::object());
  }

  // The cloud holds exactly the fields of a new prescription: the choices, the account manager's
  // stamps and zero totals, no maps.
  void ExpectNewPrescription(const json& stored, const json& chosen, std::int64_t before,
                             std::int64_t after) {
    json expected = chosen;
    expected["client"] = clientId;
    expected["clinician"] = story.account->userId;
    expected["repsGoal"] = chosen.value("repsGoal", 0);
    expected["comment"] = "";
    expected["movement"] = "";
    expected["totalPlayedTime"] = 0;
    expected["totalReps"] = 0;
    expected["totalSessions"] = 0;
    std::set<std::string> keys;
    for (const auto& [k, v] : stored.items()) keys.insert(k);
    const std::set<std::string> wanted = {
        "client",    "dailyGoal",     "repsGoal",     "forgiveness", "clinician", "exerciseID",
        "workoutID", "expiration",    "personalGoal", "comment",     "timeStamp", "totalPlayedTime",
        "totalReps", "totalSessions", "joint",        "movement",    "side"};
    EXPECT_EQ(wanted, keys) << stored.dump();
    for (const auto& [k, v] : expected.items()) EXPECT_EQ(v, stored.value(k, json())) << k;
    const std::int64_t stamp = stored.value("timeStamp", std::int64_t{0});
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    // A hundred calendar years on: 36524 or 36525 days (24 or 25 leap days), give or take the
    // second the two stamps were taken apart.
    const std::int64_t span = stored.value("expiration", std::int64_t{0}) - stamp;
    EXPECT_GE(span, 36524LL * 86400 - 1);
    EXPECT_LE(span, 36525LL * 86400 + 1);
  }

  // The gallery after going back from the view: the new prescription's tile stands last, the add
  // button after it.
  void ExpectLastTile(const std::string& key, const std::string& title) {
    ASSERT_TRUE(engine::UiDriver::Click(hub->backBtn));
    ASSERT_EQ(S::PRSC_GALLERY, hub->state);
    story.engine.RunFrames(2);
    std::vector<PrscGalleryItem*> tiles = ShownTiles();
    ASSERT_FALSE(tiles.empty());
    EXPECT_EQ(key, tiles.back()->id);
    EXPECT_EQ(title, tiles.back()->text->text);
    PrscGalleryPage* gallery = PrscGalleryPage::Of(hub->prscGallery);
    const auto& order = gallery->itemsContainer->children();
    EXPECT_EQ(gallery->AddBtn, order.back());
    EXPECT_TRUE(gallery->AddBtn->activeSelf());
  }

  // A time goal stored for the client through the account manager, which selects it; answers
  // its key once the cloud holds it.
  std::string AddTimeGoal(const std::string& title, int minutes, const std::string& exercise = "32") {
    Prescription p;
    p.dailyGoal = minutes;
    p.repsGoal = 0;
    p.exerciseID = exercise;
    p.personalGoal = title;
    story.account->AddNewPrescription(p);
    StoredSelection();
    return story.account->mPrescriptionId;
  }

  // The gallery fills itself each time it is shown.
  void ShowGalleryAgain() {
    hub->SetState(S::SUGGESTED_GAMES);
    hub->SetState(S::PRSC_GALLERY);
    story.engine.RunFrames(2);
  }

  void TypeTitle(const std::string& title) {
    SetGoalPage* goal = SetGoalPage::Of(hub->setGoalMenu->gameObject());
    ASSERT_TRUE(engine::UiDriver::Type(goal->goalTitle->gameObject(), title));
  }

  ClinicianStory story;
  PrscUIController* hub = nullptr;
  std::string clientId;
};

}  // namespace OrvelConnect::testing
