#include "platform/posix_platform.h"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace gumbit {
namespace {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

void FillStatus(const struct stat& st, FileStatus* status) {
  status->size = static_cast<uint64_t>(st.st_size);
  status->regular = S_ISREG(st.st_mode);
  status->directory = S_ISDIR(st.st_mode);
  status->readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  status->modified = static_cast<int64_t>(st.st_mtime);
  status->device = static_cast<uint64_t>(st.st_dev);
  status->inode = static_cast<uint64_t>(st.st_ino);
}

int DirFd(int dir) { return dir == kCurrentDirectory ? AT_FDCWD : dir; }

}  // namespace

PosixPlatform::PosixPlatform() {
  // A reader that goes away (gumbit | head) must not end the run halfway.
  ::signal(SIGPIPE, SIG_IGN);
  // Screen control goes to the controlling terminal, never into a
  // redirected standard output; without one there is no screen to control.
  terminal_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

PosixPlatform::~PosixPlatform() {
  if (terminal_ >= 0) ::close(terminal_);
}

void PosixPlatform::WriteConsole(std::string_view bytes) {
  // A console that cannot take the text loses it; the run goes on.
  WriteAll(STDOUT_FILENO, bytes);
}

void PosixPlatform::WriteTerminal(std::string_view bytes) {
  // Standard output is written unbuffered, so everything printed before
  // has reached the terminal already.
  if (terminal_ >= 0) WriteAll(terminal_, bytes);
}

void PosixPlatform::ClearScreen() { WriteTerminal("\x1b[H\x1b[2J"); }

void PosixPlatform::PlaceCursor(int row, int column) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
  WriteTerminal(std::string_view(text, static_cast<size_t>(n)));
}

bool PosixPlatform::ConsoleIsInteractive() {
  return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
}

void PosixPlatform::WaitForKey() {
  struct timespec pause = {0, 250 * 1000 * 1000};
  ::nanosleep(&pause, nullptr);
  struct termios saved;
  bool haveTermios = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (haveTermios) {
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (haveTermios) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

ClockReading PosixPlatform::Now() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  ::localtime_r(&now.tv_sec, &local);
  ClockReading reading;
  reading.year = local.tm_year + 1900;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.hour = local.tm_hour;
  reading.minute = local.tm_min;
  reading.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  reading.hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return reading;
}

int PosixPlatform::OpenDirectory(const std::string& path, int* dir) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  *dir = fd;
  return 0;
}

int PosixPlatform::ListDirectory(int dir, std::vector<DirEntry>* entries) {
  int fd = ::openat(DirFd(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    int error = errno;
    ::close(fd);
    return error;
  }
  entries->clear();
  int error = 0;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      regular = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode);
    }
    entries->push_back(DirEntry{entry->d_name, regular});
  }
  ::closedir(stream);
  return error;
}

void PosixPlatform::CloseDirectory(int dir) {
  if (dir >= 0) ::close(dir);
}

int PosixPlatform::StatEntry(int dir, const std::string& name,
                             FileStatus* status) {
  struct stat st;
  if (::fstatat(DirFd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  FillStatus(st, status);
  return 0;
}

int PosixPlatform::StatTarget(int dir, const std::string& name,
                              FileStatus* status) {
  struct stat st;
  if (::fstatat(DirFd(dir), name.c_str(), &st, 0) != 0) return errno;
  FillStatus(st, status);
  return 0;
}

int PosixPlatform::OpenFile(int dir, const std::string& name, OpenMode mode,
                            int* file) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kReadMessage:
      flags |= O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
      break;
    case OpenMode::kReadWrite: flags |= O_RDWR | O_NOCTTY; break;
    case OpenMode::kWriteOnly: flags |= O_WRONLY | O_NOCTTY; break;
    case OpenMode::kCreate: flags |= O_RDWR | O_CREAT | O_NOCTTY; break;
  }
  if (mode == OpenMode::kReadMessage &&
      useNoAtime_.value.load(std::memory_order_relaxed)) {
    // Reading a message leaves its access time alone: a scan would
    // otherwise dirty the inode of every message it reads. Only the file's
    // owner (or root) may ask for that; others read without it.
    int fd = ::openat(DirFd(dir), name.c_str(), flags | O_NOATIME);
    if (fd >= 0) {
      *file = fd;
      return 0;
    }
    if (errno != EPERM) return errno;
    useNoAtime_.value.store(false, std::memory_order_relaxed);
  }
  int fd = ::openat(DirFd(dir), name.c_str(), flags, 0666);
  if (fd < 0) return errno;
  *file = fd;
  return 0;
}

int PosixPlatform::Status(int file, FileStatus* status) {
  struct stat st;
  if (::fstat(file, &st) != 0) return errno;
  FillStatus(st, status);
  return 0;
}

int PosixPlatform::ReadAt(int file, char* buffer, size_t size, uint64_t offset,
                          size_t* got) {
  for (;;) {
    ssize_t n = ::pread(file, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int PosixPlatform::WriteAt(int file, std::string_view bytes, uint64_t offset,
                           size_t* written) {
  *written = 0;
  while (*written < bytes.size()) {
    ssize_t n = ::pwrite(file, bytes.data() + *written, bytes.size() - *written,
                         static_cast<off_t>(offset + *written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    *written += static_cast<size_t>(n);
  }
  return 0;
}

int PosixPlatform::Close(int file) {
  if (::close(file) != 0 && errno != EINTR) return errno;
  return 0;
}

int PosixPlatform::Remove(int dir, const std::string& name) {
  if (::unlinkat(DirFd(dir), name.c_str(), 0) != 0) return errno;
  return 0;
}

int PosixPlatform::RemoveOpen(int dir, const std::string& name, int file) {
  struct stat opened, entry;
  if (::fstat(file, &opened) != 0) return errno;
  if (::fstatat(DirFd(dir), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (entry.st_dev != opened.st_dev || entry.st_ino != opened.st_ino) return ENOENT;
  if (::unlinkat(DirFd(dir), name.c_str(), 0) != 0) return errno;
  return 0;
}

int PosixPlatform::UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) {
    // More processors than the set can hold: all of them, then.
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 1 ? static_cast<int>(online) : 1;
  }
  int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

int PosixPlatform::UseOwnFileTable() {
  if (::unshare(CLONE_FILES) != 0) return errno;
  return 0;
}

Platform& PosixPlatformInstance() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace gumbit
