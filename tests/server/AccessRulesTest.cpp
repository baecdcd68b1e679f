#include "CloudFixture.h"

#include <map>
#include <string>

namespace orvelcloud::testing {
namespace {

class AccessRulesTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    cA = Clinician("a@clinic.test");
    cB = Clinician("b@clinic.test");
    x = RegisterClient(cA, "x@clients.test");
    y = RegisterClient(cB, "y@clients.test");
    z = SignUp("z@self.test");         // signed up by themselves; no users node
    fresh = SignUp("n@clients.test");  // an account a clinician has not registered yet
    ASSERT_EQ(Db("PUT", "interAppDatastore/" + x.uid + "/playerPrefsJson", R"("{}")", mAdminToken).status,
              200);
    ASSERT_EQ(Db("PUT", "sessions/" + cA.uid + "/" + x.uid + "/s1", R"({"playedReps":3})", cA.idToken).status,
              200);
    ASSERT_EQ(Db("PUT", "exercises/1", R"({"id":"1"})", mAdminToken).status, 200);
  }

  // Names used in the table, replaced by the ids and tokens of this run.
  std::string Expand(std::string text) const {
    const std::map<std::string, std::string> names = {{"{A}", cA.uid}, {"{B}", cB.uid}, {"{X}", x.uid},
                                                      {"{Y}", y.uid},  {"{Z}", z.uid},  {"{N}", fresh.uid}};
    for (const auto& [name, value] : names) {
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
        text.replace(at, name.size(), value);
      }
    }
    return text;
  }

  std::string TokenOf(const std::string& who) const {
    if (who == "anonymous") return "";
    if (who == "admin") return mAdminToken;
    const std::map<std::string, const Login*> logins = {{"A", &cA}, {"B", &cB}, {"X", &x},
                                                        {"Y", &y},  {"Z", &z},  {"N", &fresh}};
    return logins.at(who)->idToken;
  }

  Login cA, cB, x, y, z, fresh;
};

TEST_F(AccessRulesTest, EveryCallerGetsExactlyWhatTheRulesAllow) {
  // A and B are clinicians; X is A's client, Y is B's client; Z signed up alone; N is a fresh
  // account nobody has registered.
  struct Case {
    const char* who;
    const char* method;
    const char* path;
    const char* body;
    int status;
  };
  const Case cases[] = {
      // Catalogues: anyone reads, only the administrator writes.
      {"anonymous", "GET", "exercises", "", 200},
      {"anonymous", "GET", "pluginVersion/2-5-1", "", 200},
      {"X", "GET", "workouts", "", 200},
      {"anonymous", "PUT", "exercises/1", R"({"id":"x"})", 401},
      {"A", "PUT", "exercises/1", R"({"id":"x"})", 401},
      {"A", "PUT", "games/g", R"({"gameName":"x"})", 401},
      {"admin", "PUT", "exercises/2", R"({"id":"2"})", 200},
      // users/X: X and X's clinician.
      {"X", "GET", "users/{X}", "", 200},
      {"A", "GET", "users/{X}", "", 200},
      {"B", "GET", "users/{X}", "", 401},
      {"Y", "GET", "users/{X}", "", 401},
      {"anonymous", "GET", "users/{X}", "", 401},
      {"admin", "GET", "users/{X}", "", 200},
      {"X", "PUT", "users/{X}/playerPrefs/g/selectedSky", R"("blue")", 200},
      {"X", "PUT", "users/{X}/subscriptionExpiration", "9999999999", 401},
      {"X", "PUT", "users/{X}/userType", R"("clinician")", 401},
      {"X", "DELETE", "users/{X}/registeredBy", "", 401},
      {"X", "PATCH", "users/{X}", R"({"firstName":"Xena","subscriptionExpiration":9999999999})", 401},
      {"X", "PATCH", "users/{X}", R"({"firstName":"Xena","lastName":"Ient"})", 200},
      {"X", "PUT", "users/{X}/userType/sub", R"("x")", 401},
      {"A", "PUT", "users/{X}/subscriptionExpiration", "4102444801", 200},
      {"B", "PUT", "users/{X}/firstName", R"("Bob")", 401},
      {"B", "PUT", "users/{X}", R"({"registeredBy":"{B}","userType":"client"})", 401},
      {"Y", "PUT", "users/{X}/firstName", R"("Yves")", 401},
      // An account without a users node may write its own, but not make itself a clinician.
      {"Z", "PUT", "users/{Z}", R"({"firstName":"Zoe","userType":"clinician"})", 401},
      {"Z", "PUT", "users/{Z}", R"({"firstName":"Zoe","registeredBy":"{A}"})", 401},
      {"Z", "PUT", "users/{Z}", R"({"firstName":"Zoe"})", 200},
      // Only a clinician creates another account's users node, naming themselves.
      {"X", "PUT", "users/{N}", R"({"registeredBy":"{X}","userType":"client"})", 401},
      {"B", "PUT", "users/{N}", R"({"registeredBy":"{A}","userType":"client"})", 401},
      {"B", "PUT", "users/{Z}", R"({"registeredBy":"{B}","userType":"client"})", 401},  // exists now
      // clinicians/C: C only; a new client entry only for an unregistered or own client.
      {"A", "GET", "clinicians/{A}", "", 200},
      {"B", "GET", "clinicians/{A}", "", 401},
      {"X", "GET", "clinicians/{A}", "", 401},
      {"A", "PUT", "clinicians/{A}/clients/{X}", R"("Cal Ient")", 200},
      {"B", "PUT", "clinicians/{B}/clients/{X}", R"("Stolen")", 401},
      {"B", "PATCH", "clinicians/{B}/clients", R"({"{X}":"Stolen"})", 401},
      {"B", "PUT", "clinicians/{B}", R"({"clients":{"{X}":true}})", 401},
      {"B", "PATCH", "", R"({"clinicians/{B}/clients/{X}":"Stolen"})", 401},
      {"B", "PUT", "clinicians/{B}/clients/{N}", R"("New Client")", 200},
      {"A", "PUT", "clinicians/{B}/clients/{X}", R"("Cal")", 401},
      // clients/X: read by X and X's clinician, written by X's clinician.
      {"X", "GET", "clients/{X}", "", 200},
      {"A", "GET", "clients/{X}", "", 200},
      {"B", "GET", "clients/{X}", "", 401},
      {"X", "PUT", "clients/{X}/dob", R"("2000-01-01")", 401},
      {"A", "PUT", "clients/{X}/dob", R"("1991-02-03")", 200},
      {"B", "PUT", "clients/{X}/dob", R"("1991-02-03")", 401},
      // prescriptions/X: X and X's clinician.
      {"X", "GET", "prescriptions/{X}", "", 200},
      {"A", "GET", "prescriptions/{X}", "", 200},
      {"B", "GET", "prescriptions/{X}", "", 401},
      {"Y", "GET", "prescriptions/{X}", "", 401},
      {"X", "PUT", "prescriptions/{X}/-Nfirst/totalReps", "12", 200},
      {"A", "POST", "prescriptions/{X}", R"({"client":"{X}","expiration":0})", 200},
      {"B", "PUT", "prescriptions/{X}/-Nfirst/totalReps", "0", 401},
      {"X", "GET", "prescriptions", "", 401},
      // interAppDatastore/X: read by X and X's clinician, written by the administrator.
      {"X", "GET", "interAppDatastore/{X}/playerPrefsJson", "", 200},
      {"A", "GET", "interAppDatastore/{X}", "", 200},
      {"B", "GET", "interAppDatastore/{X}", "", 401},
      {"X", "PUT", "interAppDatastore/{X}/playerPrefsJson", R"("{}")", 401},
      // sessions/U: U, U's clinician, the clinician of the client in the path; written by U.
      {"A", "GET", "sessions/{A}/{X}", "", 200},
      {"A", "GET", "sessions/{A}", "", 200},
      {"B", "GET", "sessions/{A}/{X}", "", 401},
      {"X", "GET", "sessions/{A}", "", 401},
      {"X", "PUT", "sessions/{X}/-Nfirst/s2", R"({"playedReps":1})", 200},
      {"A", "GET", "sessions/{X}/-Nfirst", "", 200},
      {"B", "GET", "sessions/{X}", "", 401},
      {"A", "PUT", "sessions/{X}/-Nfirst/s3", R"({"playedReps":1})", 401},
      {"B", "PUT", "sessions/{A}/{Y}/s4", R"({"playedReps":1})", 401},
      // devices: anyone signed in.
      {"X", "PUT", "devices/OrvelSensor1/batteryLevel", "77", 200},
      {"B", "GET", "devices/OrvelSensor1", "", 200},
      {"anonymous", "GET", "devices/OrvelSensor1", "", 401},
      {"anonymous", "PUT", "devices/OrvelSensor1/batteryLevel", "1", 401},
      // Anything else: nobody but the administrator.
      {"X", "GET", "", "", 401},
      {"A", "GET", "users", "", 401},
      {"X", "PUT", "other/thing", "1", 401},
      {"A", "DELETE", "users", "", 401},
      {"admin", "GET", "", "", 200},
      {"admin", "PUT", "other/thing", "1", 200},
  };
  for (const Case& c : cases) {
    const std::string path = Expand(c.path);
    const Reply reply = Db(c.method, path, Expand(c.body), TokenOf(c.who));
    EXPECT_EQ(reply.status, c.status)
        << c.who << " " << c.method << " " << c.path << " " << c.body << " -> " << reply.raw;
  }
  // Refused writes left the protected fields as they were.
  const Reply user = Db("GET", "users/" + x.uid, "", mAdminToken);
  EXPECT_EQ(user.body["userType"], "client");
  EXPECT_EQ(user.body["registeredBy"], cA.uid);
  EXPECT_EQ(user.body["subscriptionExpiration"], 4102444801LL);
  EXPECT_EQ(Db("GET", "clinicians/" + cB.uid + "/clients/" + x.uid, "", mAdminToken).raw, "null");
}

TEST_F(AccessRulesTest, RegistrationSequenceOfTheAppGivesTheClinicianTheClient) {
  // RegisterClient checks every step is allowed; the result is a client of the clinician.
  const Login client = RegisterClient(cB, "second@clients.test");
  EXPECT_EQ(Db("GET", "users/" + client.uid + "/registeredBy", "", cB.idToken).body, cB.uid);
  EXPECT_EQ(Db("GET", "prescriptions/" + client.uid, "", cB.idToken).status, 200);
  EXPECT_EQ(Db("GET", "prescriptions/" + client.uid, "", client.idToken).status, 200);
  EXPECT_EQ(Db("GET", "prescriptions/" + client.uid, "", cA.idToken).status, 401);
  // A clinician whose own record says otherwise is no clinician.
  ASSERT_EQ(Db("PUT", "users/" + cB.uid + "/userType", R"("client")", mAdminToken).status, 200);
  EXPECT_EQ(Db("GET", "prescriptions/" + client.uid, "", cB.idToken).status, 401);
}

TEST_F(AccessRulesTest, OnlyTheClientsClinicianRemovesAPrescriptionOrItsHistory) {
  // X is A's client with one prescription and a day of history; client accounts share one
  // password, so anyone who knows X's user name can act as X.
  ASSERT_EQ(Db("PUT", "prescriptions/" + x.uid + "/-Nfirst",
               R"({"client":"X","totalReps":12,"dailyActivity":{"1_1_2026":300}})", mAdminToken)
                .status,
            200);
  struct Case {
    const char* who;
    const char* method;
    const char* path;
    const char* body;
    int status;
  };
  const Case cases[] = {
      // X may not remove a prescription, the list, or anything recorded in one.
      {"X", "DELETE", "prescriptions/{X}/-Nfirst", "", 401},
      {"X", "DELETE", "prescriptions/{X}", "", 401},
      {"X", "PATCH", "prescriptions/{X}", R"({"-Nfirst":null})", 401},
      {"X", "PATCH", "", R"({"prescriptions/{X}/-Nfirst":null})", 401},
      {"X", "DELETE", "prescriptions/{X}/-Nfirst/dailyActivity", "", 401},
      {"X", "PATCH", "prescriptions/{X}/-Nfirst", R"({"totalReps":13,"dailyActivity":null})", 401},
      {"X", "PUT", "prescriptions/{X}/-Nfirst/dailyActivity", "{}", 401},
      // ... nor replace a whole stored prescription or the list.
      {"X", "PUT", "prescriptions/{X}/-Nfirst", R"({"client":"X"})", 401},
      {"X", "PUT", "prescriptions/{X}", R"({"-Nother":{"client":"X"}})", 401},
      // What the app writes for a client's game stays allowed, and so does a new prescription.
      {"X", "PUT", "prescriptions/{X}/-Nfirst/dailyActivity/2_1_2026", "120", 200},
      {"X", "PATCH", "prescriptions/{X}/-Nfirst", R"({"totalReps":20,"totalPlayedTime":420})", 200},
      {"X", "PUT", "prescriptions/{X}/-Nmine", R"({"client":"X"})", 200},
      {"X", "POST", "prescriptions/{X}", R"({"client":"X"})", 200},
      // Another clinician or client may not delete either.
      {"B", "DELETE", "prescriptions/{X}/-Nfirst", "", 401},
      {"Y", "DELETE", "prescriptions/{X}/-Nfirst", "", 401},
      {"anonymous", "DELETE", "prescriptions/{X}/-Nfirst", "", 401},
  };
  for (const Case& c : cases) {
    const Reply reply = Db(c.method, Expand(c.path), Expand(c.body), TokenOf(c.who));
    EXPECT_EQ(reply.status, c.status)
        << c.who << " " << c.method << " " << c.path << " " << c.body << " -> " << reply.raw;
  }
  const std::string first = "prescriptions/" + x.uid + "/-Nfirst";
  const Reply kept = Db("GET", first, "", mAdminToken);
  EXPECT_EQ(kept.body["totalReps"], 20);
  EXPECT_EQ(kept.body["dailyActivity"]["1_1_2026"], 300);
  EXPECT_EQ(kept.body["dailyActivity"]["2_1_2026"], 120);
  // The clinician who registered X deletes it.
  EXPECT_EQ(Db("DELETE", first, "", cA.idToken).status, 200);
  EXPECT_EQ(Db("GET", first, "", mAdminToken).raw, "null");
  EXPECT_EQ(Db("GET", "prescriptions/" + x.uid + "/-Nmine/client", "", mAdminToken).body, "X");
}

}  // namespace
}  // namespace orvelcloud::testing
