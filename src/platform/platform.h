// The platform layer: the narrow set of system services the program uses.
//
// Everything that touches the operating system goes through Platform, so the
// rest of the program can be tested against real temporary directories with
// captured console output, and failures can be injected by overriding one
// call. Calls report failure by returning a system error number (errno);
// 0 means success. Turning those numbers into stops is done above this layer
// (file_ops.h).
#ifndef GUMBIT_PLATFORM_PLATFORM_H_
#define GUMBIT_PLATFORM_PLATFORM_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock_reading.h"

namespace gumbit {

/// One entry of a directory listing, as the listing gives it.
struct DirEntry {
  std::string name;  // raw bytes of the name, never re-read as a path
  bool regular;      // a regular file itself, not a link, directory or device
};

/// What the program needs to know about a file.
struct FileStatus {
  uint64_t size = 0;
  bool regular = false;
  bool directory = false;
  bool readOnly = false;  // no write bit at all in its mode
  int64_t modified = 0;   // seconds since the epoch
  // The last change of its bytes and the last change of its status (bytes,
  // mode, links, name), in nanoseconds since the epoch, as exact as the
  // file system keeps them.
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  uint64_t device = 0;
  uint64_t inode = 0;     // the file's number on its device (file ID)
};

/// A directory handle standing for the current directory.
constexpr int kCurrentDirectory = -100;

enum class OpenMode {
  kRead,         // read only; follows links (files of the current directory)
  kReadMessage,  // read only; never follows a link, never blocks
  kReadWrite,    // read and write, no creation
  kWriteOnly,    // write only, no creation
  kCreate,       // read and write, created empty when missing (never truncated)
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Console. WriteConsole sends bytes to standard output unchanged: 0, or
  /// the error that kept some of them from it (they are lost).
  virtual int WriteConsole(std::string_view bytes) = 0;
  /// Clears the display (the terminal, also when standard output is redirected).
  virtual void ClearScreen() = 0;
  /// Moves the display cursor; row and column count from 1.
  virtual void PlaceCursor(int row, int column) = 0;
  /// True when standard input and standard output are both terminals.
  virtual bool ConsoleIsInteractive() = 0;
  /// Pauses briefly, discards type-ahead, reads one key without echo.
  virtual void WaitForKey() = 0;

  // Diagnostics for a person, on standard error.
  /// Writes one line; the caller gives it without its line break, the
  /// platform adds "\n".
  virtual void WriteDiagnostic(std::string_view line) = 0;
  /// The system's reason in words for an error number.
  virtual std::string ErrorText(int error) = 0;
  /// The path of the current directory as a person would look for it; "."
  /// where the platform cannot tell.
  virtual std::string CurrentDirectoryPath() { return "."; }
  /// The command a person types at the system's prompt to rename a file
  /// ("mv" or "ren"); empty where the platform cannot tell.
  virtual std::string RenameCommand() { return ""; }

  // Clock.
  virtual ClockReading Now() = 0;

  // Directories. A directory handle is what OpenDirectory gave, or
  // kCurrentDirectory.
  virtual int OpenDirectory(const std::string& path, int* dir) = 0;
  virtual int ListDirectory(int dir, std::vector<DirEntry>* entries) = 0;
  virtual void CloseDirectory(int dir) = 0;
  /// A second handle of the very directory `dir` stands for, closed with
  /// CloseDirectory on its own (kCurrentDirectory gives kCurrentDirectory).
  virtual int DuplicateDirectory(int dir, int* copy) = 0;
  /// Forces the entries of the directory (names added, removed, renamed)
  /// to the disk. 0 also where the system has no such step or the file
  /// system does not take it (their entries then reach the disk as the
  /// file system sees fit).
  virtual int SyncDirectory(int dir) = 0;
  /// Forces the files as SyncFile does and the directories as
  /// SyncDirectory does, all at once (the disk takes them together), each
  /// one's result in its place in *results: the files' first, then the
  /// directories'. False, with nothing forced, where the platform cannot:
  /// the caller then forces them one by one.
  virtual bool SyncTogether(const std::vector<int>& files,
                            const std::vector<int>& dirs,
                            std::vector<int>* results) {
    (void)files;
    (void)dirs;
    (void)results;
    return false;
  }
  /// Status of the very directory a handle stands for (what OpenDirectory
  /// opened, not what its path leads to now where the two can differ).
  virtual int DirectoryStatus(int dir, FileStatus* status) = 0;
  /// Status of a directory entry itself (links are not followed).
  virtual int StatEntry(int dir, const std::string& name, FileStatus* status) = 0;
  /// Status of what a name of the directory leads to (links are followed).
  virtual int StatTarget(int dir, const std::string& name, FileStatus* status) = 0;

  // Files, opened by name relative to a directory handle.
  virtual int OpenFile(int dir, const std::string& name, OpenMode mode,
                       int* file) = 0;
  virtual int Status(int file, FileStatus* status) = 0;
  /// Reads up to `size` bytes at `offset`; *got is 0 at the end of the file.
  virtual int ReadAt(int file, char* buffer, size_t size, uint64_t offset,
                     size_t* got) = 0;
  /// Reads as ReadAt, but only what the system holds in memory already:
  /// EWOULDBLOCK when the read would have to wait for the disk (then
  /// nothing is read), ENOSYS where the system cannot tell.
  virtual int ReadIfInMemory(int file, char* buffer, size_t size,
                             uint64_t offset, size_t* got) = 0;
  /// Writes at `offset`; *written may be short when the disk is full.
  virtual int WriteAt(int file, std::string_view bytes, uint64_t offset,
                      size_t* written) = 0;
  virtual int Close(int file) = 0;
  /// Forces the file's bytes written so far, and its size, to the disk.
  virtual int SyncFile(int file) = 0;
  /// Cuts the file, open for writing, to `size` bytes.
  virtual int SetFileSize(int file, uint64_t size) = 0;
  /// Opens the current directory as a run lock, without waiting: *file is a
  /// handle that keeps it until Close, and no second opener can take it
  /// meanwhile, however the files in the directory are replaced. 0;
  /// EWOULDBLOCK when another holder has it; ENOLCK or EOPNOTSUPP (and no
  /// handle) when the file system cannot lock. A platform without locks
  /// keeps the default.
  virtual int LockCurrentDirectory(int* file) {
    (void)file;
    return ENOLCK;
  }
  /// Takes an exclusive lock on an open file without waiting, held until
  /// the file is closed: the run lock where the directory cannot be locked.
  /// 0; EWOULDBLOCK when another holder has it; ENOLCK, EOPNOTSUPP, EBADF
  /// or EINVAL when the file system cannot lock it. A platform whose run
  /// lock is the directory's alone keeps the default.
  virtual int LockFile(int file) {
    (void)file;
    return ENOLCK;
  }
  /// Deletes the entry `name` of `dir` only while it is still the very file
  /// open as `file` (the same device and inode); ENOENT when the entry is
  /// gone or is another file now. The file stays open. Where the system can
  /// take the name away only at the file's last close, *nameAtClose is set
  /// (else cleared): the name is then listed until `file` is closed.
  ///
  /// Where the system takes the entry away from `name` first, to compare it
  /// where nothing else can take its place (under a name of `dir` that
  /// starts with "." and ends in ".del"), another file found there is given
  /// `name` back, never replacing a file. *keptAs is cleared, and set to
  /// that name only when a file had to stay under it: with ENOENT, another
  /// file that could not be given `name` back (something took it meanwhile);
  /// with any other error, the file itself, not deleted.
  virtual int RemoveOpen(int dir, const std::string& name, int file,
                         bool* nameAtClose, std::string* keptAs) = 0;
  /// As RemoveOpen, for a file another thread of this process holds open
  /// in a table of open files of its own (UseOwnFileTable), given by its
  /// device and inode: the holder keeps it open until this returns, so
  /// that no other file can be given them meanwhile. The name goes at
  /// once. ENOSYS where threads have no tables of their own.
  virtual int RemoveHeldElsewhere(int dir, const std::string& name,
                                  uint64_t device, uint64_t inode,
                                  std::string* keptAs) {
    (void)dir, (void)name, (void)device, (void)inode;
    keptAs->clear();
    return ENOSYS;
  }

  // Threads and limits.
  /// How many processors this process may run on (at least 1).
  virtual int UsableProcessors() = 0;
  /// How many files one table of open files may hold at once (the soft
  /// limit; a large number where there is none).
  virtual int OpenFileLimit() = 0;
  /// Makes room for `files` open files in the process's table now, before
  /// other threads share it; where the system grows a shared table only
  /// after every processor has passed a quiet point (tens of milliseconds
  /// each time), growing it later would cost a run that much. Nothing
  /// where there is no such table.
  virtual void ReserveFiles(int files) { (void)files; }
  /// Gives the calling thread a table of open files of its own, so that
  /// opening and closing on several threads do not contend: the standard
  /// streams and whatever it opens afterwards, and (where the system cannot
  /// leave them out) copies of the files the process had open. Threads it
  /// starts afterwards share that table. 0, or the error when the system
  /// keeps one table for all.
  virtual int UseOwnFileTable() = 0;
};

/// The real platform of the system the program was built for (each
/// implementation defines it; the build picks one).
Platform& SystemPlatform();

}  // namespace gumbit

#endif  // GUMBIT_PLATFORM_PLATFORM_H_
