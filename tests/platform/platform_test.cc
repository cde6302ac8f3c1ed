// The system's platform itself, on whichever system the tests run: the
// deletion that holds only for the very file read, the status of the very
// directory opened, the processors it may run on, the locks and the error
// texts.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_entries.h"
#endif

#include "test_util.h"

namespace gumbit::testing {
namespace {

class PlatformTest : public ::testing::Test {
 protected:
  int OpenDir() {
    int handle = -1;
    EXPECT_EQ(platform_.OpenDirectory(dir_.path() + "/", &handle), 0);
    return handle;
  }
  int Open(int directory, const std::string& name, OpenMode mode) {
    int file = -1;
    EXPECT_EQ(platform_.OpenFile(directory, name, mode, &file), 0) << name;
    return file;
  }

  Platform& platform_ = SystemPlatform();
  TempDir dir_;
};

TEST_F(PlatformTest, RemoveOpenDeletesOnlyTheFileThatIsOpen) {
  WriteFile(dir_ / "1.MSG", "read");
  int directory = OpenDir();
  int file = Open(directory, "1.MSG", OpenMode::kReadMessage);
  bool nameAtClose = true;
  std::string keptAs = "stale";
  EXPECT_EQ(platform_.RemoveOpen(directory, "1.MSG", file, &nameAtClose,
                                 &keptAs), 0);
  EXPECT_EQ(keptAs, "");
  // Where the name is said to go only at the close, it is still there.
  EXPECT_EQ(Exists(dir_ / "1.MSG"), nameAtClose);
  EXPECT_EQ(platform_.Close(file), 0);
  EXPECT_FALSE(Exists(dir_ / "1.MSG"));

  // Another file has taken the name since the message was opened: it stays,
  // and so does the file that was read, under its new name.
  WriteFile(dir_ / "2.MSG", "read");
  file = Open(directory, "2.MSG", OpenMode::kReadMessage);
  ASSERT_EQ(std::rename((dir_ / "2.MSG").c_str(), (dir_ / "moved").c_str()), 0);
  WriteFile(dir_ / "2.MSG", "newcomer");
  EXPECT_EQ(platform_.RemoveOpen(directory, "2.MSG", file, &nameAtClose,
                                 &keptAs), ENOENT);
  EXPECT_EQ(keptAs, "");
  EXPECT_EQ(platform_.Close(file), 0);
  EXPECT_EQ(ReadFile(dir_ / "2.MSG"), "newcomer");
  EXPECT_EQ(ReadFile(dir_ / "moved"), "read");

  // The name is gone altogether.
  file = Open(directory, "moved", OpenMode::kReadMessage);
  ASSERT_EQ(std::rename((dir_ / "moved").c_str(), (dir_ / "elsewhere").c_str()), 0);
  EXPECT_EQ(platform_.RemoveOpen(directory, "moved", file, &nameAtClose,
                                 &keptAs), ENOENT);
  EXPECT_EQ(keptAs, "");
  EXPECT_EQ(platform_.Close(file), 0);
  EXPECT_EQ(ListNames(dir_.path()), (std::set<std::string>{"2.MSG", "elsewhere"}));
  platform_.CloseDirectory(directory);
}

// A directory handle's status is that of the directory opened, also once
// another directory has taken its path; a file's times agree with its
// status in seconds.
TEST_F(PlatformTest, StatusOfTheVeryDirectoryOpened) {
  MakeDir(dir_ / "area");
  WriteFile(dir_ / "area/1.MSG", "read");
  int directory = -1;
  ASSERT_EQ(platform_.OpenDirectory(dir_ / "area", &directory), 0);
  FileStatus opened, moved, newcomer, file;
  ASSERT_EQ(platform_.DirectoryStatus(directory, &opened), 0);
  EXPECT_TRUE(opened.directory);
  support::MoveOver(dir_ / "area", dir_ / "moved");
  MakeDir(dir_ / "area");
  ASSERT_EQ(platform_.StatEntry(kCurrentDirectory, dir_ / "moved", &moved), 0);
  ASSERT_EQ(platform_.StatEntry(kCurrentDirectory, dir_ / "area", &newcomer), 0);
  FileStatus now;
  ASSERT_EQ(platform_.DirectoryStatus(directory, &now), 0);
  EXPECT_EQ(now.inode, moved.inode);
  EXPECT_EQ(now.device, moved.device);
  EXPECT_NE(now.inode, newcomer.inode);
  platform_.CloseDirectory(directory);

  ASSERT_EQ(platform_.StatEntry(kCurrentDirectory, dir_ / "moved/1.MSG", &file), 0);
  EXPECT_EQ(file.modifiedNs / 1000000000, file.modified);
  EXPECT_GE(file.changedNs, file.modifiedNs - 1000000000);
}

// A read that may not wait for the disk gives the very bytes a plain read
// gives, or refuses and gives nothing; where the system cannot tell, it
// says so.
TEST_F(PlatformTest, ReadIfInMemoryGivesTheBytesOrWouldWait) {
  const std::string bytes(5000, 'm');
  WriteFile(dir_ / "1.MSG", bytes);
  int directory = OpenDir();
  int file = Open(directory, "1.MSG", OpenMode::kReadMessage);
  std::string got(bytes.size(), '\0');
  size_t n = 0;
  ASSERT_EQ(platform_.ReadAt(file, &got[0], got.size(), 0, &n), 0);
  for (int round = 0; round < 2; ++round) {
    const bool dropped = round == 1 && support::DropFromMemory(dir_ / "1.MSG");
    SCOPED_TRACE(dropped ? "dropped from memory" : "just read");
    std::string again(bytes.size(), '\0');
    n = 0;
    int error = platform_.ReadIfInMemory(file, &again[0], again.size(), 0, &n);
    if (error == ENOSYS) continue;
    if (error == EWOULDBLOCK) {
      EXPECT_TRUE(dropped);
      EXPECT_EQ(again, std::string(bytes.size(), '\0'));
      continue;
    }
    ASSERT_EQ(error, 0);
    EXPECT_EQ(again.substr(0, n), bytes.substr(0, n));
    EXPECT_GT(n, 0u);
  }
  EXPECT_EQ(platform_.Close(file), 0);
  platform_.CloseDirectory(directory);
}

#ifdef __linux__
// The processors counted are those the program may run on (taskset,
// cpusets), not all the machine has: on a thread bound to one of them the
// count is 1, bound to two it is 2.
TEST_F(PlatformTest, UsableProcessorsAreThoseThisThreadMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  std::vector<int> counts;
  std::thread([&] {
    cpu_set_t bound;
    CPU_ZERO(&bound);
    for (int cpu : cpus) {
      CPU_SET(cpu, &bound);
      if (sched_setaffinity(0, sizeof bound, &bound) != 0) return;
      counts.push_back(platform_.UsableProcessors());
    }
  }).join();
  std::vector<int> expected;
  for (size_t n = 1; n <= cpus.size(); ++n) expected.push_back(static_cast<int>(n));
  EXPECT_EQ(counts, expected);
}

// A thread's own table of open files holds no copy of a file another
// thread had open (which would keep that file open as long as the thread
// lives): what is there is the standard streams and what it opens itself.
TEST_F(PlatformTest, OwnFileTableHoldsNoCopyOfOthersFiles) {
  if (!support::EntryExists("/proc/thread-self/fd")) GTEST_SKIP();
  WriteFile(dir_ / "1.MSG", "held by the first thread");
  int directory = OpenDir();
  int file = Open(directory, "1.MSG", OpenMode::kReadMessage);
  int own = -1;
  bool copied = true;
  std::thread([&] {
    own = platform_.UseOwnFileTable();
    if (own != 0) return;
    copied = support::EntryExists("/proc/thread-self/fd/" + std::to_string(file));
  }).join();
  if (own == ENOSYS) GTEST_SKIP() << "one table for all threads here";
  EXPECT_EQ(own, 0);
  EXPECT_FALSE(copied);
  EXPECT_EQ(platform_.Close(file), 0);
  platform_.CloseDirectory(directory);
}
#endif

#ifndef _WIN32
// Whether this system lets a program make a submission ring (Linux, not
// refused by a sandbox or an emulator).
bool SystemHasSubmissionRing() {
#if defined(__linux__) && defined(__NR_io_uring_setup)
  unsigned char params[120] = {};  // the kernel's parameter block, zeroed
  const long ring = ::syscall(__NR_io_uring_setup, 1, params);
  if (ring < 0) return false;
  ::close(static_cast<int>(ring));
  return true;
#else
  return false;
#endif
}

// Files and directories forced in one call: wherever the system can, each
// gets its own result in its place, over more than one round of the ring,
// with the current directory (twice) and handles the system refuses among
// them.
TEST_F(PlatformTest, FilesAndDirectoriesForcedTogetherEachGiveTheirOwnResult) {
  // A file written to, and a descriptor no process can have open (past the
  // process's limit), which the system refuses.
  int file = -1;
  ASSERT_EQ(platform_.OpenFile(kCurrentDirectory, dir_.path() + "/GumBit.Log",
                               OpenMode::kCreate, &file),
            0);
  size_t written = 0;
  ASSERT_EQ(platform_.WriteAt(file, "entry\r\n", 0, &written), 0);
  const std::vector<int> files = {file, 1 << 24};
  std::vector<int> dirs;
  for (int i = 0; i < 300; ++i) {
    const std::string name = dir_.path() + "/d" + std::to_string(i);
    ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
    WriteFile(name + "/1.MSG", "x");
    int handle = -1;
    ASSERT_EQ(platform_.OpenDirectory(name + "/", &handle), 0);
    dirs.push_back(handle);
  }
  for (size_t i : {7, 150, 290}) platform_.CloseDirectory(dirs[i]);
  dirs[150] = 1 << 24;
  dirs[7] = dirs[290] = kCurrentDirectory;
  std::vector<int> results;
  const bool together = platform_.SyncTogether(files, dirs, &results);
  EXPECT_EQ(together, SystemHasSubmissionRing());
  if (together) {
    ASSERT_EQ(results.size(), files.size() + dirs.size());
    EXPECT_EQ(results[0], 0) << "the file";
    EXPECT_EQ(results[1], EBADF) << "the file no process has open";
    for (size_t i = 0; i < dirs.size(); ++i)
      EXPECT_EQ(results[2 + i], i == 150 ? EBADF : 0) << "directory " << i;
  }
  EXPECT_EQ(platform_.Close(file), 0);
  for (size_t i = 0; i < dirs.size(); ++i)
    if (i != 150 && dirs[i] != kCurrentDirectory)
      platform_.CloseDirectory(dirs[i]);
}

// A deletion moves the message's entry to a name of its own first and
// compares and unlinks only what it finds there, so that no file renamed
// onto the message's name between the comparison and the unlink can go.
// Other files are renamed onto the name at each moment of a deletion, with
// renames that replace nothing made by the system or (where the file
// system refuses them, in each of the ways it may) by a link and an unlink.
TEST(PosixRemovalTest, OnlyTheFileReadGoesWhateverTakesItsName) {
  struct Row {
    const char* label;
    bool otherBefore;      // "other" renamed onto 1.MSG before the deletion
    bool thirdAfterAside;  // "third" renamed onto 1.MSG once it is aside
    bool unlinkFails;      // the unlink aside fails (EIO)
    int result;
    bool kept;  // a file stays aside ("A"), and keptAs names it
    std::map<std::string, std::string> left;  // names and bytes afterwards
    // The steps with the system's renames that replace nothing, and with
    // the link and the unlink instead ("A" the name aside).
    std::vector<std::string> steps, fallbackSteps;
    bool thirdBeforeUnlink = false;  // "third" onto 1.MSG as an unlink begins
  };
  const Row rows[] = {
      {"nothing in the way: no name aside is left", false, false, false, 0,
       false, {{"other", "other"}, {"third", "third"}},
       {"rename-noreplace 1.MSG A", "unlink A"},
       {"rename-noreplace 1.MSG A", "rename 1.MSG A", "unlink A"}},
      {"another file took the name: it gets it back", true, false, false,
       ENOENT, false, {{"1.MSG", "other"}, {"third", "third"}},
       {"rename-noreplace 1.MSG A", "rename-noreplace A 1.MSG"},
       {"rename-noreplace 1.MSG A", "rename 1.MSG A",
        "rename-noreplace A 1.MSG", "link A 1.MSG", "unlink A"}},
      {"a file takes the name once the message is aside: it stays", false,
       true, false, 0, false, {{"1.MSG", "third"}, {"other", "other"}},
       {"rename-noreplace 1.MSG A", "unlink A"},
       {"rename-noreplace 1.MSG A", "rename 1.MSG A", "unlink A"}},
      // (Where the message was compared by its name and then unlinked by
      // it, the file renamed onto the name in between went.)
      {"a file takes the name as the unlink begins: it stays", false, false,
       false, 0, false, {{"1.MSG", "third"}, {"other", "other"}},
       {"rename-noreplace 1.MSG A", "unlink A"},
       {"rename-noreplace 1.MSG A", "rename 1.MSG A", "unlink A"}, true},
      {"the name taken again before the other file gets it back: it is kept "
       "aside",
       true, true, false, ENOENT, true, {{"1.MSG", "third"}, {"A", "other"}},
       {"rename-noreplace 1.MSG A", "rename-noreplace A 1.MSG"},
       {"rename-noreplace 1.MSG A", "rename 1.MSG A",
        "rename-noreplace A 1.MSG", "link A 1.MSG"}},
      {"the unlink fails: the message gets its name back", false, false, true,
       EIO, false, {{"1.MSG", "read"}, {"other", "other"}, {"third", "third"}},
       {"rename-noreplace 1.MSG A", "unlink A", "rename-noreplace A 1.MSG"},
       {"rename-noreplace 1.MSG A", "rename 1.MSG A", "unlink A",
        "rename-noreplace A 1.MSG", "link A 1.MSG", "unlink A"}},
      {"the unlink fails and the name is taken: the message is kept aside",
       false, true, true, EIO, true,
       {{"1.MSG", "third"}, {"A", "read"}, {"other", "other"}},
       {"rename-noreplace 1.MSG A", "unlink A", "rename-noreplace A 1.MSG"},
       {"rename-noreplace 1.MSG A", "rename 1.MSG A", "unlink A",
        "rename-noreplace A 1.MSG", "link A 1.MSG"}},
  };
  // 0: the system renames without replacing; else how it refuses to.
  const int refusals[] = {0, EINVAL, ENOSYS, EOPNOTSUPP};
  for (const Row& row : rows) {
    for (int refusal : refusals) {
      {
        SCOPED_TRACE(std::string(row.label) + ", refused: " +
                     std::to_string(refusal));
        TempDir dir;
        WriteFile(dir / "1.MSG", "read");
        WriteFile(dir / "other", "other");
        WriteFile(dir / "third", "third");
        TestPlatform platform;
        int directory = -1;
        ASSERT_EQ(platform.OpenDirectory(dir.path() + "/", &directory), 0);
        int file = -1;
        ASSERT_EQ(platform.OpenFile(directory, "1.MSG", OpenMode::kReadMessage,
                                    &file), 0);
        std::string aside;
        bool unlinkFailed = false;
        platform.beforeRemove = [&](const std::string&) {
          if (row.otherBefore) support::MoveOver(dir / "other", dir / "1.MSG");
          return 0;
        };
        platform.beforeRemovalStep = [&](const TestPlatform::RemovalStep& step) {
          if (step.step == "rename-noreplace" && refusal != 0) return refusal;
          if (step.step == "unlink" && row.thirdBeforeUnlink &&
              Exists(dir / "third"))
            support::MoveOver(dir / "third", dir / "1.MSG");
          if (step.step == "unlink" && row.unlinkFails && !unlinkFailed) {
            unlinkFailed = true;
            return EIO;
          }
          return 0;
        };
        platform.afterRemovalStep = [&](const TestPlatform::RemovalStep& step,
                                        int result) {
          if (step.from != "1.MSG" || result != 0) return;
          aside = step.to;
          if (row.thirdAfterAside)
            support::MoveOver(dir / "third", dir / "1.MSG");
        };
        std::string keptAs = "stale";
        bool nameAtClose = true;
        const int result = platform.RemoveOpen(directory, "1.MSG", file,
                                               &nameAtClose, &keptAs);
        EXPECT_EQ(result, row.result);
        EXPECT_FALSE(nameAtClose);
        // Never a name the search would take for a message's.
        EXPECT_EQ(aside.rfind(".gumbit-", 0), 0u) << aside;
        EXPECT_TRUE(aside.size() > 4 &&
                    aside.compare(aside.size() - 4, 4, ".del") == 0)
            << aside;
        EXPECT_EQ(keptAs, row.kept ? aside : "");
        std::map<std::string, std::string> left;
        for (const std::string& name : ListNames(dir.path()))
          left[name == aside ? "A" : name] = ReadFile(dir / name);
        EXPECT_EQ(left, row.left);
        std::vector<std::string> steps;
        for (std::string step : platform.removalSteps) {
          for (size_t at; !aside.empty() &&
                          (at = step.find(aside)) != std::string::npos;)
            step.replace(at, aside.size(), "A");
          steps.push_back(step);
        }
        EXPECT_EQ(steps, refusal == 0 ? row.steps : row.fallbackSteps);
        EXPECT_EQ(platform.Close(file), 0);
        platform.CloseDirectory(directory);
      }
    }
  }
}

// A name aside that is taken already (left by a run of the same process
// number stopped halfway through a deletion) is never replaced: the next
// one is taken.
TEST(PosixRemovalTest, ANameAsideTakenAlreadyIsPassedBy) {
  for (int refusal : {0, EINVAL}) {
    SCOPED_TRACE(refusal);
    TempDir dir;
    WriteFile(dir / "1.MSG", "first");
    WriteFile(dir / "2.MSG", "second");
    TestPlatform platform;
    platform.beforeRemovalStep = [&](const TestPlatform::RemovalStep& step) {
      return step.step == "rename-noreplace" ? refusal : 0;
    };
    std::vector<std::string> asides;
    platform.afterRemovalStep = [&](const TestPlatform::RemovalStep& step,
                                    int result) {
      if (step.step.rfind("rename", 0) == 0 && result == 0)
        asides.push_back(step.to);
    };
    int directory = -1;
    ASSERT_EQ(platform.OpenDirectory(dir.path() + "/", &directory), 0);
    auto remove = [&](const std::string& name) {
      int file = -1;
      EXPECT_EQ(platform.OpenFile(directory, name, OpenMode::kReadMessage,
                                  &file), 0);
      bool nameAtClose = false;
      std::string keptAs;
      EXPECT_EQ(platform.RemoveOpen(directory, name, file, &nameAtClose,
                                    &keptAs), 0);
      EXPECT_EQ(platform.Close(file), 0);
    };
    remove("1.MSG");
    ASSERT_EQ(asides.size(), 1u);
    // The names count up: the next two are taken.
    const std::string stem = asides[0].substr(0, asides[0].rfind('-') + 1);
    const int count = std::stoi(asides[0].substr(stem.size()));
    const std::string taken[] = {stem + std::to_string(count + 1) + ".del",
                                 stem + std::to_string(count + 2) + ".del"};
    for (const std::string& name : taken) WriteFile(dir / name, "left before");
    remove("2.MSG");
    ASSERT_EQ(asides.size(), 2u);
    EXPECT_EQ(asides[1], stem + std::to_string(count + 3) + ".del");
    EXPECT_EQ(ListNames(dir.path()),
              (std::set<std::string>{taken[0], taken[1]}));
    for (const std::string& name : taken)
      EXPECT_EQ(ReadFile(dir / name), "left before");
    platform.CloseDirectory(directory);
  }
}
#endif

TEST_F(PlatformTest, CurrentDirectoryLockOutlivesRenamesOfItsFiles) {
  WriteFile(dir_ / "Gumbit.Ctl", "Gumbits\r\n");
  const std::string here = support::CurrentDirectory();
  support::ChangeDirectory(dir_.path());
  int first = -1, second = -1;
  EXPECT_EQ(platform_.LockCurrentDirectory(&first), 0);
  EXPECT_EQ(platform_.LockCurrentDirectory(&second), EWOULDBLOCK);
  WriteFile(dir_ / "new", "Gumbits\r\nAreas\r\n");
  const bool moved = TryMoveOver(dir_ / "new", dir_ / "Gumbit.Ctl");
#ifndef _WIN32
  EXPECT_TRUE(moved);
#else
  (void)moved;
#endif
  EXPECT_EQ(platform_.LockCurrentDirectory(&second), EWOULDBLOCK);
  // Files are still created, written and deleted there meanwhile.
  int file = Open(kCurrentDirectory, "GumBit.Dat", OpenMode::kCreate);
  EXPECT_EQ(platform_.Close(file), 0);
  file = Open(kCurrentDirectory, "GumBit.Dat", OpenMode::kReadMessage);
  bool nameAtClose = false;
  std::string keptAs;
  EXPECT_EQ(platform_.RemoveOpen(kCurrentDirectory, "GumBit.Dat", file,
                                 &nameAtClose, &keptAs), 0);
  EXPECT_EQ(platform_.Close(file), 0);
  EXPECT_FALSE(Exists(dir_ / "GumBit.Dat"));
  EXPECT_EQ(platform_.Close(first), 0);
  EXPECT_EQ(platform_.LockCurrentDirectory(&second), 0);
  EXPECT_EQ(platform_.Close(second), 0);
  support::ChangeDirectory(here);
}

TEST_F(PlatformTest, ErrorTextNamesTheReason) {
  int file = -1;
  int error = platform_.OpenFile(kCurrentDirectory, dir_ / "none",
                                 OpenMode::kRead, &file);
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(platform_.ErrorText(error).empty());
  EXPECT_FALSE(platform_.ErrorText(EACCES).empty());
  EXPECT_EQ(platform_.ErrorText(error).find('\n'), std::string::npos);
}

#ifndef _WIN32
// Where the file system gives no type with a directory's entries
// (DT_UNKNOWN), a regular file is still a message and a symbolic link
// named like one never is: opened as a message it would stop the run with
// ELOOP.
TEST_F(PlatformTest, EntryWithoutATypeIsRegularOnlyWhenItIsAFile) {
  WriteFile(dir_ / "1.MSG", "bytes");
  MakeDir(dir_ / "sub");
  ASSERT_EQ(symlink("1.MSG", (dir_ / "2.MSG").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir_ / "3.MSG").c_str()), 0);
  ASSERT_EQ(symlink("none", (dir_ / "4.MSG").c_str()), 0);
  const int fd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  struct Case {
    const char* name;
    unsigned char type;
    bool regular;
  };
  const Case cases[] = {
      {"1.MSG", DT_UNKNOWN, true},  {"2.MSG", DT_UNKNOWN, false},
      {"3.MSG", DT_UNKNOWN, false}, {"4.MSG", DT_UNKNOWN, false},
      {"sub", DT_UNKNOWN, false},   {"5.MSG", DT_UNKNOWN, false},
      {"1.MSG", DT_REG, true},      {"2.MSG", DT_LNK, false},
      {"sub", DT_DIR, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRegularEntry(fd, c.name, c.type), c.regular)
        << c.name << " of type " << static_cast<int>(c.type);
  }
  close(fd);
}
#endif

}  // namespace
}  // namespace gumbit::testing
