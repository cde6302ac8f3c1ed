#include "dos/file_ops.h"

#include <cerrno>
#include <algorithm>
#include <iterator>
#include <vector>

#include "text/text.h"

namespace gumbit {
namespace {

// Every entry of the current directory named like `name`, in byte order. A
// listing that fails stops the run: it must not pass for "no such file".
std::vector<std::string> MatchingNames(Platform& platform,
                                       std::string_view name, StopSite site) {
  std::vector<DirEntry> entries;
  std::vector<std::string> names;
  if (int error = platform.ListDirectory(kCurrentDirectory, &entries))
    StopRun(StopCodeFor(FileOperation::kSearch, error), site,
            SystemError(platform.CurrentDirectoryPath(), error));
  for (auto& entry : entries)
    if (EqualAnyCase(entry.name, name)) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

// The first entry named like `name` whose target (links followed) passes
// `wanted`; nothing when none does.
template <typename Wanted>
std::optional<std::string> FirstMatching(Platform& platform,
                                         std::string_view name, StopSite site,
                                         Wanted wanted) {
  for (auto& candidate : MatchingNames(platform, name, site)) {
    FileStatus status;
    if (platform.StatTarget(kCurrentDirectory, candidate, &status) == 0 &&
        wanted(status))
      return candidate;
  }
  return std::nullopt;
}

// The existing name to open for `name`, or `name` itself when none exists:
// directories do not count, anything else (links to devices included) does.
std::string NameToOpen(Platform& platform, std::string_view name,
                       StopSite site) {
  return FirstMatching(platform, name, site, [](const FileStatus& status) {
           return !status.directory;
         }).value_or(std::string(name));
}

bool Refused(int error) { return error == EACCES || error == EPERM; }

// A lock the file system cannot take (rather than one another holder has):
// NFS refuses an exclusive lock on what is open for reading only with
// EBADF, others answer ENOLCK, EOPNOTSUPP or EINVAL.
bool CannotLock(int error) {
  if (error == ENOTSUP) return true;  // the same number as EOPNOTSUPP on Linux
  return error == ENOLCK || error == EOPNOTSUPP || error == EBADF ||
         error == EINVAL;
}

// An opened state file or log must be a file: the name may have been given
// to something else since it was looked at.
FileHandle RegularOrStop(Platform& platform, int fd, bool writable,
                         const std::string& path, StopSite site) {
  FileHandle file(&platform, fd, writable, path);
  FileStatus status;
  if (int error = platform.Status(fd, &status))
    StopRun(StopCodeFor(FileOperation::kReadWriteClose, error), site,
            SystemError(path, error));
  if (!status.regular)
    StopRun(StopCode::kPathFileAccessError, site,
            Described(path, kNotRegularReason));
  return file;
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) platform_->Close(fd_);
    platform_ = other.platform_;
    fd_ = other.fd_;
    writable_ = other.writable_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) platform_->Close(fd_);
}

uint64_t FileHandle::SizeOrStop(StopSite site) {
  FileStatus status;
  if (int error = platform_->Status(fd_, &status))
    StopRun(StopCodeFor(FileOperation::kReadWriteClose, error), site,
            SystemError(path_, error));
  return status.size;
}

size_t FileHandle::ReadOrStop(char* buffer, size_t size, uint64_t offset,
                              StopSite site) {
  size_t got = 0;
  if (int error = platform_->ReadAt(fd_, buffer, size, offset, &got))
    StopRun(StopCodeFor(FileOperation::kReadWriteClose, error), site,
            SystemError(path_, error));
  return got;
}

std::string FileHandle::ReadWholeOrStop(StopSite site) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    size_t got = ReadOrStop(buffer, sizeof buffer, bytes.size(), site);
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

void FileHandle::WriteOrStop(std::string_view bytes, uint64_t offset,
                             StopSite site) {
  size_t written = 0;
  if (int error = platform_->WriteAt(fd_, bytes, offset, &written))
    StopRun(StopCodeFor(FileOperation::kReadWriteClose, error), site,
            SystemError(path_, error));
  if (written < bytes.size())
    StopRun(StopCode::kDiskFull, site,
            Described(path_, "only " + std::to_string(written) + " of " +
                                 std::to_string(bytes.size()) +
                                 " bytes could be written"));
}

void FileHandle::SyncOrStop(StopSite site) {
  if (fd_ < 0) return;
  if (int error = platform_->SyncFile(fd_))
    StopRun(StopCodeFor(FileOperation::kReadWriteClose, error), site,
            SystemError(path_, error));
}

bool FileHandle::SyncWithOrStop(const std::vector<int>& dirs,
                                std::vector<int>* dirResults, StopSite site) {
  if (fd_ < 0) return false;
  std::vector<int> results;
  if (!platform_->SyncTogether({fd_}, dirs, &results)) return false;
  dirResults->assign(results.begin() + 1, results.end());
  if (int error = results.front())
    StopRun(StopCodeFor(FileOperation::kReadWriteClose, error), site,
            SystemError(path_, error));
  return true;
}

void FileHandle::SetSizeOrStop(uint64_t size, StopSite site) {
  if (int error = platform_->SetFileSize(fd_, size))
    StopRun(StopCodeFor(FileOperation::kReadWriteClose, error), site,
            SystemError(path_, error));
}

BoardLock LockBoardOrStop(Platform& platform, const std::string& path,
                          std::string_view heldReason, StopSite site) {
  BoardLock lock;
  int fd = -1;
  int error = platform.LockCurrentDirectory(&fd);
  if (error == 0) {
    lock.held = FileHandle(&platform, fd, false, ".");
    return lock;
  }
  if (error == EWOULDBLOCK)
    StopRun(StopCode::kPermissionDenied, site, Described(path, heldReason));
  if (!CannotLock(error))
    StopRun(StopCodeFor(FileOperation::kReadWriteClose, error), site,
            SystemError(".", error));

  // The directory cannot be locked here (a directory is open for reading
  // only, and NFS takes an exclusive lock only on a file open for
  // writing): the control file is locked instead.
  FileStatus status;
  const bool mayWrite =
      platform.StatTarget(kCurrentDirectory, path, &status) == 0 &&
      !status.readOnly;
  if (!mayWrite || platform.OpenFile(kCurrentDirectory, path,
                                     OpenMode::kReadWrite, &fd) != 0) {
    if (int openError =
            platform.OpenFile(kCurrentDirectory, path, OpenMode::kRead, &fd))
      StopRun(StopCodeFor(FileOperation::kOpenForReading, openError), site,
              SystemError(path, openError));
  }
  FileHandle file(&platform, fd, false, path);
  const int fileError = platform.LockFile(fd);
  if (fileError == 0) {
    lock.held = std::move(file);
    lock.directoryRefused = error;
    return lock;
  }
  if (fileError == EWOULDBLOCK)
    StopRun(StopCode::kPermissionDenied, site, Described(path, heldReason));
  if (!CannotLock(fileError))
    StopRun(StopCodeFor(FileOperation::kReadWriteClose, fileError), site,
            SystemError(path, fileError));
  return lock;  // neither can be locked: the run goes on without
}

void FileHandle::CloseOrStop(StopSite site) {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  if (int error = platform_->Close(fd))
    StopRun(StopCodeFor(FileOperation::kReadWriteClose, error), site,
            SystemError(path_, error));
}

std::optional<std::string> FindRegularInCurrentDirectory(
    Platform& platform, std::string_view name, StopSite site) {
  return FirstMatching(platform, name, site, [](const FileStatus& status) {
    return status.regular;
  });
}

void StopUnlessRegularOrMissing(Platform& platform, std::string_view name,
                                StopSite site) {
  for (auto& candidate : MatchingNames(platform, name, site)) {
    FileStatus status;
    int error = platform.StatTarget(kCurrentDirectory, candidate, &status);
    if (error == ENOENT) {
      // A link that leads nowhere; or the entry went away meanwhile.
      if (platform.StatEntry(kCurrentDirectory, candidate, &status) == 0)
        StopRun(StopCode::kPathFileAccessError, site,
                Described(candidate, "a link that leads to no file"));
      continue;
    }
    if (error)
      StopRun(StopCodeFor(FileOperation::kOpenForRecords, error), site,
              SystemError(candidate, error));
    if (!status.regular)
      StopRun(StopCode::kPathFileAccessError, site,
              Described(candidate, kNotRegularReason));
  }
}

FileHandle OpenForReadingOrStop(Platform& platform, std::string_view name,
                                StopSite site) {
  int fd = -1;
  if (int error = platform.OpenFile(kCurrentDirectory, std::string(name),
                                    OpenMode::kRead, &fd))
    StopRun(StopCodeFor(FileOperation::kOpenForReading, error), site,
            SystemError(name, error));
  return FileHandle(&platform, fd, false, std::string(name));
}

FileHandle OpenForRecordsOrStop(Platform& platform, std::string_view name,
                                StopSite site) {
  std::string actual = NameToOpen(platform, name, site);
  FileStatus status;
  int fd = -1;
  if (platform.StatTarget(kCurrentDirectory, actual, &status) != 0) {
    if (int error = platform.OpenFile(kCurrentDirectory, actual,
                                      OpenMode::kCreate, &fd))
      StopRun(StopCodeFor(FileOperation::kOpenForRecords, error), site,
              SystemError(actual, error));
    return RegularOrStop(platform, fd, true, actual, site);
  }
  // The modes in the order they are tried; a read-only file starts at the
  // last. A refusal tries the next mode, any other failure stops, and so
  // does a refusal of the last.
  struct Attempt {
    OpenMode mode;
    bool writable;
  };
  static constexpr Attempt kAttempts[] = {{OpenMode::kReadWrite, true},
                                          {OpenMode::kWriteOnly, true},
                                          {OpenMode::kRead, false}};
  constexpr size_t kLast = std::size(kAttempts) - 1;
  for (size_t i = status.readOnly ? kLast : 0;; ++i) {
    int error = platform.OpenFile(kCurrentDirectory, actual, kAttempts[i].mode,
                                  &fd);
    if (error == 0)
      return RegularOrStop(platform, fd, kAttempts[i].writable, actual, site);
    if (i == kLast || !Refused(error))
      StopRun(StopCodeFor(FileOperation::kOpenForRecords, error), site,
              SystemError(actual, error));
  }
}

FileHandle OpenForAppendingOrStop(Platform& platform, std::string_view name,
                                  StopSite site) {
  std::string actual = NameToOpen(platform, name, site);
  FileStatus status;
  int fd = -1;
  OpenMode mode = OpenMode::kReadWrite;
  if (platform.StatTarget(kCurrentDirectory, actual, &status) != 0) {
    mode = OpenMode::kCreate;
  } else if (status.readOnly) {
    StopRun(StopCode::kPathFileAccessError, site,
            Described(actual, kReadOnlyReason));
  }
  if (int error = platform.OpenFile(kCurrentDirectory, actual, mode, &fd))
    StopRun(StopCodeFor(FileOperation::kOpenForAppending, error), site,
            SystemError(actual, error));
  return RegularOrStop(platform, fd, true, actual, site);
}

}  // namespace gumbit
