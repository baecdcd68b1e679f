#pragma once
// Push messages of one app instance: once an account is signed in it registers for a device token
// (told to the token listeners) and keeps a message stream open, reconnecting with back-off;
// every message's data map goes to the message listeners. Listeners run on the instance's event
// thread, in order. Sign-out closes the stream.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cloud/CloudError.h"

namespace platform {

class CloudApp;
class HttpStream;

class CloudMessaging {
 public:
  using TokenListener = std::function<void(const std::string& token)>;
  using MessageListener = std::function<void(const std::map<std::string, std::string>& data)>;

  explicit CloudMessaging(CloudApp& app);
  ~CloudMessaging();

  int AddTokenListener(TokenListener listener);
  int AddMessageListener(MessageListener listener);
  void RemoveListener(int id);

  // The device token of the signed-in account ("" until registered).
  std::string token() const;

  // Sends `data` to every stream of account `uid` (allowed for a clinician of `uid`).
  void SendAsync(const std::string& uid, const nlohmann::json& data,
                 std::function<void(const CloudError&)> callback);

  // Called by the app on sign-in and sign-out; stops with Stop.
  void OnSignedIn(const std::string& uid);
  void OnSignedOut();
  void Stop();

 private:
  void Run(std::string uid, uint64_t generation);
  bool Waiting(double seconds, uint64_t generation);
  void Deliver(const std::string& payload);

  CloudApp& mApp;
  mutable std::mutex mMutex;
  std::condition_variable mWake;
  std::thread mThread;
  HttpStream* mStream = nullptr;
  uint64_t mGeneration = 0;
  bool mStopped = false;
  std::string mToken;
  std::map<int, TokenListener> mTokenListeners;
  std::map<int, MessageListener> mMessageListeners;
  int mNextId = 1;
};

// Splits server-sent-event text into the data payloads of complete events; the rest stays in
// `buffer` for the next piece.
std::vector<std::string> TakeEventPayloads(std::string& buffer);

}  // namespace platform
