/*
 * Covers the life of alert dialogs, from the request through layout, sound and button press to
 * closing. Ordinary alerts share one reusable dialog, while extra ones get a dialog of their own
 * that is destroyed on closing. Messages and update links also arrive through callbacks on
 * ShellLink. The tests look at what is on screen through Shown and press buttons through the UI
 * driver, running a frame where creation or removal has to take effect.
 */
#include "shell/AlertBoxManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShellFixture.h"
#include "engine/App.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiDriver.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect::testing {
namespace {

class AlertBoxManagerTest : public ShellTest {
 protected:
  void SetUp() override {
    TranslationManager::Create();
    OrvelAudioManager::Create();
    manager = AlertBoxManager::Create();
    engine.RunFrames(1);
    // Drops sounds recorded during startup, so the play counts in the tests start from zero.
    audio->Clear();
  }

  // Dialogs on screen, lowest first.
  std::vector<AlertBox*> Shown() const {
    std::vector<AlertBox*> shown;
    // The search covers the manager's children and includes the shared dialog while it is hidden,
    // hence the IsShown filter. The order it returns is relied on below: the last element is the
    // top dialog.
    for (AlertBox* box : manager->gameObject()->GetComponentsInChildren<AlertBox>())
      if (box->IsShown()) shown.push_back(box);
    return shown;
  }

  // Clicks the button's object directly, wherever it lies on screen. Tests about what covers what
  // use ClickAt with a point instead.
  static bool Press(engine::Button* button) { return engine::UiDriver::Click(button->gameObject()); }

  // The custom buttons of a dialog, in order.
  static std::vector<engine::Button*> CustomButtons(AlertBox* box) {
    return box->buttonObjectHolder->GetComponentsInChildren<engine::Button>();
  }

  AlertBoxManager* manager = nullptr;
};

TEST_F(AlertBoxManagerTest, ASecondSharedAlertIsDroppedButStillSounds) {
  manager->CreateAlertBox("first", false);
  engine.RunFrames(1);
  manager->CreateAlertBox("second", false);
  engine.RunFrames(1);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0], manager->_alertBox);
  EXPECT_EQ(manager->_alertBox->alertText->text, "first");
  // The sound played for both requests although the second message was dropped.
  EXPECT_EQ(audio->PlayCount("alert"), 2);

  // Once closed, the shared dialog takes the next message.
  ASSERT_TRUE(Press(manager->_alertBox->okButton));
  // The third argument turns the alert sound off, so the count checked below stays at 2.
  manager->CreateAlertBox("third", false, false);
  engine.RunFrames(1);
  EXPECT_EQ(manager->_alertBox->alertText->text, "third");
  EXPECT_EQ(audio->PlayCount("alert"), 2) << "no alert sound when sfx is off";
}

TEST_F(AlertBoxManagerTest, ExtraAlertsStackWithTheLaterOnTop) {
  manager->CreateAlertBox("shared", false);
  manager->CreateAlertBox("extra 1", true);
  manager->CreateAlertBox("extra 2", true);
  engine.RunFrames(1);
  std::vector<AlertBox*> shown = Shown();
  ASSERT_EQ(shown.size(), 3u);
  // Index 0 is the shared dialog, followed by the extras in order of creation.
  EXPECT_EQ(shown[2]->alertText->text, "extra 2");
  EXPECT_TRUE(shown[2]->isTemporary);

  // A tap where the OK buttons lie reaches the top dialog only.
  const engine::Vector2 ok = shown[2]->okButton->rectTransform()->WorldRect().center();
  ASSERT_TRUE(engine::UiDriver::ClickAt(ok));
  engine.RunFrames(1);
  shown = Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1]->alertText->text, "extra 1");
  // One tap closed one dialog, so a second click sound would mean that a dialog below reacted as
  // well.
  EXPECT_EQ(audio->PlayCount("click"), 1);
}

TEST_F(AlertBoxManagerTest, FixedButtonsRunTheirActionAndClose) {
  struct Case {
    const char* name;
    int form;   // 0 OK without action, 1 OK with action, 2 yes/no
    int press;  // 0 ok, 1 yes, 2 no
    std::vector<std::string> expected;
  };
  for (const Case& c : {Case{"ok alone", 0, 0, {}}, Case{"ok action", 1, 0, {"ok"}},
                        Case{"yes", 2, 1, {"yes"}}, Case{"no", 2, 2, {"no"}}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ran;
    for (bool extra : {false, true}) {
      // The actions hold a reference to this vector, which is declared outside the loop so that it
      // outlives both dialogs. Clearing it keeps the shared dialog's result out of the extra
      // one's.
      ran.clear();
      if (c.form == 0) manager->CreateAlertBox("message", extra);
      if (c.form == 1)
        manager->CreateAlertBox(
            "message", [&ran] { ran.push_back("ok"); }, extra);
      if (c.form == 2)
        manager->CreateAlertBox(
            "message", [&ran] { ran.push_back("yes"); }, [&ran] { ran.push_back("no"); }, extra);
      engine.RunFrames(1);
      ASSERT_EQ(Shown().size(), 1u);
      AlertBox* box = Shown()[0];
      // The argument true includes inactive objects. It is needed because forms 0 and 1 hide the
      // yes button and form 2 hides the OK button, yet the labels of both are checked.
      EXPECT_EQ(box->okButton->gameObject()->GetComponentInChildren<engine::Text>(true)->text,
                TranslationManager::instance->Translate("ok-btn"));
      EXPECT_EQ(box->yesButton->gameObject()->GetComponentInChildren<engine::Text>(true)->text,
                TranslationManager::instance->Translate("yes-btn"));
      EXPECT_EQ(box->okButton->gameObject()->activeSelf(), c.form != 2);
      EXPECT_EQ(box->yesButton->gameObject()->activeSelf(), c.form == 2);
      EXPECT_EQ(box->noButton->gameObject()->activeSelf(), c.form == 2);
      engine::Button* button = c.press == 0 ? box->okButton : c.press == 1 ? box->yesButton : box->noButton;
      // Taken before the press, because an extra dialog is destroyed by closing and box must not
      // be used after that. The weak pointer can still be asked whether the object exists.
      std::weak_ptr<engine::GameObject> object = box->gameObject()->weak();
      ASSERT_TRUE(Press(button));
      engine.RunFrames(1);
      EXPECT_EQ(ran, c.expected);
      EXPECT_TRUE(Shown().empty());
      // An extra dialog is gone for good; the shared one is only hidden.
      EXPECT_EQ(object.expired(), extra);
    }
  }
}

// A dialog is drawn whole from its first frame: its buttons stand side by side at once, not
// piled where the row has not placed them yet (which showed "No" over a hidden "Yes").
TEST_F(AlertBoxManagerTest, TheButtonsStandApartFromTheFirstFrame) {
  auto apart = [](engine::Button* a, engine::Button* b) {
    const engine::Rect ra = engine::RectTransform::Of(a->gameObject())->WorldRect();
    const engine::Rect rb = engine::RectTransform::Of(b->gameObject())->WorldRect();
    // Only horizontal overlap counts, and touching edges are apart: a button from 0 to 100 and one
    // from 100 to 200 pass.
    return ra.xMax() <= rb.x || rb.xMax() <= ra.x;
  };
  for (bool extra : {false, true}) {
    SCOPED_TRACE(extra ? "extra dialog" : "shared dialog");
    manager->CreateAlertBox(
        "sure?", [] {}, [] {}, extra);
    // No frame runs between creating the dialog and measuring its buttons. A frame here would let
    // the layout catch up and hide the very fault this test is for.
    ASSERT_EQ(Shown().size(), 1u);
    AlertBox* box = Shown()[0];
    EXPECT_TRUE(apart(box->yesButton, box->noButton));
    // Created as an extra in both passes, so it stacks over the yes/no dialog and is the last one
    // in Shown.
    manager->CreateAlertBox(
        "choose", {AlertBox::AlertBoxButton("Keep", [] {}), AlertBox::AlertBoxButton("Delete", [] {})}, true);
    std::vector<engine::Button*> custom = CustomButtons(Shown().back());
    ASSERT_EQ(custom.size(), 2u);
    EXPECT_TRUE(apart(custom[0], custom[1]));
    // Shown returns a new vector, so closing dialogs inside the loop does not disturb the
    // iteration. The yes button tells the two kinds apart: where it is inactive, the first custom
    // button closes the dialog.
    for (AlertBox* shown : Shown())
      ASSERT_TRUE(
          Press(shown->yesButton->gameObject()->activeSelf() ? shown->yesButton : CustomButtons(shown)[0]));
    // Lets the closed dialogs go before the next pass, which expects exactly one on screen.
    engine.RunFrames(1);
  }
}

TEST_F(AlertBoxManagerTest, ACustomButtonRunsItsActionThenClosesWithOneClick) {
  std::vector<std::string> ran;
  bool shownDuringAction = false;
  manager->CreateAlertBox("choose",
                          {AlertBox::AlertBoxButton("Cancel", [&ran] { ran.push_back("Cancel"); }),
                           AlertBox::AlertBoxButton("Exit",
                                                    [&] {
                                                      ran.push_back("Exit");
                                                      // Records whether the dialog was still up while the
                                                      // action ran, which fixes the order as action first,
                                                      // then closing.
                                                      shownDuringAction = !Shown().empty();
                                                    })},
                          true);
  engine.RunFrames(1);
  ASSERT_EQ(Shown().size(), 1u);
  AlertBox* box = Shown()[0];
  EXPECT_FALSE(box->okButton->gameObject()->activeSelf());
  std::vector<engine::Button*> buttons = CustomButtons(box);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->gameObject()->GetComponentInChildren<engine::Text>()->text, "Cancel");
  EXPECT_EQ(buttons[1]->gameObject()->GetComponentInChildren<engine::Text>()->text, "Exit");
  EXPECT_EQ(buttons[1]->gameObject()->GetComponentInChildren<engine::Text>()->fontSize, box->fontSize);

  ASSERT_TRUE(Press(buttons[1]));
  // Comparing the whole list also shows that Cancel did not run and that Exit ran once.
  EXPECT_EQ(ran, std::vector<std::string>{"Exit"});
  EXPECT_TRUE(shownDuringAction);
  // Checked without running a frame: the dialog is off screen as soon as the click returns.
  EXPECT_TRUE(Shown().empty());
  engine.RunFrames(1);
  EXPECT_EQ(audio->PlayCount("click"), 1);
}

TEST_F(AlertBoxManagerTest, ClinicianMessageComesWithItsTitleAndIsLostBehindASharedAlert) {
  // The callback is in place once SetUp has run. It must be set before the next line can call it.
  ASSERT_TRUE(ShellLink::instance().clinicianMessageCallback);
  ShellLink::instance().clinicianMessageCallback("Remember your exercises today.");
  engine.RunFrames(1);
  ASSERT_EQ(Shown().size(), 1u);
  const std::string title = TranslationManager::instance->Translate("clinician-message-title");
  // An empty title would make the text and run comparisons below meaningless.
  ASSERT_FALSE(title.empty());
  const engine::Text* text = Shown()[0]->alertText;
  EXPECT_EQ(text->text, "<Size=21>" + title + "</Size>\nRemember your exercises today.");
  // The size tag is markup, not visible text. Runs splits the string where the size changes,
  // giving the title at size 21 and then the rest, which begins with the line break.
  std::vector<engine::TextRun> runs = text->Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], (engine::TextRun{title, 21}));
  EXPECT_EQ(runs[1].text, "\nRemember your exercises today.");
  EXPECT_EQ(audio->PlayCount("alert"), 1);

  // A second message while the first is up is lost; OK only closes.
  ShellLink::instance().clinicianMessageCallback("Second message");
  engine.RunFrames(1);
  // The shared dialog was still showing, so the second message did not replace its text.
  EXPECT_NE(Shown()[0]->alertText->text.find("Remember"), std::string::npos);
  ASSERT_TRUE(Press(Shown()[0]->okButton));
  EXPECT_TRUE(Shown().empty());
}

TEST_F(AlertBoxManagerTest, UpdateDialogOpensOnlyWebStoreLinks) {
  struct Case {
    const char* link;
    bool opened;
  };
  engine::GameObject* update = manager->updateDialogue;
  ASSERT_NE(update, nullptr);
  EXPECT_FALSE(update->activeSelf());
  for (const Case& c :
       {Case{"https://play.google.com/store/apps/details?id=com.orvelrehab.hoopshot", true},
        Case{"http://apps.example.org/orvel", true}, Case{"javascript:alert(1)", false},
        Case{"file:///etc/passwd", false}, Case{"", false}, Case{"intent://scan/#Intent;end", false},
        Case{"https://a.example/\n[error] forged", false}}) {
    SCOPED_TRACE(c.link);
    engine::LogCapture log;
    // The list of opened addresses grows from row to row, so each row compares with the count just
    // before it.
    const std::size_t before = engine.openedUrls().size();
    ShellLink::instance().needUpdateCallback(c.link);
    engine.RunFrames(1);
    EXPECT_TRUE(update->activeSelf());
    // The link is stored unchanged even when it will not be opened. The check on it shows at the
    // button press, not here.
    EXPECT_EQ(manager->appStoreLink, c.link);
    // The button accepts the click for refused links too, so the difference lies in whether an
    // address is opened. Both http and https pass, while an https link containing a line break
    // does not.
    ASSERT_TRUE(engine::UiDriver::Click(update->FindChild("Card/Buttons/UpdateButton")));
    EXPECT_EQ(engine.openedUrls().size(), before + (c.opened ? 1 : 0));
    if (c.opened) {
      EXPECT_EQ(engine.openedUrls().back(), c.link);
    }
    // The expected log text has each line break replaced by a question mark, so "/\n[error]"
    // becomes "/?[error]". This keeps a link from starting a log line of its own.
    std::string logged = c.link;
    for (char& ch : logged)
      if (ch == '\n') ch = '?';
    EXPECT_TRUE(log.Contains(std::string("open ") + logged));
    EXPECT_FALSE(log.Contains("\n[error] forged"));
    // The update is required: the dialog stays.
    EXPECT_TRUE(update->activeSelf());
  }
}

TEST_F(AlertBoxManagerTest, DialogsOutliveSceneChangesAndStandOverTheScreen) {
  int screenClicks = 0;
  engine::SceneManager::Register("screen", [&screenClicks] {
    engine::GameObject* canvas = engine::GameObject::Create("screen-canvas");
    canvas->AddComponent<engine::RectTransform>()->fillParent = true;
    engine::GameObject* button = engine::GameObject::Create("screen-button", canvas);
    button->AddComponent<engine::RectTransform>()->fillParent = true;
    // The button fills the whole screen, so a tap at any point counts unless something above takes
    // it.
    button->AddComponent<engine::Button>()->onClick.AddListener([&screenClicks] { ++screenClicks; });
  });
  manager->CreateAlertBox("stays", false);
  engine::SceneManager::LoadSceneAsync("screen");
  // Gives the asynchronous load time to finish before the dialog is looked for.
  engine.RunFrames(2);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0]->alertText->text, "stays");
  // The dimmed screen behind the card takes the tap; the screen below gets none.
  EXPECT_FALSE(engine::UiDriver::ClickAt({100, 100}));
  EXPECT_EQ(screenClicks, 0);
  ASSERT_TRUE(Press(Shown()[0]->okButton));
  engine.RunFrames(1);
  // The same point now reaches the screen's button. This proves that the button was there to be
  // hit and that the earlier miss was due to the dialog.
  EXPECT_TRUE(engine::UiDriver::ClickAt({100, 100}));
  EXPECT_EQ(screenClicks, 1);
}

}  // namespace
}  // namespace OrvelConnect::testing
