// Helpers shared by the tests: temporary directories, files, FTS-0001
// messages, the program run in-process on a capturing platform, and the
// real binary run as a child process.
#ifndef GUMBIT_TESTS_TEST_UTIL_H_
#define GUMBIT_TESTS_TEST_UTIL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/native_platform.h"
#include "platform_support/platform_support.h"

namespace gumbit::testing {

/// A fresh directory, removed (with everything in it) at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
void MakeDir(const std::string& path);
/// Names in a directory, sorted, without "." and "..".
std::set<std::string> ListNames(const std::string& dir);
void MakeReadOnly(const std::string& path);

/// An FTS-0001 stored message: from (36), to (36), subject (72), date (20),
/// thirteen 16-bit fields, then the NUL-terminated body.
std::string MakeMessage(std::string_view from, std::string_view to,
                        std::string_view subject, std::string_view body);

/// A control file: heading, names, "Areas", areas; lines end CR LF.
std::string MakeControl(const std::vector<std::string>& names,
                        const std::vector<std::string>& areas);

/// The 62-byte state record.
std::string MakeRecord(std::string_view name, int16_t lastNumber);

/// The real platform with the console captured, the clock set, no terminal,
/// and hooks to fail or disturb chosen calls.
class TestPlatform : public NativePlatform {
 public:
  std::string console;        // every byte written to standard output
  std::vector<std::string> diagnostics;  // every line for standard error
  std::vector<size_t> diagnosticsAt;     // console bytes written before each
  std::vector<std::string> screen;  // "clear" and "cursor R C" in order
  ClockReading clock{2026, 12, 22, 10, 0, 0, 0};
  bool interactive = false;
  int keyWaits = 0;

  // Called before the named operation; a non-zero return fails it with
  // that errno.
  std::function<int(const std::string& name)> beforeOpenMessage;
  std::function<int(const std::string& name)> beforeRemove;
#ifndef _WIN32
  // The steps of a deletion on POSIX, as they are made: "rename-noreplace",
  // "rename", "link" or "unlink", with the names (from, and to where the
  // step has one). Before a step: a non-zero return fails it with that
  // errno, and it is not made. After it: given what it returned.
  struct RemovalStep {
    std::string step, from, to;
  };
  std::function<int(const RemovalStep& step)> beforeRemovalStep;
  std::function<void(const RemovalStep& step, int result)> afterRemovalStep;
  // Every step tried, in order ("unlink .gumbit-1-0.del", "link A B").
  std::vector<std::string> removalSteps;
#endif
  std::function<int(std::string_view bytes)> beforeWrite;
  std::function<int(const std::string& path)> beforeOpenDirectory;
  std::function<int()> beforeLock;  // the lock of the current directory
  // Before the lock of a file (where the directory cannot be locked).
  std::function<int(int file)> beforeFileLock;
  // As over NFS: an exclusive lock on what is open for reading only (a
  // directory always is) is refused with EBADF.
  bool locksNeedWriting = false;
  int lockedFile = -1;  // the file the last file lock was taken on
  std::function<int(int dir)> beforeListDirectory;
  // Before every read of a file's bytes (ReadAt and ReadIfInMemory).
  std::function<int(int file)> beforeRead;
  size_t maxRead = 0;  // when set, no read gives more bytes than this
  // Every read that may refuse to wait for the disk says it would have to
  // (as on a board not yet in memory).
  bool readsWaitForDisk = false;
  // Every such read finds the bytes in memory: it reads them without asking
  // the system (which may say "would wait" on a busy machine).
  bool readsFromMemory = false;
  // When set, the processors the run may use (1: the walk reads every
  // message itself, no thread is started).
  int processors = 0;
  // Called after bytes reached the console.
  std::function<void(std::string_view bytes)> afterWriteConsole;
  // Before bytes go to the console: a non-zero return loses them, and is
  // what writing them answers.
  std::function<int(std::string_view bytes)> beforeWriteConsole;
  // Before a file's bytes or a directory's entries are forced to the disk:
  // a non-zero return fails it with that errno.
  std::function<int(int file)> beforeSyncFile;
  std::function<int(const std::string& path)> beforeSyncDirectory;
  // False: the platform cannot force several files and directories at
  // once (as where the system has no submission ring), so the run forces
  // them one by one, on helpers where it has them.
  bool syncTogether = true;
  // When set, what the run writes, forces to the disk and deletes, in
  // order, one line each: "console BYTES", "write NAME BYTES" (a file other
  // than a message, by the name it was opened with), "sync NAME",
  // "sync-dir PATH" (as the directory was opened; "." for the current one)
  // and "remove PATH/NAME" (a message deleted through a file open in this
  // thread's table or another's).
  bool keepJournal = false;
  std::vector<std::string> journal;
  // Called on every status the platform gives (of an entry, a file or a
  // directory), on whichever thread asked; may change what it says.
  std::function<void(FileStatus* status)> adjustStatus;
  // Called before the status of a directory entry is taken.
  std::function<void(const std::string& name)> beforeStatEntry;
  // Called once a directory was listed.
  std::function<void()> afterListDirectory;
  // With namesGoAtLastClose: called on the closing thread before the name
  // of a file deleted through it goes.
  std::function<void()> beforeNameGoes;
  // False: no thread gets a table of open files of its own (as where the
  // system refuses it, or on Windows).
  bool ownFileTables = true;
  // When set, the limit of open files the run is told.
  int openFileLimit = 0;
  // True: a deletion through an open file takes the name away only when
  // that file is closed, as some systems and file systems do (Windows on
  // FAT drives and shares, where no thread has a table of its own: so
  // none has here either).
  bool namesGoAtLastClose = false;

  /// How many message files of that inode number some thread of the
  /// process holds open now (opened as messages through this platform).
  size_t OpenMessagesOf(uint64_t inode);

  int WriteConsole(std::string_view bytes) override;
  int DuplicateDirectory(int dir, int* copy) override;
  int SyncDirectory(int dir) override;
  bool SyncTogether(const std::vector<int>& files,
                    const std::vector<int>& dirs,
                    std::vector<int>* results) override;
  int SyncFile(int file) override;
  void WriteDiagnostic(std::string_view line) override {
    diagnostics.emplace_back(line);
    diagnosticsAt.push_back(console.size());
  }
  void ClearScreen() override { screen.push_back("clear"); }
  void PlaceCursor(int row, int column) override;
  bool ConsoleIsInteractive() override { return interactive; }
  void WaitForKey() override { ++keyWaits; }
  ClockReading Now() override { return clock; }
  int OpenFile(int dir, const std::string& name, OpenMode mode,
               int* file) override;
  int RemoveOpen(int dir, const std::string& name, int file,
                 bool* nameAtClose, std::string* keptAs) override;
  int RemoveHeldElsewhere(int dir, const std::string& name, uint64_t device,
                          uint64_t inode, std::string* keptAs) override;
  int Close(int file) override;
  int StatEntry(int dir, const std::string& name, FileStatus* status) override;
  int StatTarget(int dir, const std::string& name, FileStatus* status) override;
  int Status(int file, FileStatus* status) override;
  int DirectoryStatus(int dir, FileStatus* status) override;
  int UseOwnFileTable() override;
  int OpenFileLimit() override;
  int UsableProcessors() override;
  int LockCurrentDirectory(int* file) override;
  int LockFile(int file) override;
  int OpenDirectory(const std::string& path, int* dir) override;
  int ListDirectory(int dir, std::vector<DirEntry>* entries) override;
  int ReadAt(int file, char* buffer, size_t size, uint64_t offset,
             size_t* got) override;
  int ReadIfInMemory(int file, char* buffer, size_t size, uint64_t offset,
                     size_t* got) override;
  int WriteAt(int file, std::string_view bytes, uint64_t offset,
              size_t* written) override;

 protected:
#ifndef _WIN32
  int RenameNoReplace(int dir, const std::string& from,
                      const std::string& to) override;
  int RenameEntry(int dir, const std::string& from,
                  const std::string& to) override;
  int LinkEntry(int dir, const std::string& from,
                const std::string& to) override;
  int UnlinkEntry(int dir, const std::string& name) override;
#endif

 private:
  int Adjusted(int error, FileStatus* status);
#ifndef _WIN32
  // Makes one step of a deletion between the hooks.
  int Step(const RemovalStep& step, const std::function<int()>& make);
#endif

  std::mutex mutex_;  // guards the two maps below
  std::map<int, std::string> directories_;  // path of each open directory
  // Files deleted through an open file whose name goes at their close.
  std::map<int, std::pair<std::string, FileStatus>> deleteAtClose_;
  // Messages open, by table of open files (a thread's own, or the walk's)
  // and file, with their inode numbers; how many are open of each.
  std::map<std::pair<std::thread::id, int>, uint64_t> openMessages_;
  std::map<uint64_t, size_t> openInodes_;
  // Files other than messages open with the right to write.
  std::set<int> writableFiles_;
  std::map<std::pair<std::thread::id, int>, std::string> fileNames_;  // by table and file, for the journal

  void Note(std::string line);
  std::string DirectoryPathOf(int dir);
};

/// Runs the program in-process with `dir` as the current directory.
int RunIn(const std::string& dir, std::string_view tail,
          TestPlatform& platform);

/// A board of its own (the current directory of a run, in a fresh
/// temporary directory), run in-process on a capturing platform.
struct Board {
  int Run(std::string_view tail = "") { return RunIn(dir.path(), tail, platform); }
  /// Makes the area directory `name` on the board; gives its path.
  std::string Area(const std::string& name) {
    MakeDir(dir / name);
    return dir / name;
  }
  TempDir dir;
  TestPlatform platform;
};

/// A board of its own for each test; a table whose rows each want one makes
/// a Board per row.
class BoardTest : public ::testing::Test {
 protected:
  int Run(std::string_view tail = "") { return board_.Run(tail); }
  std::string Area(const std::string& name) { return board_.Area(name); }
  Board board_;
  TempDir& dir_ = board_.dir;
  TestPlatform& platform_ = board_.platform;
};

/// A clock reading of 22 December 2026 at the given time.
inline ClockReading ClockAt(int hour, int minute, int second, int hundredths) {
  return ClockReading{2026, 12, 22, hour, minute, second, hundredths};
}

/// Moves `from` over `to` as an editor saves a file; false where the system
/// refused it (Windows may refuse moving a file into a directory a run
/// holds, and then the old file stays, which changes nothing for the run).
inline bool TryMoveOver(const std::string& from, const std::string& to) {
  try {
    support::MoveOver(from, to);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

/// A diagnostic line written as POSIX shows it ("gumbit: a/1.MSG: ..."), as
/// this system shows it: on Windows an area path keeps the "\\" that the
/// control file wrote, so every "/" of the line (only for lines of areas
/// written without "/") becomes "\\".
inline std::string AsShownHere(std::string line) {
#ifdef _WIN32
  for (char& c : line)
    if (c == '/') c = '\\';
#endif
  return line;
}

/// The console bytes with LF CR shown as "\n" and the first report's date
/// and time stamp as "<stamp>".
std::string Readable(std::string_view console);

/// Runs the built binary with `dir` as its current directory, standard
/// input from /dev/null; standard output and standard error are kept apart.
ChildResult RunBinary(const std::string& dir,
                      const std::vector<std::string>& args);

}  // namespace gumbit::testing

#endif  // GUMBIT_TESTS_TEST_UTIL_H_
