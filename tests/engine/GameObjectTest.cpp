/*
 * Checks the object tree: sibling order, reparenting, lookups by name, tag and component type,
 * world placement and message sending, plus the log capture that two of those tests rely on. Each
 * object test builds a TestEngine before it creates any object. GameObject pointers are compared
 * by identity, while Names turns lists into strings, so a failed comparison prints readable names.
 */
#include <gtest/gtest.h>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/TestEngine.h"

using namespace engine;

namespace {

struct Marker : Behaviour {
  int id = 0;
  explicit Marker(int i) : id(i) {}
};
struct Other : Behaviour {};

// Keeps the order of the input, so comparing the result checks order as well as membership.
std::vector<std::string> Names(const std::vector<GameObject*>& objects) {
  std::vector<std::string> names;
  for (auto* o : objects) names.push_back(o->name);
  return names;
}

}  // namespace

TEST(GameObject, SiblingOrderAndParentChanges) {
  TestEngine t;
  GameObject* panel = GameObject::Create("Panel");
  GameObject* a = GameObject::Create("A", panel);
  GameObject* b = GameObject::Create("B", panel);
  GameObject* c = GameObject::Create("C", panel);
  EXPECT_EQ(Names(panel->children()), (std::vector<std::string>{"A", "B", "C"}));
  // Moving one child to an end leaves the others in their relative order: A,B,C becomes B,C,A, and
  // moving C first then gives C,B,A.
  a->SetAsLastSibling();
  EXPECT_EQ(Names(panel->children()), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(a->GetSiblingIndex(), 2);
  c->SetAsFirstSibling();
  EXPECT_EQ(Names(panel->children()), (std::vector<std::string>{"C", "B", "A"}));

  LogCapture log;
  panel->SetParent(b);  // under its own child: refused
  // Accepting the call would make a cycle, with panel and b each above the other, so panel stays a
  // root.
  EXPECT_EQ(panel->parent(), nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::ERROR, "cannot be placed under its own child"));

  GameObject* other = GameObject::Create("Other");
  other->SetActive(false);
  b->SetParent(other);
  // b keeps its own active flag and is inactive only through its new parent, which is why the two
  // queries differ.
  EXPECT_FALSE(b->activeInHierarchy());
  EXPECT_TRUE(b->activeSelf());
  EXPECT_EQ(Names(panel->children()), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(panel->FindChild("A"), a);
  EXPECT_EQ(other->FindChild("B"), b);
  GameObject* deep = GameObject::Create("Title", a);
  // Each slash goes one level down: "A/Title" finds A under panel, then Title under A.
  EXPECT_EQ(panel->FindChild("A/Title"), deep);
  EXPECT_EQ(panel->FindChild("A/Missing"), nullptr);
}

TEST(GameObject, FindByNameAndTagSkipsInactiveObjects) {
  TestEngine t;
  GameObject* hoop = GameObject::Create("Hoop");
  hoop->tag = "Goal";
  GameObject* hoop2 = GameObject::Create("Hoop2");
  hoop2->tag = "Goal";
  GameObject* hidden = GameObject::Create("Hidden");
  hidden->tag = "Goal";
  hidden->SetActive(false);
  EXPECT_EQ(GameObject::Find("Hoop"), hoop);
  EXPECT_EQ(GameObject::Find("Hidden"), nullptr);
  // Three objects carry the tag; the inactive one is passed over and the first created of the
  // others is returned.
  EXPECT_EQ(GameObject::FindWithTag("Goal"), hoop);
  EXPECT_EQ(Names(GameObject::FindGameObjectsWithTag("Goal")), (std::vector<std::string>{"Hoop", "Hoop2"}));
  EXPECT_EQ(GameObject::FindWithTag("Player"), nullptr);
}

TEST(GameObject, ComponentLookups) {
  TestEngine t;
  GameObject* root = GameObject::Create("Root");
  GameObject* child = GameObject::Create("Child", root);
  GameObject* hidden = GameObject::Create("Hidden", root);
  root->AddComponent<Other>();
  child->AddComponent<Marker>(1);
  child->AddComponent<Marker>(2);
  hidden->AddComponent<Marker>(3);
  hidden->SetActive(false);

  EXPECT_EQ(root->GetComponent<Marker>(), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<Marker>()->id, 1);
  EXPECT_EQ(child->GetComponents<Marker>().size(), 2u);
  // Ids 1 and 2 count by default; passing true adds id 3 from the inactive object.
  EXPECT_EQ(root->GetComponentsInChildren<Marker>().size(), 2u);
  EXPECT_EQ(root->GetComponentsInChildren<Marker>(true).size(), 3u);
  // The search climbs from child to root, which holds the Other.
  EXPECT_NE(child->GetComponentInParent<Other>(), nullptr);
  EXPECT_EQ(child->GetComponent<Marker>()->gameObject(), child);
  EXPECT_EQ(child->GetComponent<Behaviour>()->name(), "Child");
}

TEST(GameObject, WorldPlacementComposesThroughParents) {
  TestEngine t;
  GameObject* arm = GameObject::Create("Arm");
  arm->transform.position = {1, 0, 0};
  arm->transform.rotation = Quaternion::AngleAxis(90, Vector3::forward());
  arm->transform.localScale = {2, 2, 2};
  GameObject* hand = GameObject::Create("Hand", arm);
  hand->transform.position = {1, 0, 0};
  // Scale applies first, then rotation, then translation: (1,0,0) doubles to (2,0,0), turns 90
  // degrees about z to (0,2,0), and adding the arm's position gives (1,2,0).
  Vector3 p = hand->worldPosition();
  EXPECT_NEAR(p.x, 1.0f, 1e-5);
  EXPECT_NEAR(p.y, 2.0f, 1e-5);
  EXPECT_NEAR(p.z, 0.0f, 1e-5);
  EXPECT_NEAR(Quaternion::Angle(hand->worldRotation(), arm->transform.rotation), 0.0f, 1e-3);
  EXPECT_FLOAT_EQ(hand->worldScale().x, 2.0f);
  EXPECT_FLOAT_EQ(hand->worldScale().z, 2.0f);
}

TEST(GameObject, SendMessageReachesEveryBehaviourWithThatMethod) {
  TestEngine t;
  LogCapture log;
  GameObject* o = GameObject::Create("Receiver");
  std::vector<std::string> got;
  o->AddComponent<Marker>(1)->RegisterMessage("OnPush",
                                              [&](const std::string& s) { got.push_back("1:" + s); });
  o->AddComponent<Marker>(2)->RegisterMessage("OnPush",
                                              [&](const std::string& s) { got.push_back("2:" + s); });
  // Both handlers run, in the order their components were added; the result is false only when no
  // component registered the name.
  EXPECT_TRUE(o->SendMessage("OnPush", "update"));
  EXPECT_EQ(got, (std::vector<std::string>{"1:update", "2:update"}));
  EXPECT_FALSE(o->SendMessage("OnMissing", "x"));
  EXPECT_TRUE(log.Contains(LogLevel::WARNING, "SendMessage OnMissing has no receiver on \"Receiver\""));
}

TEST(Log, CaptureSeesLinesFromEveryThread) {
  LogCapture log;
  std::thread worker([] { Log::Warning("from the worker"); });
  worker.join();
  Log::Info("first line");
  Log::Error("an error");
  EXPECT_TRUE(log.Contains(LogLevel::WARNING, "from the worker"));
  EXPECT_TRUE(log.Contains(LogLevel::INFO, "first line"));
  EXPECT_FALSE(log.Contains(LogLevel::INFO, "an error"));
  // Count matches text whatever the level, and only "first line" contains "line".
  EXPECT_EQ(log.Count("line"), 1);
  EXPECT_EQ(log.lines().size(), 3u);
}
