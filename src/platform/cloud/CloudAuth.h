#pragma once
// E-mail/password accounts of one app instance: sign-in, account creation (which signs in),
// sign-out, the current user, ID tokens refreshed before they expire, and a state-change event.
// Calls return at once; completions and events run on the instance's worker threads (events one
// at a time, in order). Never logs passwords or tokens.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/cloud/CloudError.h"

namespace platform {

class CloudApp;

struct CloudUser {
  std::string uid;
  std::string email;
};

class CloudAuth {
 public:
  using AuthCallback = std::function<void(const CloudError& error, std::optional<CloudUser> user)>;
  // Told the new state: the signed-in user, or nothing after a sign-out.
  using StateListener = std::function<void(std::optional<CloudUser> user)>;

  explicit CloudAuth(CloudApp& app);

  void SignInWithEmailAndPasswordAsync(const std::string& email, const std::string& password,
                                       AuthCallback callback);
  void CreateUserWithEmailAndPasswordAsync(const std::string& email, const std::string& password,
                                           AuthCallback callback);
  // Forgets the tokens at once (the state event follows) and revokes the refresh token on the
  // server in the background.
  void SignOut();

  std::optional<CloudUser> CurrentUser() const;
  std::string CurrentUid() const;

  int AddStateChangedListener(StateListener listener);
  void RemoveStateChangedListener(int id);

  // A valid ID token for `uid`, refreshed first when it expires within the configured margin
  // (or when `forceRefresh`). Blocks: worker threads only. NOT_SIGNED_IN when `uid` is not the
  // signed-in user; AUTH (and a sign-out) when the server no longer accepts the session.
  CloudError FreshIdToken(const std::string& uid, std::string& token, bool forceRefresh = false);

  // The current ID token and the seconds (on the app's clock) at which it expires; for the
  // client's own checks and tests. Never log it.
  std::string IdTokenForRequests() const;
  double IdTokenExpiresAt() const;

 private:
  struct Session {
    CloudUser user;
    std::string idToken;
    std::string refreshToken;
    double expiresAt = 0.0;
  };

  void Authenticate(const std::string& endpoint, const std::string& email, const std::string& password,
                    AuthCallback callback);
  void Publish(std::optional<CloudUser> user);
  void DropSession(uint64_t generation, const std::string& why);

  CloudApp& mApp;
  mutable std::mutex mMutex;
  std::optional<Session> mSession;
  uint64_t mGeneration = 0;  // grows with every sign-in and sign-out
  std::mutex mRefreshMutex;  // one refresh at a time
  std::mutex mListenersMutex;
  std::map<int, StateListener> mListeners;
  int mNextListenerId = 1;
};

}  // namespace platform
