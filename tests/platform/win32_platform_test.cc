// The Win32 platform: its error codes as stops, the sharing rules of other
// programs, the read-only attribute, and names outside ASCII.
#include "platform/win32_platform.h"

#include <gtest/gtest.h>
#include <windows.h>
#undef WriteConsole

#include <cerrno>
#include <set>
#include <string>

#include "dos/dir_search.h"
#include "dos/stop.h"
#include "platform/wide_names.h"
#include "run/run.h"
#include "test_util.h"

namespace gumbit::testing {
namespace {

// Win32 calls ending in W take `wchar_t`, which is 16 bits on Windows, so the UTF-16 units can be
// copied one by one. A character outside the basic plane stays a surrogate pair: two units in, two
// units out.
std::wstring Wide(const std::string& bytes) {
  std::u16string wide = WideFromBytes(bytes);
  return std::wstring(wide.begin(), wide.end());
}

TEST(Win32PlatformTest, SystemErrorsStopAsOnTheOldSystem) {
  using Op = FileOperation;
  // The expected stop depends on the operation as well as the code, so one code may need several
  // rows. ERROR_TOO_MANY_OPEN_FILES, for instance, is kFileNotFound when opening for reading but
  // kPathFileAccessError when opening for records.
  struct Row {
    unsigned long code;
    Op operation;
    StopCode stop;
  } rows[] = {
      {ERROR_FILE_NOT_FOUND, Op::kOpenForReading, StopCode::kFileNotFound},
      // A missing folder on the way reads as on Linux: no such file.
      {ERROR_PATH_NOT_FOUND, Op::kOpenForReading, StopCode::kFileNotFound},
      {ERROR_INVALID_DRIVE, Op::kOpenForReading, StopCode::kPathNotFound},
      {ERROR_PATH_NOT_FOUND, Op::kOpenForRecords,
       StopCodeFor(Op::kOpenForRecords, ENOENT)},
      {ERROR_ACCESS_DENIED, Op::kOpenForReading, StopCode::kPathFileAccessError},
      {ERROR_ACCESS_DENIED, Op::kDelete, StopCode::kPathFileAccessError},
      {ERROR_SHARING_VIOLATION, Op::kOpenForReading, StopCode::kPermissionDenied},
      {ERROR_SHARING_VIOLATION, Op::kOpenForRecords, StopCode::kPermissionDenied},
      {ERROR_SHARING_VIOLATION, Op::kDelete, StopCode::kPermissionDenied},
      {ERROR_LOCK_VIOLATION, Op::kReadWriteClose, StopCode::kPermissionDenied},
      {ERROR_LOCK_VIOLATION, Op::kOpenForAppending, StopCode::kPermissionDenied},
      {ERROR_WRITE_PROTECT, Op::kReadWriteClose, StopCode::kPermissionDenied},
      {ERROR_DISK_FULL, Op::kReadWriteClose, StopCode::kDiskFull},
      {ERROR_HANDLE_DISK_FULL, Op::kReadWriteClose, StopCode::kDiskFull},
      {1295 /* quota */, Op::kReadWriteClose, StopCode::kDiskFull},
      {ERROR_NOT_READY, Op::kSearch, StopCode::kDiskNotReady},
      {ERROR_NOT_DOS_DISK, Op::kSearch, StopCode::kDiskMediaError},
      {ERROR_BAD_UNIT, Op::kSearch, StopCode::kDeviceUnavailable},
      {ERROR_CRC, Op::kReadWriteClose, StopCode::kDeviceIoError},
      {ERROR_SECTOR_NOT_FOUND, Op::kSearch, StopCode::kDeviceIoError},
      {ERROR_GEN_FAILURE, Op::kReadWriteClose, StopCode::kDeviceIoError},
      {ERROR_TOO_MANY_OPEN_FILES, Op::kOpenForReading, StopCode::kFileNotFound},
      {ERROR_TOO_MANY_OPEN_FILES, Op::kOpenForRecords, StopCode::kPathFileAccessError},
      {ERROR_INVALID_HANDLE, Op::kReadWriteClose, StopCode::kPathFileAccessError},
      {ERROR_NOT_ENOUGH_MEMORY, Op::kReadWriteClose, StopCode::kOutOfStringSpace},
      {12345, Op::kOpenForReading, StopCode::kFileNotFound},  // no kind of its own
      {12345, Op::kOpenForAppending, StopCode::kPathFileAccessError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    // The mapping runs in two steps: the system code is first reduced to an errno value, then
    // StopCodeFor picks the stop from the operation and that value. ERROR_SHARING_VIOLATION
    // becomes EBUSY, for example, and then kPermissionDenied. A change to either step can
    // therefore break a row.
    EXPECT_EQ(StopCodeFor(row.operation, ErrnoForSystemError(row.code)), row.stop);
  }
  // What the directory search takes for a missing directory (no stop).
  for (unsigned long code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
                             ERROR_INVALID_NAME, ERROR_BAD_NETPATH,
                             ERROR_DIRECTORY}) {
    int error = ErrnoForSystemError(code);
    // Either value will do here, and the code is printed because this loop has no trace of its
    // own. The exact value is pinned below for two of these codes.
    EXPECT_TRUE(error == ENOENT || error == ENOTDIR) << code;
  }
  EXPECT_EQ(ErrnoForSystemError(ERROR_PATH_NOT_FOUND), ENOENT);
  EXPECT_EQ(ErrnoForSystemError(ERROR_DIRECTORY), ENOTDIR);
  // A lock and a sharing violation both end as kPermissionDenied in the table above, yet they must
  // stay apart as errno values. The table alone would not notice if they were merged.
  EXPECT_EQ(ErrnoForSystemError(ERROR_LOCK_VIOLATION), EAGAIN);
  EXPECT_EQ(ErrnoForSystemError(ERROR_SHARING_VIOLATION), EBUSY);
}

TEST(Win32PlatformTest, AControlFileHeldWithoutSharingStopsTheRun) {
  TempDir dir;
  WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob"}, {"a"}));
  // A share mode of 0 makes other opens of the file fail with a sharing violation for as long as
  // this handle lives, even from the same process. The handle must therefore stay open until RunIn
  // has returned.
  HANDLE held = ::CreateFileW(Wide(dir / "Gumbit.Ctl").c_str(), GENERIC_READ,
                              0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  TestPlatform platform;
  EXPECT_EQ(RunIn(dir.path(), "CLEAR", platform), kExitStopped);
  ::CloseHandle(held);
  // The text ends just before the address itself, so the check does not depend on its value. The
  // leading line break is part of what is expected.
  const std::string stop = "\r\nPermission denied in module GUMBIT   at address ";
  EXPECT_NE(platform.console.find(stop), std::string::npos)
      << Readable(platform.console);
}

TEST(Win32PlatformTest, ReadOnlyAttributeIsTheSystemsOwn) {
  TempDir dir;
  WriteFile(dir / "1.MSG", "x");
  ASSERT_TRUE(::SetFileAttributesW(Wide(dir / "1.MSG").c_str(),
                                   FILE_ATTRIBUTE_READONLY));
  Platform& platform = SystemPlatform();
  int directory = -1;
  // The path is given here with a closing backslash, while the test of names outside ASCII passes
  // the bare path. Both forms must open.
  ASSERT_EQ(platform.OpenDirectory(dir.path() + "\\", &directory), 0);
  FileStatus status;
  ASSERT_EQ(platform.StatEntry(directory, "1.MSG", &status), 0);
  EXPECT_TRUE(status.readOnly);
  EXPECT_TRUE(status.regular);
  int file = -1;
  // The read-only attribute does not prevent reading, so this open must succeed. It is an ASSERT
  // because the removal below needs a valid open file.
  ASSERT_EQ(platform.OpenFile(directory, "1.MSG", OpenMode::kReadMessage, &file), 0);
  bool nameAtClose = false;
  std::string keptAs;
  // The removal is given the open file along with its directory and name. When it is refused with
  // EACCES, the file is still open and still belongs to the caller, which is why the Close below
  // must return 0.
  EXPECT_EQ(platform.RemoveOpen(directory, "1.MSG", file, &nameAtClose,
                                &keptAs), EACCES);
  EXPECT_EQ(platform.Close(file), 0);
  // Windows can put off a deletion until the last handle is closed. Looking only after Close means
  // that a deletion left pending would show up too.
  EXPECT_TRUE(Exists(dir / "1.MSG"));
  platform.CloseDirectory(directory);
}

TEST(Win32PlatformTest, NamesOutsideAsciiAreListedAndOpenedAgain) {
  TempDir dir;
  // The names cover three widths in UTF-8: U+00E9 takes two bytes, U+20AC and U+4E2D take three
  // each, and U+1F4E8 takes four bytes, or a surrogate pair in UTF-16.
  const std::u16string names[] = {u"\u00e9t\u00e9.MSG", u"\u20ac\u4e2d.msg",
                                  u"\U0001F4E8.MSG"};
  for (const std::u16string& name : names) {
    std::wstring path = Wide(dir.path()) + L"\\" + std::wstring(name.begin(), name.end());
    // The files are made by direct system calls from UTF-16 names, so the platform's own opening
    // code has no part in how they are named. CREATE_NEW fails if the name already exists.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
  }
  Platform& platform = SystemPlatform();
  int directory = -1;
  ASSERT_EQ(platform.OpenDirectory(dir.path(), &directory), 0);
  std::vector<DirEntry> entries;
  ASSERT_EQ(platform.ListDirectory(directory, &entries), 0);
  std::set<std::string> listed;
  for (const DirEntry& entry : entries) {
    EXPECT_TRUE(entry.regular) << entry.name;
    listed.insert(entry.name);
    int file = -1;
    // The name goes back exactly as ListDirectory gave it, so a name that lost anything on its way
    // to bytes would fail to open here.
    EXPECT_EQ(platform.OpenFile(directory, entry.name, OpenMode::kReadMessage, &file), 0);
    if (file >= 0) platform.Close(file);
  }
  std::set<std::string> expected;
  for (const std::u16string& name : names) expected.insert(BytesFromWide(name));
  // Comparing whole sets catches a missing or garbled name as well as an extra one, and leaves the
  // order of listing open.
  EXPECT_EQ(listed, expected);
  platform.CloseDirectory(directory);
}

TEST(Win32PlatformTest, HiddenAndSystemFilesAreNoMessages) {
  TempDir dir;
  for (const char* name : {"1.MSG", "2.MSG", "3.MSG", "4.MSG"})
    WriteFile(dir / name, "x");
  ASSERT_TRUE(::SetFileAttributesW(Wide(dir / "2.MSG").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::SetFileAttributesW(Wide(dir / "3.MSG").c_str(), FILE_ATTRIBUTE_SYSTEM));
  // Read-only and archive together must not hide a file, so 4.MSG is expected in the result next
  // to the plain 1.MSG. Only the hidden and system attributes keep a file out.
  ASSERT_TRUE(::SetFileAttributesW(Wide(dir / "4.MSG").c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  DirectorySearch search(SystemPlatform());
  std::set<std::string> found;
  // Any result other than kFoundEntry ends the loop, a failure included. An early failure would
  // then show as names missing from the set compared below.
  for (int r = search.FindFirst(dir.path() + "\\*.MSG"); r == kFoundEntry;
       r = search.FindNext())
    found.insert(search.FoundName());
  EXPECT_EQ(found, (std::set<std::string>{"1.MSG", "4.MSG"}));
}

TEST(Win32PlatformTest, BothSeparatorsAndAnyLetterCase) {
  TempDir dir;
  MakeDir(dir / "Mail");
  MakeDir(dir / "Mail/Net");
  WriteFile(dir / "Mail/Net/1.MSG", MakeMessage("Bob", "", "", ""));
  WriteFile(dir / "Mail/Net/2.MSG", MakeMessage("Joe", "", "", ""));
  // Both lines name the one folder Mail\Net, in different letter case and with different
  // separators. They are not merged: its two messages are searched once for each line, which gives
  // the 4 messages in 2 directories expected below.
  WriteFile(dir / "GUMBIT.CTL", MakeControl({"Bob"}, {"mail\\NET", "MAIL/net/"}));
  WriteFile(dir / "gumbit.dat", MakeRecord("x", 5));
  TestPlatform platform;
  EXPECT_EQ(RunIn(dir.path(), "NOKILL", platform), kExitDone);
  EXPECT_NE(Readable(platform.console).find("Searched 4 Messages in 2 Directories"),
            std::string::npos)
      << Readable(platform.console);
  // The state file found in its own letter case is the one rewritten.
  EXPECT_EQ(ListNames(dir.path()),
            (std::set<std::string>{"GUMBIT.CTL", "Mail", "gumbit.dat"}));
  // Each record keeps the spelling of its control line and ends in a separator: "mail\NET" gains a
  // backslash, while "MAIL/net/" keeps its own slash. The old record "x" is gone, and an empty
  // record with 0 comes last.
  EXPECT_EQ(ReadFile(dir / "gumbit.dat"),
            MakeRecord("mail\\NET\\", 1) + MakeRecord("MAIL/net/", 1) +
                MakeRecord("", 0));
}

TEST(Win32PlatformTest, APathThroughAFileIsNotADirectory) {
  // Whatever the system's own code for it (a path or a name not found, a
  // name that is no directory's), a file on the way, or at the end, makes
  // "Not a directory", as on POSIX; only what is not there is missing.
  TempDir dir;
  WriteFile(dir / "f.txt", "a file");
  MakeDir(dir / "Sub");
  WriteFile(dir / "Sub/g.txt", "a file");
  const std::string base = dir.path() + "\\";
  // What decides is the first part of the path that fails. In "f.txt\Sub\" that is a file,
  // although a folder Sub does exist beside it, so the answer is ENOTDIR. In "gone\f.txt\" it is a
  // missing folder, so the answer is ENOENT even though the base folder holds an f.txt.
  struct Row {
    std::string path;
    int error;
  } rows[] = {
      {base + "f.txt", ENOTDIR},
      {base + "f.txt\\", ENOTDIR},
      {base + "f.txt\\Sub\\", ENOTDIR},
      {base + "f.txt/Sub/x/", ENOTDIR},
      {base + "Sub\\g.txt\\", ENOTDIR},
      {base + "Sub\\..\\f.txt\\Deeper", ENOTDIR},
      {base + "gone\\", ENOENT},
      {base + "gone\\f.txt\\", ENOENT},
      {base + "Sub\\gone\\deeper\\", ENOENT},
  };
  Platform& platform = SystemPlatform();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    int directory = -1;
    // Every row expects a failure, so there is no directory to close in this loop.
    EXPECT_EQ(platform.OpenDirectory(row.path, &directory), row.error);
  }
  // Relative to the current directory, as area lines mostly are.
  const std::string here = support::CurrentDirectory();
  // The current directory belongs to the whole process, so it must be put back before other tests
  // run. The checks in between are EXPECTs for that reason: a failed ASSERT would return at once
  // and skip the way back.
  support::ChangeDirectory(dir.path());
  int directory = -1;
  EXPECT_EQ(platform.OpenDirectory("f.txt\\Sub\\", &directory), ENOTDIR);
  EXPECT_EQ(platform.OpenDirectory("Sub\\gone\\", &directory), ENOENT);
  EXPECT_EQ(platform.OpenDirectory("Sub\\", &directory), 0);
  platform.CloseDirectory(directory);
  // This has to happen before `dir` goes out of scope, since Windows will not remove a folder
  // while it is a process's current directory.
  support::ChangeDirectory(here);
}

}  // namespace
}  // namespace gumbit::testing
