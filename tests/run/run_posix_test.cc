// The whole run in-process on what only a POSIX system has: FIFOs and
// links where directories and files are expected, and the system's own
// words for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "run/run.h"
#include "test_util.h"

namespace gumbit::testing {
namespace {

class RunPosixTest : public BoardTest {};

TEST_F(RunPosixTest, AreaDirectoriesThatAreMissingOrNoDirectory) {
  // Each gets its line as the walk reaches it; the run goes on as before.
  std::string good = Area("good");
  WriteFile(good + "/1.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(dir_ / "plain", "a file, not a directory");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("loop", (dir_ / "loop").c_str()), 0);
  WriteFile(dir_ / "Gumbit.Ctl",
            MakeControl({"Bob"}, {"gone\\deeper", "plain", "good", "fifo",
                                  "loop", "a\x01" "b"}));
  EXPECT_EQ(Run("CLEAR"), kExitDone);
  EXPECT_EQ(platform_.diagnostics,
            (std::vector<std::string>{
                "gumbit: gone/deeper/: No such file or directory",
                "gumbit: plain/: Not a directory",
                "gumbit: fifo/: Not a directory",
                "gumbit: loop/: Too many levels of symbolic links",
                // (A control character in an area line also keeps the
                // area from finding its record.)
                "gumbit: a^Ab/: the path holds a control character, but the "
                "names in GumBit.Dat are read back without blanks and "
                "control characters, so this area never finds its record "
                "and all of its messages are searched on every run",
                "gumbit: a^Ab/: No such file or directory"}));
  // The second line comes after the "plain" progress line, before "good".
  ASSERT_EQ(platform_.diagnosticsAt.size(), 6u);
  EXPECT_LT(platform_.console.find("Directory plain\\"),
            platform_.diagnosticsAt[1]);
  EXPECT_GT(platform_.console.find("Directory good\\"),
            platform_.diagnosticsAt[1]);
  EXPECT_NE(Readable(platform_.console).find("Searched 1 Messages in 6 Directories"),
            std::string::npos);
  EXPECT_FALSE(Exists(good + "/1.MSG"));
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"),
            MakeRecord("gone\\deeper\\", 0) + MakeRecord("plain\\", 0) +
                MakeRecord("good\\", 0) + MakeRecord("fifo\\", 0) +
                MakeRecord("loop\\", 0) + MakeRecord("a\x01" "b\\", 0) +
                MakeRecord("", 0));
}

TEST_F(RunPosixTest, NamesWithControlCharactersAreNoMessages) {
  // Ctrl-Z would end the log at that byte for the next run; ESC and line
  // feed would move the terminal's cursor or forge a line. None is read,
  // reported, deleted or counted, and each is named once, escaped.
  std::string area = Area("a");
  const std::string bob = MakeMessage("Bob", "", "", "");
  for (const char* name : {"2.MSG", "5\x1a.MSG", "\x1b[2J7.msg", "8\n.MSG",
                           "9\r\n  Deleted x.MSG", "\x1b.txt"})
    WriteFile(area + "/" + name, bob);
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  EXPECT_EQ(Run("CLEAR LOG"), kExitDone);
  std::vector<std::string> diagnostics = platform_.diagnostics;
  std::sort(diagnostics.begin(), diagnostics.end());
  const std::string why = ": the name holds a control character; not a message";
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             "gumbit: a/5^Z.MSG" + why,
                             "gumbit: a/8^J.MSG" + why,
                             "gumbit: a/9^M^J  Deleted x.MSG" + why,
                             "gumbit: a/^[[2J7.msg" + why}));
  ASSERT_EQ(platform_.diagnosticsAt.size(), 4u);
  EXPECT_LT(platform_.console.find("Directory a\\"),
            platform_.diagnosticsAt[0])
      << "after the area's progress line";
  EXPECT_EQ(ListNames(area),
            (std::set<std::string>{"5\x1a.MSG", "\x1b[2J7.msg", "8\n.MSG",
                                   "9\r\n  Deleted x.MSG", "\x1b.txt"}));
  const std::string console = Readable(platform_.console);
  EXPECT_NE(console.find("Searched 1 Messages in 1 Directories"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("Killed 1 Messages"), std::string::npos);
  // The highest number is 2: the others were never messages.
  EXPECT_EQ(ReadFile(dir_ / "GumBit.Dat"),
            MakeRecord("a\\", 1) + MakeRecord("", 0));
  const std::string log = ReadFile(dir_ / "GumBit.Log");
  EXPECT_EQ(log.find('\x1a'), std::string::npos);
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST_F(RunPosixTest, StateFileTurnedIntoAFifoAfterTheCheckStops) {
  std::string area = Area("a");
  WriteFile(area + "/3.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(dir_ / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  WriteFile(dir_ / "GumBit.Dat", MakeRecord("a\\", 0));
  // Listings of the current directory: control file, check of the state
  // file, finding it; then it is replaced before it is opened to be read.
  int listings = 0;
  platform_.beforeListDirectory = [&](int listed) {
    if (listed == kCurrentDirectory && ++listings == 4) {
      unlink((dir_ / "GumBit.Dat").c_str());
      mkfifo((dir_ / "GumBit.Dat").c_str(), 0644);
    }
    return 0;
  };
  EXPECT_EQ(Run(), kExitStopped);
  const std::string stop =
      "\r\nPath/File access error in module GUMBIT   at address 1A2B:0203\r\n";
  ASSERT_GE(platform_.console.size(), stop.size());
  EXPECT_EQ(platform_.console.substr(platform_.console.size() - stop.size()), stop);
  EXPECT_TRUE(Exists(area + "/3.MSG"));
}

// A file system that locks as NFS does (an exclusive lock only on a file
// open for writing, so never on a directory): the control file holds the
// run lock instead, one line says so, and a second run is still refused
// while the first works. A control file with no write permission cannot
// be locked there either: the run goes on without a lock, saying nothing.
TEST_F(RunPosixTest, WhereTheDirectoryCannotBeLockedTheControlFileIs) {
  const std::string area = Area("a");
  WriteFile(area + "/3.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(area + "/4.MSG", MakeMessage("Bob", "", "", ""));
  const std::string control = MakeControl({"Bob"}, {"a"});
  WriteFile(dir_ / "Gumbit.Ctl", control);
  struct stat ctl;
  ASSERT_EQ(stat((dir_ / "Gumbit.Ctl").c_str(), &ctl), 0);
  platform_.locksNeedWriting = true;
  platform_.processors = 1;  // the walk opens the messages itself, in order
  // Where such locks shut out every other handle (as SMB's do), the control
  // file must be read through the one that holds the lock.
  platform_.beforeRead = [&](int file) {
    struct stat read;
    if (platform_.lockedFile < 0 || file == platform_.lockedFile ||
        fstat(file, &read) != 0 || read.st_ino != ctl.st_ino)
      return 0;
    return EACCES;
  };
  bool held = false;
  TestPlatform second;
  second.locksNeedWriting = true;
  int secondExit = -1;
  platform_.beforeOpenMessage = [&](const std::string& name) {
    if (name != "3.MSG") return 0;
    int other = support::HoldLock(dir_ / "Gumbit.Ctl");
    held = other < 0;
    support::ReleaseLock(other);
    secondExit = RunIn(dir_.path(), "", second);
    return 0;
  };
  EXPECT_EQ(Run(), kExitDone);
  EXPECT_EQ(platform_.diagnostics,
            (std::vector<std::string>{
                "gumbit: Gumbit.Ctl: the directory cannot be locked here (Bad "
                "file descriptor), so this file is locked instead to keep a "
                "second run out"}));
  EXPECT_TRUE(held);
  EXPECT_EQ(secondExit, kExitStopped);
  EXPECT_EQ(second.diagnostics,
            (std::vector<std::string>{
                "gumbit: Gumbit.Ctl: another run is using Gumbit.Ctl here"}));
  EXPECT_FALSE(Exists(area + "/3.MSG"));
  EXPECT_FALSE(Exists(area + "/4.MSG"));
  EXPECT_EQ(ReadFile(dir_ / "Gumbit.Ctl"), control) << "opened, not written";
  int after = support::HoldLock(dir_ / "Gumbit.Ctl");
  EXPECT_GE(after, 0) << "let go at the end of the run";
  support::ReleaseLock(after);

  TestPlatform readOnly;
  readOnly.locksNeedWriting = true;
  WriteFile(area + "/5.MSG", MakeMessage("Bob", "", "", ""));
  ASSERT_EQ(chmod((dir_ / "Gumbit.Ctl").c_str(), 0444), 0);
  EXPECT_EQ(RunIn(dir_.path(), "", readOnly), kExitDone);
  EXPECT_EQ(readOnly.diagnostics, std::vector<std::string>{});
  EXPECT_FALSE(Exists(area + "/5.MSG"));
}

// A message that becomes a link to another file between the listing and
// its reading is not read through the link: nothing is reported, nothing
// deleted, and the file the link leads to stays, on one processor and on
// several (where the message may be read ahead of the walk).
TEST_F(RunPosixTest, AMessageSwappedForALinkIsNotFollowed) {
  for (int processors : {1, 4}) {
    SCOPED_TRACE(processors);
    TempDir dir;
    MakeDir(dir / "a");
    WriteFile(dir / "a/1.MSG", MakeMessage("Joe", "", "", "nothing here"));
    WriteFile(dir / "elsewhere", MakeMessage("Bob", "", "", "bob"));
    WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
    TestPlatform platform;
    platform.processors = processors;
    bool swapped = false;
    platform.beforeOpenMessage = [&](const std::string& name) {
      if (name == "1.MSG" && !swapped) {
        swapped = true;
        support::RemoveFile(dir / "a/1.MSG");
        EXPECT_TRUE(support::MakeSymbolicLink(dir / "elsewhere", dir / "a/1.MSG"));
      }
      return 0;
    };
    RunIn(dir.path(), "CLEAR LOG", platform);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(platform.console.find("Message From"), std::string::npos)
        << Readable(platform.console);
    EXPECT_TRUE(Exists(dir / "elsewhere"));
    EXPECT_FALSE(Exists(dir / "GumBit.Log"));
  }
}

}  // namespace
}  // namespace gumbit::testing
