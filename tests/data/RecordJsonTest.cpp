/*
 * Checks how records turn into JSON text and back. Writing is compared with exact text, which
 * fixes the field order and shows what is left out. Reading returns a Parsed value that holds
 * either the record or an error text, so each test checks it before using the fields. The last two
 * tests cover bytes that aren't UTF-8 and the short form of floats.
 */
#include "data/RecordJson.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "data/Client.h"
#include "data/Exercise.h"
#include "data/GameInfo.h"
#include "data/PlaySession.h"
#include "data/Prescription.h"
#include "data/User.h"

namespace OrvelConnect {
namespace {

// Two maps are filled so that their absence from the text proves something; the other values are
// the defaults of a new record.
TEST(RecordJsonTest, PrescriptionIsWrittenInDeclarationOrderWithoutItsMaps) {
  Prescription p;
  p.dailyReps["1_1_2022"] = 4;
  p.highScores["easy"] = Score(3, 10);
  EXPECT_EQ(RecordToJsonText(p),
            R"({"client":"","dailyGoal":0,"repsGoal":1000,"forgiveness":0,"clinician":"",)"
            R"("exerciseID":"","workoutID":"","expiration":0,"personalGoal":"","comment":"",)"
            R"("timeStamp":0,"totalPlayedTime":0,"totalReps":0,"totalSessions":0,"joint":"",)"
            R"("movement":"","side":""})");
}

TEST(RecordJsonTest, EveryRecordWritesItsPublicFieldsInOrder) {
  User user;
  user.firstName = "Ann";
  // Set through a method and absent from the text below, as only the public fields are written.
  user.PhoneNumber("555");
  EXPECT_EQ(RecordToJsonText(user),
            R"({"userType":"","firstName":"Ann","lastName":"","userName":"","email":"",)"
            R"("registeredBy":"","subscriptionExpiration":0,"lastSignIn":0,"profilePhotoUrl":""})");

  Client client;
  client.prescriptions = {"a", "b"};
  EXPECT_EQ(RecordToJsonText(client), R"({"firstName":"","lastName":"","gender":"","dob":"","clinician":"",)"
                                      R"("prescriptions":["a","b"]})");

  Exercise exercise;
  // The games map is not written either, while the list of instructions is.
  exercise.games["x"] = true;
  exercise.instructions.emplace_back("video", "http://v", "Lift slowly");
  EXPECT_EQ(RecordToJsonText(exercise),
            R"({"id":"","isPublic":false,"movement":"","devicePlacement":"","joint":"","side":"",)"
            R"("exerciseImageUrl":"","instructions":[{"type":"video","url":"http://v",)"
            R"("comment":"Lift slowly"}]})");

  EXPECT_EQ(RecordToJsonText(Score(7, 1'700'000'000)), R"({"score":7,"timeStamp":1700000000})");

  PlaySession session;
  session.ROM = 0.3f;
  // Sampled lines stay out of the session's JSON, and ROM appears as 0.3, not as the longer
  // decimal a float widened to double would show.
  session.AddDataValues(1.0f, 3);
  EXPECT_EQ(RecordToJsonText(session),
            R"({"timeStamp":0,"prescriptionID":"","playedTime":0,"playedReps":0,"difficulty":"",)"
            R"("level":0,"game":"","gameScore":0,"IPAddress":"","deviceMACAddresses":"",)"
            R"("firmwareVersion":0,"sensorType":0,"rawDataURL":"","gameCompleted":false,)"
            R"("client":"","validSession":true,"ROM":0.3,"forgiveness":0,"calibrationStatus":0})");
}

// Keys missing from the text keep the record's defaults, so repsGoal stays 1000. The expiration
// used here is beyond a signed 32-bit integer, so it must be read as 64 bits.
TEST(RecordJsonTest, ReadingStartsFromDefaultsAndIgnoresUnknownKeys) {
  Parsed<Prescription> p = RecordFromJsonText<Prescription>(
      R"({"dailyGoal":5,"expiration":4102444800,"unknown":{"deep":[1,2]},"side":"Left",)"
      R"("dailyReps":{"1_1_2022":9}})");
  ASSERT_TRUE(p) << p.error;
  EXPECT_EQ(p->dailyGoal, 5);
  EXPECT_EQ(p->repsGoal, 1000);
  EXPECT_EQ(p->expiration, 4102444800);
  EXPECT_EQ(p->side, "Left");
  EXPECT_TRUE(p->dailyReps.empty());  // maps are not read from the record's JSON
  EXPECT_EQ(p->comment, "");
}

// The values differ from the defaults, so a field that is skipped shows up: validSession starts
// true and must come back false. 47.25 is exact in binary, which allows a plain equality check.
TEST(RecordJsonTest, ValuesKeepTheirTypesThroughText) {
  PlaySession session;
  session.timeStamp = 9'000'000'000'123;
  session.ROM = 47.25f;
  session.gameCompleted = true;
  session.validSession = false;
  session.client = "über \"quoted\"";
  Parsed<PlaySession> back = RecordFromJsonText<PlaySession>(RecordToJsonText(session));
  ASSERT_TRUE(back) << back.error;
  EXPECT_EQ(back->timeStamp, session.timeStamp);
  EXPECT_EQ(back->ROM, 47.25f);
  EXPECT_TRUE(back->gameCompleted);
  EXPECT_FALSE(back->validSession);
  EXPECT_EQ(back->client, session.client);
}

// A failure names its cause: the parse, the shape of the whole value, or the field at fault.
// Numbers that don't fit are refused, not bent to fit: 2.5 is not cut to 2, and 4294967296 (2^32)
// does not wrap to 0 in a 32-bit field.
TEST(RecordJsonTest, BadInputFailsWithAReason) {
  struct Case {
    const char* json;
    const char* reasonPart;
  };
  const std::array<Case, 10> cases{{
      {R"({"dailyGoal":)", "parse"},
      {"", "parse"},
      {"[1,2]", "object"},
      {"null", "no data"},
      {R"({"dailyGoal":"five"})", "dailyGoal"},
      {R"({"dailyGoal":2.5})", "dailyGoal"},
      {R"({"dailyGoal":4294967296})", "dailyGoal"},
      {R"({"expiration":1e300})", "expiration"},
      {R"({"client":7})", "client"},
      {R"({"comment":["a"]})", "comment"},
  }};
  for (const Case& c : cases) {
    Parsed<Prescription> p = RecordFromJsonText<Prescription>(c.json);
    EXPECT_FALSE(p) << c.json;
    // Looks for a part of the message only, so the rest of its wording may change.
    EXPECT_NE(p.error.find(c.reasonPart), std::string::npos) << c.json << " -> " << p.error;
  }
}

TEST(RecordJsonTest, NumbersAndArraysInTheDatabasesForms) {
  // Whole doubles read as integers; nulls keep defaults; arrays may come back as objects
  // keyed by index.
  Parsed<Prescription> p =
      RecordFromJsonText<Prescription>(R"({"dailyGoal":5.0,"repsGoal":null,"expiration":-3})");
  ASSERT_TRUE(p) << p.error;
  EXPECT_EQ(p->dailyGoal, 5);
  EXPECT_EQ(p->repsGoal, 1000);
  // Negative numbers are accepted; reading checks the type and the size, not the sense of a value.
  EXPECT_EQ(p->expiration, -3);

  // Index keys set the order but leave no gaps: "0" and "5" give two instructions, not six.
  Parsed<Exercise> e = RecordFromJsonText<Exercise>(
      R"({"isPublic":true,"instructions":{"0":{"comment":"first"},"5":{"comment":"later"}}})");
  ASSERT_TRUE(e) << e.error;
  EXPECT_TRUE(e->isPublic);
  ASSERT_EQ(e->instructions.size(), 2u);
  EXPECT_EQ(e->instructions[0].comment, "first");
  EXPECT_EQ(e->instructions[1].comment, "later");
  // An index key must be a number, and 1 does not pass for true.
  EXPECT_FALSE(RecordFromJsonText<Exercise>(R"({"instructions":{"a":{}}})"));
  EXPECT_FALSE(RecordFromJsonText<Exercise>(R"({"isPublic":1})"));

  // A null inside a list of texts becomes an empty text and keeps its place, so "z" stays at index
  // 2.
  Parsed<Client> c = RecordFromJsonText<Client>(R"({"prescriptions":["x",null,"z"]})");
  ASSERT_TRUE(c) << c.error;
  EXPECT_EQ(c->prescriptions, (std::vector<std::string>{"x", "", "z"}));
}

// The byte 0xFF can't occur in UTF-8. It is written as U+FFFD (EF BF BD), so one bad byte in a
// name doesn't stop the record from being written.
TEST(RecordJsonTest, TextThatIsNotUtf8IsWrittenWithReplacements) {
  User user;
  user.firstName = "An\xff";
  EXPECT_NE(RecordToJsonText(user).find("\"firstName\":\"An\xef\xbf\xbd\""), std::string::npos);
}

// Texts carry at most seven significant digits without trailing zeros: 0.25881904 rounds to
// 0.2588190 and loses its last zero. Very large and very small values switch to an exponent of at
// least two digits.
TEST(RecordJsonTest, FloatTextsAreShortDecimals) {
  struct Case {
    float value;
    const char* text;
  };
  const std::array<Case, 8> cases{{
      {12.34f, "12.34"},
      {0.9659258f, "0.9659258"},
      {0.25881904f, "0.258819"},
      {0.0f, "0"},
      {1.0f, "1"},
      {-2.5f, "-2.5"},
      {123456789.0f, "1.234568E+08"},
      {0.00001f, "1E-05"},
  }};
  for (const Case& c : cases) EXPECT_EQ(FloatText(c.value), c.text);
  EXPECT_EQ(FloatJson(0.1f).dump(), "0.1");
  // A float can't hold 2^24 + 1, so the literal is already 16777216. FloatJson keeps all eight
  // digits, where FloatText would stop at seven.
  EXPECT_EQ(FloatJson(16777217.0f).dump(), "16777216.0");
}

}  // namespace
}  // namespace OrvelConnect
