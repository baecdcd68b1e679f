/*
 * Checks the rules for tree keys, request paths and storage object names, and the order in which
 * children are listed. SplitPath cuts a path at its slashes first, then decodes each segment and
 * holds it to the key rules. Object names follow looser rules, since they may contain dots and
 * slashes.
 */
#include "cloudcommon/TreePath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace cloudcommon {
namespace {

TEST(TreePathTest, KeyRules) {
  struct Case {
    // A std::string and not a char pointer, so that a key can carry a NUL; cut off there, "nul"
    // would be a valid key.
    std::string key;
    bool valid;
  };
  const Case cases[] = {
      {"a", true},
      {"-Nabc", true},
      {"K\xc3\xb6ln", true},
      {"\xf0\x9f\x8f\x80", true},
      {"with space", true},
      {std::string(768, 'k'), true},
      {"", false},
      {std::string(769, 'k'), false},
      {"a.b", false},
      {"a$", false},
      {"#", false},
      {"[0]", false},
      {"a/b", false},
      {"tab\there", false},
      {std::string("nul\0x", 5), false},
      {"del\x7f", false},
      {"\xc3", false},              // truncated sequence
      {"\xc0\xaf", false},          // overlong "/"
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xff", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidKey(c.key), c.valid) << c.key;
}

TEST(TreePathTest, SplitsAndDecodesPaths) {
  using Keys = std::vector<std::string>;
  struct Case {
    std::string path;
    // nullopt means the path is refused, while an empty list is the root, a valid path.
    std::optional<Keys> keys;
  };
  const Case cases[] = {
      {"", Keys{}},
      {"/", Keys{}},
      {"users/u1/firstName", Keys{"users", "u1", "firstName"}},
      {"/users//u1/", Keys{"users", "u1"}},
      {"clients/a%20b", Keys{"clients", "a b"}},
      {"x/%C3%B6", Keys{"x", "\xc3\xb6"}},
      {"a%2Fb", std::nullopt},  // an encoded slash is not a separator and not a key character
      {"a/b.c", std::nullopt},
      {"a/%2E%2E", std::nullopt},
      {"a/%zz", std::nullopt},
      {"a/%4", std::nullopt},
      {"a/%FF", std::nullopt},  // decodes to invalid UTF-8
      {"a/%00", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitPath(c.path), c.keys) << c.path;

  std::string deep;
  // The trailing slash adds no key, so this path has exactly kMaxDepth keys and "one-more" goes
  // one over.
  for (int i = 0; i < kMaxDepth; ++i) deep += "k/";
  EXPECT_EQ(SplitPath(deep)->size(), static_cast<size_t>(kMaxDepth));
  EXPECT_EQ(SplitPath(deep + "one-more"), std::nullopt);
}

TEST(TreePathTest, PercentEncodingRoundTrips) {
  const std::string samples[] = {"sessions/u1/a b.csv", "\xc3\xa9t\xc3\xa9%", "~-_.", "a+b"};
  for (const std::string& s : samples) EXPECT_EQ(PercentDecode(PercentEncodeSegment(s)), s);
  EXPECT_EQ(PercentEncodeSegment("sessions/u1/x y"), "sessions%2Fu1%2Fx%20y");
  // A plus sign stays a plus and does not become a space as in form data; lower-case hex digits
  // are accepted.
  EXPECT_EQ(PercentDecode("a+b%2f"), "a+b/");
  EXPECT_EQ(PercentDecode("%"), std::nullopt);
  EXPECT_EQ(PercentDecode("%G0"), std::nullopt);
  // Only the slash inside a key is encoded. SplitPath would still refuse this result, as a key may
  // not hold a slash.
  EXPECT_EQ(JoinPath({"users", "a/b"}), "users/a%2Fb");
}

TEST(TreePathTest, ObjectNameRules) {
  struct Case {
    std::string name;
    bool valid;
  };
  // Two dots are refused only as a whole segment, so "a..b/c" and "..a" pass but "a/.." does not.
  // The longest name allowed is 1024 bytes.
  const Case cases[] = {
      {"sessions/u1/c1/2024-01-01.csv", true},
      {"exercises/1.png", true},
      {"a..b/c", true},
      {"..a", true},
      {"", false},
      {std::string(1025, 'n'), false},
      {std::string(1024, 'n'), true},
      {"/etc/passwd", false},
      {"..", false},
      {"../x", false},
      {"a/../x", false},
      {"a/..", false},
      {"a\nb", false},
      {"a\x7f", false},
      {"bad\xff", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidObjectName(c.name), c.valid) << c.name;
}

TEST(TreePathTest, ChildOrderPutsIntegerKeysFirstNumerically) {
  std::vector<std::string> keys = {"a", "10", "-Nabc",      "2",          "-5",          "07",      "B",
                                   "0", "-0", "2147483647", "2147483648", "-2147483648", "\xc3\xa9"};
  std::sort(keys.begin(), keys.end(), KeyLess{});
  // "-0", "07" and "2147483648" do not count as integers (negative zero, leading zero, beyond 32
  // bits signed), so they sort by bytes among the other keys. Bytes compare as unsigned: as signed
  // values, "\xc3\xa9" would come before "B".
  const std::vector<std::string> expected = {"-2147483648", "-5", "0",          "2", "10", "2147483647", "-0",
                                             "-Nabc",       "07", "2147483648", "B", "a",  "\xc3\xa9"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(CompareKeys("5", "5"), 0);
}

}  // namespace
}  // namespace cloudcommon
