/*
 * Checks that work and messages handed over from other code, including other threads, wait in a
 * queue and run on the main thread when a frame starts. Tests post first, make sure that nothing
 * has run, then run one frame and look at the result. SendMessage goes the same way and finds the
 * target object and its registered method only when the message is delivered.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/Dispatcher.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/TestEngine.h"

using namespace engine;

namespace {

// Registers its handler in Awake, which AddComponent runs at once on an active object, so messages
// can be delivered from the next frame on.
struct Receiver : Behaviour {
  std::vector<std::string> received;
  void Awake() override {
    RegisterMessage("OnBluetoothMessage", [this](const std::string& text) { received.push_back(text); });
  }
};

}  // namespace

TEST(Dispatcher, PostsFromManyThreadsRunAtTheNextFrameInEachThreadsOrder) {
  TestEngine t;
  constexpr int THREADS = 4;
  constexpr int PER_THREAD = 500;
  // Needs no lock: the posting threads only pass on its address, and the entries are added during
  // RunFrames.
  std::vector<std::pair<int, int>> ran;  // main thread only
  std::vector<std::thread> posters;
  for (int thread = 0; thread < THREADS; ++thread) {
    posters.emplace_back([thread, &ran] {
      for (int i = 0; i < PER_THREAD; ++i)
        MainThreadDispatcher::Post([thread, i, &ran] { ran.emplace_back(thread, i); });
    });
  }
  for (auto& p : posters) p.join();
  EXPECT_TRUE(ran.empty()) << "nothing runs before a frame";

  t.RunFrames(1);
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(THREADS * PER_THREAD));
  // A missing entry starts at 0, the first number each thread posts. Only the order within a
  // thread is checked; threads may be mixed in any way.
  std::map<int, int> next;
  for (auto [thread, i] : ran) {
    EXPECT_EQ(i, next[thread]) << "thread " << thread << " out of order";
    next[thread] = i + 1;
  }
  EXPECT_EQ(MainThreadDispatcher::pending(), 0u);
}

TEST(Dispatcher, WorkPostedWhileDrainingWaitsForTheNextFrame) {
  TestEngine t;
  LogCapture log;
  std::vector<int> ran;
  MainThreadDispatcher::Post([&] {
    ran.push_back(1);
    MainThreadDispatcher::Post([&] { ran.push_back(3); });
  });
  // Stands between two good items to show that an exception ends only its own item and the rest of
  // the queue still runs.
  MainThreadDispatcher::Post([] { throw std::runtime_error("bad packet"); });
  MainThreadDispatcher::Post([&] { ran.push_back(2); });
  t.RunFrames(1);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(log.Contains(LogLevel::ERROR, "Queued work failed: bad packet"));
  // The item posted from inside the first one runs only now, so work that keeps posting itself
  // cannot hold up a frame for ever.
  t.RunFrames(1);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(Dispatcher, SendMessageReachesTheNamedMethodOneMessageAtATime) {
  TestEngine t;
  auto* receiver = GameObject::Create("BluetoothMessageReceiver")->AddComponent<Receiver>();
  std::thread plugin([] {
    for (const char* m : {"ConnectedPeripheral~AA:BB", "DidUpdateValueForCharacteristic~AA:BB~data"})
      SendMessage("BluetoothMessageReceiver", "OnBluetoothMessage", m);
  });
  plugin.join();
  EXPECT_TRUE(receiver->received.empty());
  t.RunFrames(1);
  EXPECT_EQ(receiver->received, (std::vector<std::string>{"ConnectedPeripheral~AA:BB",
                                                          "DidUpdateValueForCharacteristic~AA:BB~data"}));
}

TEST(Dispatcher, SendMessageToAnUnknownObjectOrMethodWarns) {
  TestEngine t;
  LogCapture log;
  GameObject::Create("BluetoothMessageReceiver")->AddComponent<Receiver>();
  GameObject* asleep = GameObject::Create("Asleep");
  asleep->AddComponent<Receiver>();
  // Switched off after Awake has registered the handler, so it is the inactive state and not a
  // missing method that stops the delivery.
  asleep->SetActive(false);
  SendMessage("Nobody", "OnBluetoothMessage", "x");
  SendMessage("Asleep", "OnBluetoothMessage", "x");
  SendMessage("BluetoothMessageReceiver", "OnSomethingElse", "x");
  t.RunFrames(1);
  EXPECT_TRUE(
      log.Contains(LogLevel::WARNING, "SendMessage OnBluetoothMessage: no active object named \"Nobody\""));
  EXPECT_TRUE(log.Contains(LogLevel::WARNING, "no active object named \"Asleep\""));
  EXPECT_TRUE(log.Contains(LogLevel::WARNING,
                           "SendMessage OnSomethingElse has no receiver on \"BluetoothMessageReceiver\""));
}
