#include "dos/dir_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

std::set<std::string> Walk(DirectorySearch& search, std::string_view pattern) {
  std::set<std::string> found;
  for (int r = search.FindFirst(pattern); r == kFoundEntry; r = search.FindNext())
    found.insert(search.FoundName());
  return found;
}

TEST(DirSearchTest, FindsRegularMessageFilesInAnyLetterCase) {
  TempDir dir;
  for (const char* name : {"1.MSG", "2.msg", "3.Msg", "4.MSGX", "5.txt",
                           ".6.MSG", "a long name.msg", "back\\slash.MSG"})
    WriteFile(dir / name, "x");
  MakeDir(dir / "7.MSG");
  ASSERT_EQ(symlink("1.MSG", (dir / "8.MSG").c_str()), 0);
  ASSERT_EQ(symlink("/etc/passwd", (dir / "9.MSG").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "10.MSG").c_str(), 0644), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sockPath = dir / "11.MSG";
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sockPath.data(), sockPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  DirectorySearch search(PosixPlatformInstance());
  const std::set<std::string> messages = {"1.MSG", "2.msg", "3.Msg",
                                         "a long name.msg", "back\\slash.MSG"};
  EXPECT_EQ(Walk(search, dir.path() + "/*.MSG"), messages);
  EXPECT_EQ(Walk(search, dir.path() + "/*.MSG" + std::string(1, '\0') + "X"),
            messages)
      << "a NUL ends the pattern";
  close(sock);
}

TEST(DirSearchTest, ResultCodes) {
  TempDir dir;
  WriteFile(dir / "7.MSG", "1234567");
  DirectorySearch search(PosixPlatformInstance());
  std::string name(12, ' ');
  EXPECT_EQ(search.GetFoundName(name), 0) << "nothing found yet";

  EXPECT_EQ(search.FindFirst(dir.path() + "/*.MSG"), kFoundEntry);
  EXPECT_EQ(search.GetFoundName(name), 5);
  EXPECT_EQ(name, "7.MSG       ");
  EXPECT_EQ(search.FindNext(), kNoMoreFiles);
  EXPECT_EQ(search.FindNext(), kNoMoreFiles) << "keeps failing";

  // Failed searches leave the entry found before readable.
  EXPECT_EQ(search.FindFirst(""), kEmptyPattern);
  EXPECT_EQ(search.FindFirst(dir.path() + "/*.TXT"), kNoMatch);
  EXPECT_EQ(search.FindFirst(dir.path() + "/none/*.MSG"), kDirectoryMissing);
  EXPECT_EQ(search.FindFirst(dir.path() + "/7.MSG/*.MSG"), kDirectoryMissing);
  EXPECT_EQ(search.FindNext(), kNoMoreFiles);
  EXPECT_EQ(search.FoundName(), "7.MSG");
  std::string shortText(11, ' ');
  EXPECT_EQ(search.GetFoundName(shortText), -1);
  EXPECT_EQ(shortText, std::string(11, ' '));
}

TEST(DirSearchTest, BackslashesInTheDirectoryPartAreSeparators) {
  TempDir dir;
  MakeDir(dir / "a");
  MakeDir(dir / "a/b");
  WriteFile(dir / "a/b/1.MSG", "");
  DirectorySearch search(PosixPlatformInstance());
  EXPECT_EQ(search.FindFirst(dir.path() + "\\a\\b\\*.MSG"), kFoundEntry);
  EXPECT_EQ(search.FoundName(), "1.MSG");
}

TEST(DirSearchTest, DeletingDuringTheWalkNeitherSkipsNorRepeats) {
  TempDir dir;
  std::set<std::string> all;
  for (int i = 1; i <= 300; ++i) {
    std::string name = std::to_string(i) + ".MSG";
    WriteFile(dir / name, "");
    all.insert(name);
  }
  DirectorySearch search(PosixPlatformInstance());
  std::multiset<std::string> seen;
  for (int r = search.FindFirst(dir.path() + "/*.MSG"); r == kFoundEntry;
       r = search.FindNext()) {
    seen.insert(search.FoundName());
    // Delete the current file and one that is still to come.
    unlink((dir / search.FoundName()).c_str());
    if (seen.size() == 10) unlink((dir / "300.MSG").c_str());
  }
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), all);
  EXPECT_EQ(seen.size(), all.size());
}

double LeadingNumber(std::string_view name) {
  return std::atof(std::string(name).c_str());
}

TEST(DirSearchTest, AnOrderedWalkGoesByKeyThenByNameBytes) {
  // Files made in shuffled order, so the listing's order is no help.
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 1; i <= 400; ++i) names.push_back(std::to_string(i) + ".MSG");
  for (const char* tie : {"0007.MSG", "7.msg", "007.MSG", "x.MSG", "-3.MSG"})
    names.push_back(tie);
  std::vector<std::string> shuffled = names;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20261222));
  for (const std::string& name : shuffled) WriteFile(dir / name, "");

  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end(),
            [](const std::string& a, const std::string& b) {
              double x = LeadingNumber(a), y = LeadingNumber(b);
              return x != y ? x < y : a < b;
            });
  ASSERT_EQ(expected[0], "-3.MSG");
  ASSERT_EQ(expected[1], "x.MSG");  // 0
  ASSERT_EQ(std::vector<std::string>(expected.begin() + 8, expected.begin() + 12),
            (std::vector<std::string>{"0007.MSG", "007.MSG", "7.MSG", "7.msg"}));

  DirectorySearch search(PosixPlatformInstance(), &LeadingNumber);
  std::vector<std::string> walked;
  for (int r = search.FindFirst(dir.path() + "/*.MSG"); r == kFoundEntry;
       r = search.FindNext()) {
    walked.push_back(search.FoundName());
    // Deleting during the walk changes nothing: the order is the snapshot's.
    unlink((dir / search.FoundName()).c_str());
    if (walked.size() == 10) unlink((dir / "400.MSG").c_str());
  }
  EXPECT_EQ(walked, expected);
}

TEST(DirSearchTest, PatternMatching) {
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
