#include "platform/posix_platform.h"
#include "platform/posix_entries.h"
#include "platform/sync_ring.h"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace gumbit {

// Offsets of messages beyond 2 GiB, sizes, inode numbers and dates after
// 2038 need 64-bit types also on 32-bit systems (the build defines
// _FILE_OFFSET_BITS=64 and _TIME_BITS=64 there).
static_assert(sizeof(off_t) == 8, "64-bit file offsets needed");
static_assert(sizeof(time_t) == 8, "64-bit times needed");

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
  status->modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                       st.st_mtim.tv_nsec;
  status->changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 +
                      st.st_ctim.tv_nsec;
  status->device = static_cast<uint64_t>(st.st_dev);
  status->inode = static_cast<uint64_t>(st.st_ino);
}

// strerror_r comes in two forms: the GNU one gives the text back, the XSI
// one fills the buffer and gives 0.
[[maybe_unused]] const char* StrerrorResult(const char* text, const char* /*buffer*/) {
  return text;
}
[[maybe_unused]] const char* StrerrorResult(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}

int DirFd(int dir) { return dir == kCurrentDirectory ? AT_FDCWD : dir; }

// The signals the key wait takes care of: the terminating ones, which end
// the wait, and a stop sent from outside.
constexpr int kWaitSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};
volatile sig_atomic_t waitSignal = 0;

void NoteWaitSignal(int signal) { waitSignal = signal; }

// Stops the process as SIGTSTP normally does; returns once it continues.
void SuspendNow() {
  struct sigaction stop = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction note;
  ::sigaction(SIGTSTP, &stop, &note);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  ::raise(SIGTSTP);  // pending while blocked
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the process stops here
  ::sigprocmask(SIG_BLOCK, &only, nullptr);
  ::sigaction(SIGTSTP, &note, nullptr);
}

// The key wait's signals for as long as it lives: blocked, noted by
// NoteWaitSignal while the poll takes them, and put back as they were at
// its end.
class WaitSignals {
 public:
  WaitSignals() {
    sigset_t waitSignals;
    sigemptyset(&waitSignals);
    for (int signal : kWaitSignals) sigaddset(&waitSignals, signal);
    ::sigprocmask(SIG_BLOCK, &waitSignals, &previousMask_);
    struct sigaction note = {};
    note.sa_handler = NoteWaitSignal;
    sigemptyset(&note.sa_mask);
    for (size_t i = 0; i < std::size(kWaitSignals); ++i)
      ::sigaction(kWaitSignals[i], &note, &previous_[i]);
    pollMask_ = previousMask_;
    for (int signal : kWaitSignals) sigdelset(&pollMask_, signal);
  }
  ~WaitSignals() {
    for (size_t i = 0; i < std::size(kWaitSignals); ++i)
      ::sigaction(kWaitSignals[i], &previous_[i], nullptr);
    ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  }
  WaitSignals(const WaitSignals&) = delete;
  WaitSignals& operator=(const WaitSignals&) = delete;

  /// The mask for the poll: the one from before, the wait's signals taken.
  const sigset_t* PollMask() const { return &pollMask_; }

 private:
  sigset_t previousMask_;
  sigset_t pollMask_;
  struct sigaction previous_[std::size(kWaitSignals)] = {};
};

// The terminal in the key wait's mode for as long as it lives: one key, not
// echoed; Ctrl-C, Ctrl-Z and Ctrl-S are keys like any other. Entering the
// mode discards whatever was typed before the prompt; its end puts the
// terminal's own settings back, dropping anything typed meanwhile. Without
// terminal settings (standard input is no terminal) the type-ahead is still
// discarded.
class KeyMode {
 public:
  KeyMode() : haveTermios_(::tcgetattr(STDIN_FILENO, &saved_) == 0) {
    raw_ = saved_;
    raw_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw_.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    if (haveTermios_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw_);
    else ::tcflush(STDIN_FILENO, TCIFLUSH);
  }
  ~KeyMode() {
    if (haveTermios_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

  /// Stops the program with the terminal in its own settings; the mode is
  /// back once it continues.
  void SuspendProgram() {
    if (haveTermios_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    SuspendNow();
    if (haveTermios_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw_);
  }

  /// Reads what else the key sent, waiting a tenth of a second for each
  /// byte.
  void DrainRestOfKey() {
    if (!haveTermios_) return;
    struct termios drain = raw_;
    drain.c_cc[VMIN] = 0;
    drain.c_cc[VTIME] = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &drain);
    char rest[64];
    for (int reads = 0; reads < 64; ++reads)
      if (::read(STDIN_FILENO, rest, sizeof rest) <= 0) break;
  }

 private:
  struct termios saved_ = {};
  struct termios raw_ = {};
  bool haveTermios_;
};

// Polls the keyboard until a key can be read (true) or the wait is told to
// end (false): by a terminating signal, or a poll that fails. A stop sent
// from outside suspends the program, and the wait goes on once it
// continues.
bool AwaitKey(KeyMode& keyMode, const sigset_t* pollMask) {
  for (;;) {
    waitSignal = 0;
    struct pollfd keyboard = {STDIN_FILENO, POLLIN, 0};
    if (::ppoll(&keyboard, 1, nullptr, pollMask) >= 0) return true;
    if (errno != EINTR) return false;
    if (waitSignal == SIGTSTP) {
      keyMode.SuspendProgram();
      continue;
    }
    if (waitSignal != 0) return false;
  }
}

// Reads the key; false when the read was interrupted and the wait goes on.
// A key may send several bytes (ESC O P for F1): the rest of them are read
// as well, so that none is left for the shell.
bool ReadKey(KeyMode& keyMode) {
  char key;
  ssize_t got = ::read(STDIN_FILENO, &key, 1);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (got > 0) keyMode.DrainRestOfKey();
  return true;
}

// A standard descriptor that was closed when the program started is opened on
// /dev/null (0 for reading, 1 and 2 for writing). Otherwise the first file the
// run opens would take its number, and the screen text would be written into
// that file (the state file, say).
void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // The lower ones are open by now, so /dev/null takes this very number.
    if (opened < 0 || opened == fd) continue;
    ::dup2(opened, fd);
    ::close(opened);
  }
}

}  // namespace

PosixPlatform::PosixPlatform() {
  // Before anything else is opened.
  OpenClosedStandardDescriptors();
  // A reader that goes away (gumbit | head) must not end the run halfway.
  ::signal(SIGPIPE, SIG_IGN);
  // Screen control goes to the controlling terminal, never into a
  // redirected standard output; without one there is no screen to control.
  terminal_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

PosixPlatform::~PosixPlatform() {
  if (terminal_ >= 0) ::close(terminal_);
}

int PosixPlatform::WriteConsole(std::string_view bytes) {
  return WriteAll(STDOUT_FILENO, bytes);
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
  // The signals that could end or suspend the wait are blocked, and taken
  // only while the wait polls the keyboard, where the handler just notes
  // them; so the terminal's settings are put back on every way out.
  const WaitSignals signals;
  struct timespec pause = {0, 250 * 1000 * 1000};
  ::nanosleep(&pause, nullptr);
  KeyMode keyMode;
  while (AwaitKey(keyMode, signals.PollMask()) && !ReadKey(keyMode)) {
  }
}

void PosixPlatform::WriteDiagnostic(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  // Standard error that cannot take the line loses it; the run goes on.
  WriteAll(STDERR_FILENO, text);
}

std::string PosixPlatform::ErrorText(int error) {
  char buffer[256] = "";
  const char* text =
      StrerrorResult(::strerror_r(error, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0')
    return "error " + std::to_string(error);
  return text;
}

std::string PosixPlatform::CurrentDirectoryPath() {
  std::string path(4096, '\0');
  for (;;) {
    if (::getcwd(path.data(), path.size()) != nullptr) {
      path.resize(std::char_traits<char>::length(path.c_str()));
      return path;
    }
    if (errno != ERANGE || path.size() > (1u << 20)) return ".";
    path.resize(path.size() * 2);
  }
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

bool IsRegularEntry(int directoryFd, const char* name, unsigned char type) {
  if (type != DT_UNKNOWN) return type == DT_REG;
  struct stat st;
  return ::fstatat(directoryFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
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
    const bool regular = IsRegularEntry(fd, entry->d_name, entry->d_type);
    try {
      entries->push_back(DirEntry{entry->d_name, regular});
    } catch (...) {
      ::closedir(stream);  // out of memory: the handle is not left open
      throw;
    }
  }
  ::closedir(stream);
  return error;
}

void PosixPlatform::CloseDirectory(int dir) {
  if (dir >= 0) ::close(dir);
}

int PosixPlatform::DuplicateDirectory(int dir, int* copy) {
  if (dir == kCurrentDirectory) {
    *copy = kCurrentDirectory;
    return 0;
  }
  const int fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  *copy = fd;
  return 0;
}

// A file system that keeps no directories of its own to force (some
// network and user-space ones) refuses the step: nothing to do there.
static int DirectoryForcing(int error) {
  return error == EINVAL || error == EROFS ? 0 : error;
}

// A file on a file system that has no such step: nothing to force.
static int FileForcing(int error) { return error == EINVAL ? 0 : error; }

int PosixPlatform::SyncDirectory(int dir) {
  int fd = dir;
  if (dir == kCurrentDirectory) {
    fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
  }
  int error = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    error = DirectoryForcing(errno);
    break;
  }
  if (fd != dir) ::close(fd);
  return error;
}

bool PosixPlatform::SyncTogether(const std::vector<int>& files,
                                 const std::vector<int>& dirs,
                                 std::vector<int>* results) {
  // The current directory has no descriptor of its own: one is opened for
  // the forcing (and one for all its places in the list).
  std::vector<int> descriptors(files);
  descriptors.insert(descriptors.end(), dirs.begin(), dirs.end());
  int current = -1;
  for (size_t i = files.size(); i < descriptors.size(); ++i) {
    int& fd = descriptors[i];
    if (fd != kCurrentDirectory) continue;
    if (current < 0) current = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) return false;
    fd = current;
  }
  const bool forced = SyncInRing(descriptors, files.size(), results);
  if (current >= 0) ::close(current);
  if (!forced) return false;
  for (size_t i = 0; i < files.size(); ++i) {
    int& result = (*results)[i];
    result = result == kNotForced ? SyncFile(files[i]) : FileForcing(result);
  }
  for (size_t i = 0; i < dirs.size(); ++i) {
    int& result = (*results)[files.size() + i];
    result = result == kNotForced ? SyncDirectory(dirs[i])
                                  : DirectoryForcing(result);
  }
  return true;
}

int PosixPlatform::DirectoryStatus(int dir, FileStatus* status) {
  struct stat st;
  if (dir == kCurrentDirectory ? ::stat(".", &st) != 0
                               : ::fstat(dir, &st) != 0)
    return errno;
  FillStatus(st, status);
  return 0;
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
      useNoAtime_.load(std::memory_order_relaxed)) {
    // Reading a message leaves its access time alone: a scan would
    // otherwise dirty the inode of every message it reads. Only the file's
    // owner (or root) may ask for that; others read without it.
    int fd = ::openat(DirFd(dir), name.c_str(), flags | O_NOATIME);
    if (fd >= 0) {
      *file = fd;
      return 0;
    }
    if (errno != EPERM) return errno;
    useNoAtime_.store(false, std::memory_order_relaxed);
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

int PosixPlatform::ReadIfInMemory(int file, char* buffer, size_t size,
                                  uint64_t offset, size_t* got) {
#if defined(__linux__) && defined(RWF_NOWAIT)
  struct iovec span = {buffer, size};
  for (;;) {
    ssize_t n = ::preadv2(file, &span, 1, static_cast<off_t>(offset),
                          RWF_NOWAIT);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return EWOULDBLOCK;
    // A kernel or file system without the flag (or an emulator that does
    // not pass it on) cannot tell.
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
      return ENOSYS;
    return errno;
  }
#else
  (void)file, (void)buffer, (void)size, (void)offset, (void)got;
  return ENOSYS;
#endif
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

int PosixPlatform::SyncFile(int file) {
  while (::fdatasync(file) != 0) {
    if (errno != EINTR) return FileForcing(errno);
  }
  return 0;
}

int PosixPlatform::SetFileSize(int file, uint64_t size) {
  while (::ftruncate(file, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int PosixPlatform::Close(int file) {
  if (::close(file) != 0 && errno != EINTR) return errno;
  return 0;
}

int PosixPlatform::LockExclusive(int file) {
  while (::flock(file, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int PosixPlatform::LockCurrentDirectory(int* file) {
  // flock on the directory itself: saving a file of the board by renaming
  // a new one over it changes nothing about this lock.
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  if (int error = PosixPlatform::LockExclusive(fd)) {
    ::close(fd);
    return error;
  }
  *file = fd;
  return 0;
}

int PosixPlatform::LockFile(int file) { return LockExclusive(file); }

namespace {

// A rename without replacing refused as such: by the system (an old
// kernel) or by the file system of the directory.
bool NoReplaceRefused(int error) {
  if (error == ENOTSUP) return true;  // the same number as EOPNOTSUPP on Linux
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Numbers the names deletions move their entries to (one process may
// delete on several threads).
std::atomic<uint64_t> asideCount{0};

// A name a deletion moves its entry to: one of this process's own for each
// deletion; the directory search passes over names starting with ".", and
// one ending in ".del" is never a message's.
std::string AsideName() {
  return ".gumbit-" + std::to_string(static_cast<long long>(::getpid())) +
         "-" + std::to_string(asideCount.fetch_add(1)) + ".del";
}

// How many names are tried before a deletion gives up: taken ones are
// left by earlier runs that had the same process number and were stopped
// halfway through a deletion.
constexpr int kAsideTries = 64;

}  // namespace

int PosixPlatform::RenameNoReplace(int dir, const std::string& from,
                                   const std::string& to) {
#if defined(__linux__) && defined(SYS_renameat2)
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
  if (::syscall(SYS_renameat2, DirFd(dir), from.c_str(), DirFd(dir),
                to.c_str(), kNoReplace) != 0)
    return errno;
  return 0;
#else
  (void)dir;
  (void)from;
  (void)to;
  return ENOSYS;
#endif
}

int PosixPlatform::RenameEntry(int dir, const std::string& from,
                               const std::string& to) {
  if (::renameat(DirFd(dir), from.c_str(), DirFd(dir), to.c_str()) != 0)
    return errno;
  return 0;
}

int PosixPlatform::LinkEntry(int dir, const std::string& from,
                             const std::string& to) {
  if (::linkat(DirFd(dir), from.c_str(), DirFd(dir), to.c_str(), 0) != 0)
    return errno;
  return 0;
}

int PosixPlatform::UnlinkEntry(int dir, const std::string& name) {
  if (::unlinkat(DirFd(dir), name.c_str(), 0) != 0) return errno;
  return 0;
}

int PosixPlatform::MoveAside(int dir, const std::string& name,
                             std::string* aside) {
  for (int tries = 0; tries < kAsideTries; ++tries) {
    *aside = AsideName();
    const int error = RenameNoReplace(dir, name, *aside);
    if (error == EEXIST) continue;
    if (!NoReplaceRefused(error)) return error;
    // A plain rename then, once the name is seen to be free (nobody else
    // takes a name of this process's own).
    struct stat taken;
    if (::fstatat(DirFd(dir), aside->c_str(), &taken, AT_SYMLINK_NOFOLLOW) ==
        0)
      continue;
    if (errno != ENOENT) return errno;
    return RenameEntry(dir, name, *aside);
  }
  return EEXIST;
}

int PosixPlatform::GiveNameBack(int dir, const std::string& aside,
                                const std::string& name) {
  const int error = RenameNoReplace(dir, aside, name);
  if (!NoReplaceRefused(error)) return error;
  // A second name fails, as the rename above, when something holds `name`.
  if (int linked = LinkEntry(dir, aside, name)) return linked;
  // Should the name aside stay too, the file has its name all the same.
  UnlinkEntry(dir, aside);
  return 0;
}

int PosixPlatform::RemoveOpen(int dir, const std::string& name, int file,
                              bool* nameAtClose, std::string* keptAs) {
  *nameAtClose = false;  // unlink takes the name away at once
  keptAs->clear();
  struct stat opened;
  if (::fstat(file, &opened) != 0) return errno;
  return PosixPlatform::RemoveHeldElsewhere(dir, name, opened.st_dev,
                                            opened.st_ino, keptAs);
}

// The one removal of a message: by the device and inode of a file some
// thread holds open, the walk or a worker.
int PosixPlatform::RemoveHeldElsewhere(int dir, const std::string& name,
                                       uint64_t device, uint64_t inode,
                                       std::string* keptAs) {
  keptAs->clear();
  // Compared by its name, the entry could be replaced between the
  // comparison and the unlink, and the replacement would go. So the entry
  // is first moved to a name of this deletion's own, where nothing else
  // comes, and only what is found there is compared and unlinked.
  std::string aside;
  if (int error = PosixPlatform::MoveAside(dir, name, &aside)) return error;
  struct stat entry;
  int error = 0;
  if (::fstatat(DirFd(dir), aside.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    error = errno;
  else if (entry.st_dev != device || entry.st_ino != inode)
    error = ENOENT;  // another file had taken the name
  else
    error = UnlinkEntry(dir, aside);
  if (error == 0) return 0;
  // Whatever was found goes back to its name, unless something has taken
  // that meanwhile: then it stays aside, and the caller is told where.
  const int back = PosixPlatform::GiveNameBack(dir, aside, name);
  if (back != 0 && back != ENOENT) *keptAs = aside;
  return error;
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

int PosixPlatform::OpenFileLimit() {
  struct rlimit limit;
  constexpr rlim_t kLarge = 1 << 20;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > kLarge)
    return static_cast<int>(kLarge);
  return static_cast<int>(limit.rlim_cur);
}

// A descriptor of the highest number wanted grows the table to hold it;
// closing it again leaves the table as large. A failure leaves the table
// to grow as it is used.
void PosixPlatform::ReserveFiles(int files) {
  if (files <= 3) return;
  const int high = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, files - 1);
  if (high >= 0) ::close(high);
}

// ThreadSanitizer follows descriptors by number across the whole process,
// so the same number open in two tables looks like a race to it; under it
// the threads share the one table (slower, the same run).
#if defined(__SANITIZE_THREAD__)
#define GUMBIT_SHARED_FILE_TABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GUMBIT_SHARED_FILE_TABLE 1
#endif
#endif

int PosixPlatform::UseOwnFileTable() {
#ifdef GUMBIT_SHARED_FILE_TABLE
  return ENOSYS;
#else
  // The copy leaves out everything past the standard streams: the thread
  // opens what it needs itself, and a copy it kept of another thread's
  // file (a deleted message waiting for its last close, say) would keep
  // that file open as long as the thread lives.
#if defined(__linux__) && defined(CLOSE_RANGE_UNSHARE)
  if (::close_range(3, ~0u, CLOSE_RANGE_UNSHARE) == 0) return 0;
#endif
  if (::unshare(CLONE_FILES) != 0) return errno;
  return 0;
#endif
}

Platform& SystemPlatform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace gumbit
