// File operations that either succeed or stop the run.
//
// Each wrapper turns the platform's error numbers into the stop the run
// needs, so the modules above read straight through. The open rules follow
// the old disk system's:
//   - a file whose mode has no write bit at all is read-only, also for root:
//     it opens for reading only, and cannot be written or deleted;
//   - a file opened "for records" is tried for reading and writing, then for
//     writing only, then for reading only, and created empty when missing;
//   - a file opened "for appending" must open for reading and writing.
// Names of the current directory are matched without regard to letter case;
// when several match, the one that sorts first by bytes is used, and a
// missing file is created with exactly the spelling asked for.
#ifndef GUMBIT_DOS_FILE_OPS_H_
#define GUMBIT_DOS_FILE_OPS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/stop.h"
#include "platform/platform.h"

namespace gumbit {

/// The reason a stop gives for a file marked read-only.
inline constexpr std::string_view kReadOnlyReason =
    "the file is read-only (no write permission in its mode)";
/// Why a file that must be a plain file is refused.
inline constexpr std::string_view kNotRegularReason =
    "not a regular file (a directory, device, pipe or socket)";

/// An open file that is closed, without a stop, when it goes out of scope.
/// A stop on it names `path`, the file as the system was given it.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(Platform* platform, int fd, bool writable, std::string path)
      : platform_(platform), fd_(fd), writable_(writable),
        path_(std::move(path)) {}
  FileHandle(FileHandle&& other) noexcept { *this = std::move(other); }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  bool IsOpen() const { return fd_ >= 0; }
  bool writable() const { return writable_; }
  const std::string& path() const { return path_; }

  /// Size of the open file now.
  uint64_t SizeOrStop(StopSite site);
  /// Reads up to `size` bytes at `offset`; returns the count, 0 at the end.
  size_t ReadOrStop(char* buffer, size_t size, uint64_t offset, StopSite site);
  /// Reads from the start until a read gives nothing: the whole file as it
  /// is now, however many reads that takes.
  std::string ReadWholeOrStop(StopSite site);
  /// Writes all bytes at `offset`: a refusal stops by the system's answer,
  /// a short write stops with "Disk full".
  void WriteOrStop(std::string_view bytes, uint64_t offset, StopSite site);
  /// Forces what was written to the disk; a refusal stops. Does nothing
  /// when the handle is not open.
  void SyncOrStop(StopSite site);
  /// Forces what was written to the disk as SyncOrStop does, and the
  /// directories with it, all at once (see Platform::SyncTogether), each
  /// directory's result in *dirResults. False, forcing nothing, where the
  /// platform cannot or the handle is not open. A refusal of the file's
  /// forcing stops, once all were forced and *dirResults is written.
  bool SyncWithOrStop(const std::vector<int>& dirs,
                      std::vector<int>* dirResults, StopSite site);
  /// Cuts the file to `size` bytes; a refusal stops.
  void SetSizeOrStop(uint64_t size, StopSite site);
  /// Closes; a refusal stops. Closing a handle that is not open does nothing.
  void CloseOrStop(StopSite site);

 private:
  Platform* platform_ = nullptr;
  int fd_ = -1;
  bool writable_ = false;
  std::string path_;
};

/// The run's lock on the board: `held` keeps it until it is closed.
struct BoardLock {
  FileHandle held;  // not open when the file system cannot lock at all
  // 0 when the directory is locked (or nothing could be); otherwise the
  // directory could not be locked (why, as an error number), and `held` is
  // the control file itself, locked instead and open for reading.
  int directoryRefused = 0;
};

/// Locks the current directory, the board, for this run (see
/// Platform::LockCurrentDirectory). Where the file system cannot lock a
/// directory (ENOLCK, EOPNOTSUPP, EBADF or EINVAL), the control file `path`
/// is locked instead (Platform::LockFile): opened for reading and writing
/// where its mode allows (an exclusive lock over NFS needs a file open for
/// writing; nothing is ever written to it), else for reading. Another run
/// holding either lock stops this one with "Permission denied", named by
/// `path` with `heldReason` as its reason; a file system that can lock
/// neither gives a handle that is not open, and the run goes on.
BoardLock LockBoardOrStop(Platform& platform, const std::string& path,
                          std::string_view heldReason, StopSite site);

/// The name in the current directory that matches `name` in any letter case
/// and leads to a regular file (links followed); nothing when none does.
/// A current directory that cannot be listed stops the run.
std::optional<std::string> FindRegularInCurrentDirectory(Platform& platform,
                                                         std::string_view name,
                                                         StopSite site);

/// Stops with "Path/File access error" when an entry of the current
/// directory named like `name` in any letter case exists but does not lead
/// to a regular file: a directory, FIFO, device or socket, or a link to one
/// of them or to nothing. Nothing happens when every such entry is a file,
/// or there is none.
void StopUnlessRegularOrMissing(Platform& platform, std::string_view name,
                                StopSite site);

/// Opens a file of the current directory for reading, by its exact name.
FileHandle OpenForReadingOrStop(Platform& platform, std::string_view name,
                                StopSite site);

/// Opens (or creates) a file of the current directory for records.
/// writable() tells whether writing is allowed. What opens must be a
/// regular file (else "Path/File access error"), as for appending.
FileHandle OpenForRecordsOrStop(Platform& platform, std::string_view name,
                                StopSite site);

/// Opens (or creates) a file of the current directory for appending:
/// reading and writing both needed.
FileHandle OpenForAppendingOrStop(Platform& platform, std::string_view name,
                                  StopSite site);

}  // namespace gumbit

#endif  // GUMBIT_DOS_FILE_OPS_H_
