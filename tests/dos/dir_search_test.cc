#include "dos/dir_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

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
  EXPECT_EQ(Walk(search, dir.path() + "/*.MSG" + std::string(1, '\0')),
            (std::set<std::string>{"1.MSG", "2.msg", "3.Msg",
                                   "a long name.msg", "back\\slash.MSG"}));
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

TEST(DirSearchTest, FoundAttributesSizeAndTime) {
  TempDir dir;
  WriteFile(dir / "1.MSG", std::string(70000, 'x'));
  WriteFile(dir / "2.MSG", std::string(40000, 'x'));
  MakeReadOnly(dir / "2.MSG");
  DirectorySearch search(PosixPlatformInstance());
  int16_t low = 0, high = 0;
  for (int r = search.FindFirst(dir.path() + "/*.MSG"); r == kFoundEntry;
       r = search.FindNext()) {
    search.GetFoundSize(low, high);
    if (search.FoundName() == "1.MSG") {
      EXPECT_EQ(low, 4464);
      EXPECT_EQ(high, 1);
      EXPECT_EQ(search.GetFoundAttr(), 0x20);
    } else {
      EXPECT_EQ(low, -25536);
      EXPECT_EQ(high, 0);
      EXPECT_EQ(search.GetFoundAttr(), 0x21);
    }
    int month, day, year;
    search.GetFoundDate(month, day, year);
    EXPECT_GE(year, 2000);
  }
}

TEST(DirSearchTest, PackedTimeAndDate) {
  int a, b, c;
  DecodePackedTime(0xBF7D, a, b, c);
  EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{23, 59, 58}));
  DecodePackedDate(0x0021, a, b, c);
  EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 1, 1980}));
}

// Times past January 2038 need a 64-bit time_t, which a 32-bit system
// (armhf) has only when the program asks for it.
TEST(DirSearchTest, FoundDateAfter2038) {
  TempDir dir;
  WriteFile(dir / "1.MSG", "x");
  // 2040-06-15 12:00 UTC: June 2040 in every time zone.
  const int64_t when = 2223374400;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(when);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ASSERT_EQ(sizeof(time_t), 8u);
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "1.MSG").c_str(), times, 0), 0)
      << std::strerror(errno);
  DirectorySearch search(PosixPlatformInstance());
  ASSERT_EQ(search.FindFirst(dir.path() + "/*.MSG"), kFoundEntry);
  int month, day, year;
  search.GetFoundDate(month, day, year);
  EXPECT_EQ(year, 2040);
  EXPECT_EQ(month, 6);
  EXPECT_EQ(PackModificationTime(when).date >> 9, 2040 - 1980);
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
  };
  for (const Row& row : rows)
    EXPECT_EQ(MatchesPattern(row.name, row.pattern), row.matches)
        << row.name << " ~ " << row.pattern;
}

}  // namespace
}  // namespace gumbit::testing
