// The memory of live ID tokens: what it answers, for how long, and that no change it is told
// of (or that happens while a look-up is under way) leaves a record behind.

#include "TokenCache.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orvelcloud::testing {
namespace {

class TokenCacheTest : public ::testing::Test {
 protected:
  TokenCacheTest() : cache(5000, [this] { return now; }) { cache.SetLive(true); }

  void KeepFresh(const std::string& hash, const TokenRecord& record) {
    cache.Keep(hash, record, cache.Turn());
  }

  int64_t now = 1'000'000;
  TokenCache cache;
  const TokenRecord ann{"ann", 9'000'000, "ann-sign-in"};
  const TokenRecord annElsewhere{"ann", 9'000'000, "ann-other-sign-in"};
  const TokenRecord bob{"bob", 9'000'000, "bob-sign-in"};
};

TEST_F(TokenCacheTest, EveryChangeForgetsWhatItConcernsAndNothingElse) {
  struct Case {
    const char* change;
    std::function<void(TokenCache&)> apply;
    bool annKept, annElsewhereKept, bobKept;
  };
  const Case cases[] = {
      {"the token replaced", [](TokenCache& c) { c.ForgetToken("h-ann"); }, false, true, true},
      {"the sign-in signed out", [](TokenCache& c) { c.ForgetFamily("ann-sign-in"); }, false, true, true},
      {"the account disabled", [](TokenCache& c) { c.ForgetAccount("ann"); }, false, false, true},
      {"everything", [](TokenCache& c) { c.ForgetAll(); }, false, false, false},
      {"the changes no longer heard of", [](TokenCache& c) { c.SetLive(false); }, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    cache.SetLive(true);
    KeepFresh("h-ann", ann);
    KeepFresh("h-ann-2", annElsewhere);
    KeepFresh("h-bob", bob);
    ASSERT_TRUE(cache.Find("h-ann"));
    c.apply(cache);
    EXPECT_EQ(cache.Find("h-ann").has_value(), c.annKept);
    EXPECT_EQ(cache.Find("h-ann-2").has_value(), c.annElsewhereKept);
    EXPECT_EQ(cache.Find("h-bob").has_value(), c.bobKept);
    // What is kept is what was found.
    if (auto kept = cache.Find("h-bob")) {
      EXPECT_EQ(kept->uid, "bob");
      EXPECT_EQ(kept->family, "bob-sign-in");
      EXPECT_EQ(kept->expiresMs, 9'000'000);
    }
  }
}

TEST_F(TokenCacheTest, ALookUpUnderWayWhenSomethingChangesKeepsNothing) {
  // The store read the record before the sign-out's commit; the change is told while the
  // read is on its way back. Any change counts, even one about another account: which one the
  // read saw is not known.
  for (const auto& change : std::initializer_list<std::function<void()>>{
           [&] { cache.ForgetFamily("ann-sign-in"); }, [&] { cache.ForgetAccount("bob"); },
           [&] { cache.SetLive(true); }}) {
    const uint64_t turn = cache.Turn();
    change();
    cache.Keep("h-ann", ann, turn);
    EXPECT_FALSE(cache.Find("h-ann"));
  }
  // A look-up after the change keeps its record.
  KeepFresh("h-ann", ann);
  EXPECT_TRUE(cache.Find("h-ann"));
}

TEST_F(TokenCacheTest, RecordsAreLookedUpAgainOnceTheirTimeIsUpAndNotKeptWhileNotLive) {
  KeepFresh("h-ann", ann);
  now += 4999;
  EXPECT_TRUE(cache.Find("h-ann"));
  now += 1;
  EXPECT_FALSE(cache.Find("h-ann"));
  KeepFresh("h-ann", ann);
  EXPECT_TRUE(cache.Find("h-ann"));

  cache.SetLive(false);
  KeepFresh("h-bob", bob);
  EXPECT_FALSE(cache.Find("h-bob"));
  cache.SetLive(true);
  EXPECT_FALSE(cache.Find("h-bob")) << "nothing from before the cache was live";

  TokenCache off(0, [this] { return now; });
  off.SetLive(true);
  off.Keep("h-ann", ann, off.Turn());
  EXPECT_FALSE(off.Find("h-ann")) << "a time of 0 keeps nothing";
}

TEST_F(TokenCacheTest, ARecordKeptAgainAfterItsSignInWasForgottenIsForgottenWithItsAccount) {
  // Forgetting one index leaves the hash in the other; keeping it again must still be found
  // (and forgotten) through both.
  KeepFresh("h-ann", ann);
  cache.ForgetFamily("ann-sign-in");
  KeepFresh("h-ann", ann);
  cache.ForgetAccount("ann");
  EXPECT_FALSE(cache.Find("h-ann"));
  KeepFresh("h-ann", ann);
  cache.ForgetFamily("ann-sign-in");
  EXPECT_FALSE(cache.Find("h-ann"));
}

}  // namespace
}  // namespace orvelcloud::testing
