// The system's platform itself, on whichever system the tests run: the
// deletion that holds only for the very file read, the status of the very
// directory opened, the processors it may run on, the locks and the error
// texts.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#include <unistd.h>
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
  EXPECT_EQ(platform_.RemoveOpen(directory, "1.MSG", file, &nameAtClose), 0);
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
  EXPECT_EQ(platform_.RemoveOpen(directory, "2.MSG", file, &nameAtClose), ENOENT);
  EXPECT_EQ(platform_.Close(file), 0);
  EXPECT_EQ(ReadFile(dir_ / "2.MSG"), "newcomer");
  EXPECT_EQ(ReadFile(dir_ / "moved"), "read");

  // The name is gone altogether.
  file = Open(directory, "moved", OpenMode::kReadMessage);
  ASSERT_EQ(std::rename((dir_ / "moved").c_str(), (dir_ / "elsewhere").c_str()), 0);
  EXPECT_EQ(platform_.RemoveOpen(directory, "moved", file, &nameAtClose), ENOENT);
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
  EXPECT_EQ(platform_.RemoveOpen(kCurrentDirectory, "GumBit.Dat", file,
                                 &nameAtClose), 0);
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

}  // namespace
}  // namespace gumbit::testing
