/*
 * Runs DirectorySearch over real files in temporary directories, and checks MatchesPattern on its
 * own from a table. The walks call FindFirst once and then FindNext for as long as kFoundEntry
 * comes back, reading FoundName in between. Where a test depends on what names or file kinds the
 * system allows, it asks the support helpers first and then adapts or skips.
 */
#include "dos/dir_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "test_util.h"

namespace gumbit::testing {
namespace {

// Returns a set, so order and repeats are lost, and so is the code that ended the walk; tests that
// care about those do not use it.
std::set<std::string> Walk(DirectorySearch& search, std::string_view pattern) {
  std::set<std::string> found;
  for (int r = search.FindFirst(pattern); r == kFoundEntry; r = search.FindNext())
    found.insert(search.FoundName());
  return found;
}

TEST(DirSearchTest, FindsRegularMessageFilesInAnyLetterCase) {
  TempDir dir;
  std::set<std::string> messages = {"1.MSG", "2.msg", "3.Msg",
                                    "a long name.msg"};
  // 4.MSGX and 5.txt fail the pattern, while .6.MSG fits it but must be left out for its leading
  // point.
  for (const char* name : {"1.MSG", "2.msg", "3.Msg", "4.MSGX", "5.txt",
                           ".6.MSG", "a long name.msg"})
    WriteFile(dir / name, "x");
  if (support::BackslashInNames()) {
    WriteFile(dir / "back\\slash.MSG", "x");
    messages.insert("back\\slash.MSG");
  }
  // From here on the names all fit the pattern but are not regular files. Even 8.MSG, a link to
  // the regular file 1.MSG, must not be found.
  MakeDir(dir / "7.MSG");
  int sock = -1;
  if (support::SpecialFiles()) {
    ASSERT_TRUE(support::MakeSymbolicLink("1.MSG", dir / "8.MSG"));
    ASSERT_TRUE(support::MakeSymbolicLink("/etc/passwd", dir / "9.MSG"));
    ASSERT_TRUE(support::MakeFifo(dir / "10.MSG"));
    sock = support::MakeSocket(dir / "11.MSG");
    ASSERT_GE(sock, 0);
  }

  DirectorySearch search(SystemPlatform());
  EXPECT_EQ(Walk(search, dir.path() + "/*.MSG"), messages);
  // The NUL is added as a one-character string because one inside a literal would end the
  // literal's conversion to std::string. Were the X after it read, the pattern would match none of
  // these files.
  EXPECT_EQ(Walk(search, dir.path() + "/*.MSG" + std::string(1, '\0') + "X"),
            messages)
      << "a NUL ends the pattern";
  support::CloseSocket(sock);
}

TEST(DirSearchTest, ResultCodes) {
  TempDir dir;
  WriteFile(dir / "7.MSG", "1234567");
  DirectorySearch search(SystemPlatform());
  EXPECT_EQ(search.FoundName(), "") << "nothing found yet";

  EXPECT_EQ(search.FindFirst(dir.path() + "/*.MSG"), kFoundEntry);
  EXPECT_EQ(search.FoundName(), "7.MSG");
  // The end is asked for twice to show that an exhausted search stays exhausted.
  EXPECT_EQ(search.FindNext(), kNoMoreFiles);
  EXPECT_EQ(search.FindNext(), kNoMoreFiles) << "keeps failing";

  // Failed searches leave the entry found before readable.
  EXPECT_EQ(search.FindFirst(""), kEmptyPattern);
  // A directory that exists but holds no match has its own code, apart from a missing directory. A
  // path leading through the regular file 7.MSG counts as a missing directory.
  EXPECT_EQ(search.FindFirst(dir.path() + "/*.TXT"), kNoMatch);
  EXPECT_EQ(search.FindFirst(dir.path() + "/none/*.MSG"), kDirectoryMissing);
  EXPECT_EQ(search.FindFirst(dir.path() + "/7.MSG/*.MSG"), kDirectoryMissing);
  // The search that failed just before leaves nothing to continue, so FindNext reports the end and
  // not an old match.
  EXPECT_EQ(search.FindNext(), kNoMoreFiles);
  EXPECT_EQ(search.FoundName(), "7.MSG");
}

TEST(DirSearchTest, NamesWithControlBytesAreKeptApart) {
  // The backslash query serves here as the sign that control characters are allowed as well.
  if (!support::BackslashInNames())
    GTEST_SKIP() << "this system allows no control characters in names";
  TempDir dir;
  for (const char* name : {"1.MSG", "5\x1a.MSG", "\x1b.msg", "x\n.MSG",
                           "\x1f.txt", "9\x7f.MSG"})
    WriteFile(dir / name, "");
  DirectorySearch search(SystemPlatform());
  // Byte 127 is not below 32, so that name is walked like any other.
  EXPECT_EQ(Walk(search, dir.path() + "/*.MSG"),
            (std::set<std::string>{"1.MSG", "9\x7f.MSG"}));
  std::vector<std::string> apart = search.ControlNamed();
  // Sorted first, so the test does not depend on the order in which the names were set aside. By
  // bytes, 27 comes before "5" and "5" before "x".
  std::sort(apart.begin(), apart.end());
  EXPECT_EQ(apart, (std::vector<std::string>{"\x1b.msg", "5\x1a.MSG",
                                             "x\n.MSG"}));
  // Nothing else matches: no entry found, yet the names are kept apart.
  support::RemoveFile(dir / "1.MSG");
  support::RemoveFile(dir / "9\x7f.MSG");
  EXPECT_EQ(search.FindFirst(dir.path() + "/*.MSG"), kNoMatch);
  // Still three, not six: each FindFirst starts the list afresh.
  EXPECT_EQ(search.ControlNamed().size(), 3u);
  EXPECT_EQ(search.FindFirst(dir.path() + "/*.TXT"), kNoMatch);
  // Names are set aside only if they fit the pattern, so the .txt name shows up just for this
  // search.
  EXPECT_EQ(search.ControlNamed(), (std::vector<std::string>{"\x1f.txt"}));
}

TEST(DirSearchTest, BackslashesInTheDirectoryPartAreSeparators) {
  TempDir dir;
  MakeDir(dir / "a");
  MakeDir(dir / "a/b");
  WriteFile(dir / "a/b/1.MSG", "");
  DirectorySearch search(SystemPlatform());
  // Both the separators between directories and the one before the pattern are backslashes here.
  EXPECT_EQ(search.FindFirst(dir.path() + "\\a\\b\\*.MSG"), kFoundEntry);
  EXPECT_EQ(search.FoundName(), "1.MSG");
}

// The names `search` walks of the *.MSG in `dir`, in its order, deleting
// each as it comes to it and, at the tenth, `later` too (one still to
// come).
std::vector<std::string> WalkDeleting(DirectorySearch& search,
                                      const TempDir& dir,
                                      const std::string& later) {
  std::vector<std::string> walked;
  for (int r = search.FindFirst(dir.path() + "/*.MSG"); r == kFoundEntry;
       r = search.FindNext()) {
    // The name is stored before the file goes, so the result does not depend on the file still
    // existing.
    walked.push_back(search.FoundName());
    support::RemoveFile(dir / search.FoundName());
    // `later` goes without having to be reached first, which shows whether the walk still reports
    // a name whose file has vanished.
    if (walked.size() == 10) support::RemoveFile(dir / later);
  }
  return walked;
}

TEST(DirSearchTest, DeletingDuringTheWalkNeitherSkipsNorRepeats) {
  TempDir dir;
  std::set<std::string> all;
  for (int i = 1; i <= 300; ++i) {
    std::string name = std::to_string(i) + ".MSG";
    WriteFile(dir / name, "");
    all.insert(name);
  }
  DirectorySearch search(SystemPlatform());
  const std::vector<std::string> walked =
      WalkDeleting(search, dir, "300.MSG");
  // A multiset keeps repeats: equal sets show that no name was skipped, and equal sizes that none
  // came twice.
  const std::multiset<std::string> seen(walked.begin(), walked.end());
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), all);
  EXPECT_EQ(seen.size(), all.size());
}

// The sort key of the ordered walk. atof stops at the first byte that cannot continue a number, so
// "007.MSG" is 7, "2.5.MSG" is 2.5 and "x.MSG" is 0. The copy gives atof the closing NUL that a
// view need not have.
double LeadingNumber(std::string_view name) {
  return std::atof(std::string(name).c_str());
}

TEST(DirSearchTest, AnOrderedWalkGoesByKeyThenByNameBytes) {
  // Keys close together (counted into place), far apart (sorted), and not
  // all whole numbers (sorted as they are): the same order.
  for (const char* extra : {"", "100000.MSG", "2.5.MSG"}) {
    SCOPED_TRACE(extra);
    // Files made in shuffled order, so the listing's order is no help.
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 1; i <= 400; ++i) names.push_back(std::to_string(i) + ".MSG");
    // The first round has an empty extra and adds no name, leaving only keys that lie close
    // together.
    if (*extra) names.push_back(extra);
    // A name that differs from 7.MSG in letter case only, where the system
    // keeps both; another tie elsewhere.
    const bool caseTwins = support::NamesDifferInCase();
    // Where letter case is ignored, 7.msg would be the same file as 7.MSG and the walk would come
    // up one name short, so 07.msg supplies the tie.
    const std::string twin = caseTwins ? "7.msg" : "07.msg";
    for (const std::string& tie : {std::string("0007.MSG"), twin,
                                   std::string("007.MSG"), std::string("x.MSG"),
                                   std::string("-3.MSG")})
      names.push_back(tie);
    std::vector<std::string> shuffled = names;
    // The fixed seed gives the same shuffle again with the same standard library, so a failure can
    // be repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20261222));
    for (const std::string& name : shuffled) WriteFile(dir / name, "");

    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) {
                double x = LeadingNumber(a), y = LeadingNumber(b);
                // Equal keys are told apart by their bytes: 0007.MSG comes before 007.MSG because
                // their third bytes are "0" and "7".
                return x != y ? x < y : a < b;
              });
    // These checks pin down the expected order itself, so a mistake in the test's own sort cannot
    // pass unnoticed.
    ASSERT_EQ(expected[0], "-3.MSG");
    ASSERT_EQ(expected[1], "x.MSG");  // 0
    // Before the sevens come -3, x and 1 to 6, eight names, so the four ties sit at positions 8 to
    // 11. 2.5.MSG would push them one further, so that round leaves the check out.
    if (std::string(extra) != "2.5.MSG") {
      ASSERT_EQ(std::vector<std::string>(expected.begin() + 8, expected.begin() + 12),
                caseTwins
                    ? (std::vector<std::string>{"0007.MSG", "007.MSG", "7.MSG", "7.msg"})
                    : (std::vector<std::string>{"0007.MSG", "007.MSG", "07.msg", "7.MSG"}));
    }

    // With a key function given, the walk's order is fixed, so the result is compared as a list
    // and not as a set.
    DirectorySearch search(SystemPlatform(), &LeadingNumber);
    // Deleting during the walk changes nothing: the order is the snapshot's.
    EXPECT_EQ(WalkDeleting(search, dir, "400.MSG"), expected);
  }
}

TEST(DirSearchTest, PatternMatching) {
  // In the row "abcbcd" against "a*bcd", a star taking nothing matches "bc" and then meets "b"
  // where "d" is needed; it has to take "bc" itself so that the last "bcd" fits. The rows with "@"
  // and "[" pair characters 32 apart, like "A" and "a", which must still differ because they are
  // not letters.
  struct Row {
    const char* name;
    const char* pattern;
    bool matches;
  } rows[] = {
      {"1.MSG", "*.MSG", true},        {"1.msg", "*.MSG", true},
      {"a.b.msg", "*.MSG", true},      {"1.MSGX", "*.MSG", false},
      {"MSG", "*.MSG", false},         {"GumBit.Dat", "GUMBIT.DAT", true},
      {"gumbit.dat", "GumBit.Dat", true}, {"12.MSG", "?.MSG", false},
      {"1.MSG", "?.MSG", true},        {"\xe9.msg", "\xc9.MSG", false},
      // A trailing star matches any rest, the empty one included.
      {"1.MSG", "1.*", true},          {"1.", "1.*", true},
      {"1", "1.*", false},             {"1", "1*", true},
      {"1.MSG", "1*", true},           {"abc", "abc**", true},
      {"ab", "abc*", false},           {"", "*", true},
      {"anything.at.all", "*", true},
      // A star inside gives back what the rest of the pattern needs.
      {"abcbcd", "a*bcd", true},       {"abcbce", "a*bcd", false},
      {"1.MSG.MSG", "*.MSG", true},    {"a.msgx.msg", "a*.msg", true},
      {"msg", "*msg*", true},          {"xmsgy", "*msg*", true},
      {"xmsy", "*msg*", false},
      // A question mark takes exactly one character, a point too.
      {"", "?", false},                {"a", "a?", false},
      {"ab", "a?", true},              {"1.MSG", "1?MSG", true},
      {"1.MSG", "*?.MSG", true},       {".MSG", "*?.MSG", false},
      {"", "*?", false},
      // An empty pattern matches only an empty name; a to z only are
      // letters.
      {"", "", true},                  {"a", "", false},
      {"ABC.MSG", "abc.msg", true},    {"@", "`", false},
      {"[", "{", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(MatchesPattern(row.name, row.pattern), row.matches)
        << row.name << " ~ " << row.pattern;
}

}  // namespace
}  // namespace gumbit::testing
