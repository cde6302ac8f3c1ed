#include "platform/win32_platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h names its console writer WriteConsole as a macro; the
// interface's own WriteConsole is meant here.
#undef WriteConsole

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error_numbers.h"
#include "platform/wide_names.h"

namespace gumbit {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide characters");

int Fail(DWORD code) { return ErrnoForSystemError(code); }

int FailLast() { return Fail(::GetLastError()); }

std::wstring Wide(std::string_view bytes) {
  std::u16string wide = WideFromBytes(bytes);
  return std::wstring(wide.begin(), wide.end());
}

std::string Bytes(const wchar_t* wide) {
  std::u16string units;
  for (const wchar_t* p = wide; *p != 0; ++p)
    units += static_cast<char16_t>(*p);
  return BytesFromWide(units);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Seconds since 1970 of a FILETIME (100 ns steps since 1601).
int64_t UnixSeconds(const FILETIME& time) {
  uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                   time.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

// Nanoseconds since 1970 of a time in 100 ns steps since 1601.
int64_t UnixNanoseconds(uint64_t ticks) {
  return (static_cast<int64_t>(ticks) - 116444736000000000LL) * 100;
}
int64_t UnixNanoseconds(const FILETIME& time) {
  return UnixNanoseconds((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                         time.dwLowDateTime);
}

void FillStatus(const BY_HANDLE_FILE_INFORMATION& info, DWORD type,
                FileStatus* status) {
  const DWORD attributes = info.dwFileAttributes;
  status->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                 info.nFileSizeLow;
  status->directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status->regular = type == FILE_TYPE_DISK && !status->directory &&
                    (attributes & (FILE_ATTRIBUTE_REPARSE_POINT |
                                   FILE_ATTRIBUTE_DEVICE)) == 0;
  status->readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  status->modified = UnixSeconds(info.ftLastWriteTime);
  status->modifiedNs = UnixNanoseconds(info.ftLastWriteTime);
  status->device = info.dwVolumeSerialNumber;
  status->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) |
                  info.nFileIndexLow;
}

int StatHandle(HANDLE handle, FileStatus* status) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return FailLast();
  FillStatus(info, ::GetFileType(handle), status);
  // The change time (of the bytes or the attributes) is kept apart from
  // the times above; where a file system has none, the last write stands.
  FILE_BASIC_INFO basic;
  status->changedNs =
      ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic,
                                     sizeof basic)
          ? UnixNanoseconds(static_cast<uint64_t>(basic.ChangeTime.QuadPart))
          : status->modifiedNs;
  return 0;
}

int WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30)
                                            : static_cast<DWORD>(bytes.size());
    DWORD done = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &done, nullptr))
      return FailLast();
    if (done == 0) return ENOSPC;
    bytes.remove_prefix(done);
  }
  return 0;
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetConsoleMode(handle, &mode);
}

// The key wait changes the console input's mode; a Ctrl-Break (or the
// console closing) ends the process from another thread, so the handler
// puts the mode back first.
std::atomic<HANDLE> waitInput{nullptr};
std::atomic<DWORD> waitSavedMode{0};

BOOL WINAPI RestoreInputMode(DWORD /*event*/) {
  HANDLE input = waitInput.exchange(nullptr);
  if (input != nullptr) ::SetConsoleMode(input, waitSavedMode.load());
  return FALSE;  // the system's handler ends the process as always
}

// Keys that only change others, pressed alone, are no key press.
bool IsKeyPress(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
    return false;
  switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return false;
    default:
      return true;
  }
}

}  // namespace

int ErrnoForSystemError(unsigned long code) {
  switch (code) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:       // no file can have such a name
    case ERROR_DELETE_PENDING:     // being deleted: as good as gone
    case ERROR_NO_MORE_FILES:
      return ENOENT;
    case ERROR_PATH_NOT_FOUND:     // a folder on the way is missing
      return ENOENT;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_CANNOT_MAKE:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD: return EPERM;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
      return ENOMEM;
    // Held by another program: a sharing mode that shuts us out, or a
    // locked range of the file.
    case ERROR_SHARING_VIOLATION:
    case ERROR_SHARING_BUFFER_EXCEEDED:
      return EBUSY;
    case ERROR_LOCK_VIOLATION:
    case ERROR_LOCK_FAILED:
      return EAGAIN;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_READY: return kErrorNoMedium;
    case ERROR_NOT_DOS_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
      return kErrorWrongMedium;
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_DEVICE:
      return ENODEV;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETNAME_DELETED:
    case ERROR_OPEN_FAILED:
      return EIO;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
      return ENOSPC;
    case ERROR_NOT_SUPPORTED: return EOPNOTSUPP;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_BUFFER_OVERFLOW:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_NOACCESS: return EFAULT;
    default: return EINVAL;  // no kind of its own: the operation's default
  }
}

namespace {

// Bytes pass to standard output and error as they are, from the program's
// start (the usage text and a refused command line come before any
// platform is made): no LF becomes CR LF on the way.
bool BinaryStandardStreams() {
  ::_setmode(_fileno(stdout), _O_BINARY);
  ::_setmode(_fileno(stderr), _O_BINARY);
  return true;
}
[[maybe_unused]] const bool kBinaryStandardStreams =
    BinaryStandardStreams();

}  // namespace

Win32Platform::Win32Platform() {
  // Screen control goes to the console, never into a redirected standard
  // output; without a console there is no screen to control.
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsConsole(out)) {
    screen_ = out;
  } else {
    HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (IsConsole(console)) {
      screen_ = console;
      ownsScreen_ = true;
    } else if (console != INVALID_HANDLE_VALUE) {
      ::CloseHandle(console);
    }
  }
}

Win32Platform::~Win32Platform() {
  if (ownsScreen_) ::CloseHandle(static_cast<HANDLE>(screen_));
}

int Win32Platform::WriteConsole(std::string_view bytes) {
  // A process started without standard output writes into nothing, as a
  // POSIX one does on /dev/null.
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return 0;
  return WriteAll(output, bytes);
}

bool Win32Platform::WriteScreenControl(std::string_view sequence) {
  // Terminal sequences where the console takes them; its mode is put back
  // at once.
  HANDLE screen = static_cast<HANDLE>(screen_);
  DWORD mode = 0;
  if (!::GetConsoleMode(screen, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    WriteAll(screen, sequence);
    return true;
  }
  if (!::SetConsoleMode(screen, mode | ENABLE_PROCESSED_OUTPUT |
                                    ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return false;
  WriteAll(screen, sequence);
  ::SetConsoleMode(screen, mode);
  return true;
}

void Win32Platform::ClearScreen() {
  if (screen_ == nullptr || WriteScreenControl("\x1b[H\x1b[2J")) return;
  // The console functions: blank the rows in view, cursor to the first.
  HANDLE screen = static_cast<HANDLE>(screen_);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(screen, &info)) return;
  const SHORT top = info.srWindow.Top;
  const DWORD cells = static_cast<DWORD>(info.srWindow.Bottom - top + 1) *
                      static_cast<DWORD>(info.dwSize.X);
  const COORD origin = {0, top};
  DWORD done = 0;
  ::FillConsoleOutputCharacterW(screen, L' ', cells, origin, &done);
  ::FillConsoleOutputAttribute(screen, info.wAttributes, cells, origin, &done);
  ::SetConsoleCursorPosition(screen, origin);
}

void Win32Platform::PlaceCursor(int row, int column) {
  if (screen_ == nullptr) return;
  char text[32];
  int n = std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
  if (WriteScreenControl(std::string_view(text, static_cast<size_t>(n))))
    return;
  // The console functions: rows count from the top of the rows in view.
  HANDLE screen = static_cast<HANDLE>(screen_);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(screen, &info)) return;
  int y = info.srWindow.Top + row - 1;
  int x = column - 1;
  if (y >= info.dwSize.Y) y = info.dwSize.Y - 1;
  if (x >= info.dwSize.X) x = info.dwSize.X - 1;
  const COORD place = {static_cast<SHORT>(x), static_cast<SHORT>(y)};
  ::SetConsoleCursorPosition(screen, place);
}

bool Win32Platform::ConsoleIsInteractive() {
  return IsConsole(::GetStdHandle(STD_INPUT_HANDLE)) &&
         IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
}

void Win32Platform::WaitForKey() {
  ::Sleep(250);
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!IsConsole(input) || !::GetConsoleMode(input, &saved)) return;
  waitSavedMode.store(saved);
  waitInput.store(input);
  ::SetConsoleCtrlHandler(RestoreInputMode, TRUE);
  // Keys one at a time, not echoed; Ctrl-C counts as a key press too.
  ::SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT |
                                                      ENABLE_ECHO_INPUT |
                                                      ENABLE_PROCESSED_INPUT));
  ::FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &got)) break;
    if (got == 1 && IsKeyPress(record)) break;
  }
  if (waitInput.exchange(nullptr) != nullptr) ::SetConsoleMode(input, saved);
  ::SetConsoleCtrlHandler(RestoreInputMode, FALSE);
}

ClockReading Win32Platform::Now() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  ClockReading reading;
  reading.year = now.wYear;
  reading.month = now.wMonth;
  reading.day = now.wDay;
  reading.hour = now.wHour;
  reading.minute = now.wMinute;
  reading.second = now.wSecond > 59 ? 59 : now.wSecond;
  reading.hundredths = now.wMilliseconds / 10;
  return reading;
}

std::wstring Win32Platform::PathOf(int dir, const std::string& name) {
  std::wstring path;
  if (dir != kCurrentDirectory) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dir >= 0 && static_cast<size_t>(dir) < directories_.size())
      path = directories_[static_cast<size_t>(dir)].path;
  }
  path += Wide(name);
  return path;
}

void* Win32Platform::HandleOf(int file) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file < 0 || static_cast<size_t>(file) >= files_.size()) return nullptr;
  return files_[static_cast<size_t>(file)];
}

int Win32Platform::AddHandle(void* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i] == nullptr) {
      files_[i] = handle;
      return static_cast<int>(i);
    }
  }
  files_.push_back(handle);
  return static_cast<int>(files_.size() - 1);
}

namespace {

// Whether a part of `path` on the way, or the path itself without its last
// separator, is something other than a directory: for "f.txt\" and
// "f.txt\Sub\" the system says only that the path or name is not found
// (or not a directory name), where POSIX says "Not a directory".
bool PassesThroughNonDirectory(const std::wstring& path) {
  for (size_t end = 0; end < path.size(); ++end) {
    const bool partEnds = end + 1 == path.size() || IsSeparator(path[end + 1]);
    if (IsSeparator(path[end]) || !partEnds) continue;
    // A drive ("C:", "\\?\C:") is no part that could be a file.
    if (path[end] == L':') continue;
    const std::wstring prefix = path.substr(0, end + 1);
    const DWORD attributes = ::GetFileAttributesW(prefix.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return true;
  }
  return false;
}

}  // namespace

int Win32Platform::OpenDirectory(const std::string& path, int* dir) {
  std::wstring wide = Wide(path);
  if (wide.empty()) return ENOENT;
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if ((code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND ||
         code == ERROR_INVALID_NAME || code == ERROR_DIRECTORY) &&
        PassesThroughNonDirectory(wide))
      return ENOTDIR;
    return Fail(code);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  if (!IsSeparator(wide.back())) wide += L'\\';
  // The directory itself, held open: its status is that of the directory
  // listed, whatever the path leads to later. Opened for its attributes
  // only, so that no other program is kept from renaming or removing it.
  HANDLE handle = ::CreateFileW(
      wide.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailLast();
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < directories_.size(); ++i) {
    if (directories_[i].path.empty()) {
      directories_[i] = Directory{wide, handle};
      *dir = static_cast<int>(i);
      return 0;
    }
  }
  directories_.push_back(Directory{wide, handle});
  *dir = static_cast<int>(directories_.size() - 1);
  return 0;
}

int Win32Platform::ListDirectory(int dir, std::vector<DirEntry>* entries) {
  std::wstring pattern = PathOf(dir, "*");
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  entries->clear();
  if (search == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    // A directory with no entry at all (the root of a drive can be one).
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) return 0;
    return Fail(code);
  }
  int error = 0;
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 ||
        std::wcscmp(found.cFileName, L"..") == 0)
      continue;
    // As the old find-first with no attributes asked: ordinary files only,
    // read-only and archive ones included, not hidden or system files,
    // directories, links or devices.
    const DWORD attributes = found.dwFileAttributes;
    const bool regular =
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                       FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_HIDDEN |
                       FILE_ATTRIBUTE_SYSTEM)) == 0;
    entries->push_back(DirEntry{Bytes(found.cFileName), regular});
  } while (::FindNextFileW(search, &found));
  DWORD code = ::GetLastError();
  if (code != ERROR_NO_MORE_FILES) error = Fail(code);
  ::FindClose(search);
  return error;
}

void Win32Platform::CloseDirectory(int dir) {
  HANDLE handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dir < 0 || static_cast<size_t>(dir) >= directories_.size()) return;
    Directory& entry = directories_[static_cast<size_t>(dir)];
    handle = static_cast<HANDLE>(entry.handle);
    entry = Directory{};
  }
  if (handle != nullptr) ::CloseHandle(handle);
}

int Win32Platform::DuplicateDirectory(int dir, int* copy) {
  if (dir == kCurrentDirectory) {
    *copy = kCurrentDirectory;
    return 0;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (dir < 0 || static_cast<size_t>(dir) >= directories_.size() ||
      directories_[static_cast<size_t>(dir)].path.empty())
    return EBADF;
  Directory twin = directories_[static_cast<size_t>(dir)];
  HANDLE handle = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), static_cast<HANDLE>(twin.handle),
                         ::GetCurrentProcess(), &handle, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return FailLast();
  twin.handle = handle;
  for (size_t i = 0; i < directories_.size(); ++i) {
    if (directories_[i].path.empty()) {
      directories_[i] = twin;
      *copy = static_cast<int>(i);
      return 0;
    }
  }
  directories_.push_back(twin);
  *copy = static_cast<int>(directories_.size() - 1);
  return 0;
}

// The file system journals its directories itself; forcing one to the disk
// would need it opened for writing, which only administrators may do.
int Win32Platform::SyncDirectory(int) { return 0; }

int Win32Platform::DirectoryStatus(int dir, FileStatus* status) {
  if (dir == kCurrentDirectory) return StatPath(L".", true, status);
  HANDLE handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dir >= 0 && static_cast<size_t>(dir) < directories_.size())
      handle = static_cast<HANDLE>(directories_[static_cast<size_t>(dir)].handle);
  }
  if (handle == nullptr) return EBADF;
  return StatHandle(handle, status);
}

int Win32Platform::StatPath(const std::wstring& path, bool followLinks,
                            FileStatus* status) {
  // Opened for its attributes only: no sharing mode of another program
  // shuts that out.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = ::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailLast();
  int error = StatHandle(handle, status);
  ::CloseHandle(handle);
  return error;
}

int Win32Platform::StatEntry(int dir, const std::string& name,
                             FileStatus* status) {
  return StatPath(PathOf(dir, name), false, status);
}

int Win32Platform::StatTarget(int dir, const std::string& name,
                              FileStatus* status) {
  return StatPath(PathOf(dir, name), true, status);
}

int Win32Platform::OpenFile(int dir, const std::string& name, OpenMode mode,
                            int* file) {
  // Other programs keep every kind of access, deletion included, as they
  // would on POSIX; messages are opened with the right to delete them
  // through this very handle.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
    case OpenMode::kRead: break;
    case OpenMode::kReadMessage:
      access = GENERIC_READ | DELETE;
      flags |= FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN;
      break;
    case OpenMode::kReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    case OpenMode::kWriteOnly: access = GENERIC_WRITE; break;
    case OpenMode::kCreate:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;  // created when missing, never truncated
      break;
  }
  const std::wstring path = PathOf(dir, name);
  HANDLE handle = ::CreateFileW(path.c_str(), access, share, nullptr,
                                disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE && mode == OpenMode::kReadMessage &&
      ::GetLastError() == ERROR_ACCESS_DENIED) {
    // The right to delete is not granted: read it all the same; deleting
    // it is then refused.
    handle = ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr,
                           disposition, flags, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return FailLast();
  if (mode == OpenMode::kReadMessage) {
    // A link put in the message's place is not followed (as O_NOFOLLOW).
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                       sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ::CloseHandle(handle);
      return ELOOP;
    }
  }
  *file = AddHandle(handle);
  return 0;
}

int Win32Platform::Status(int file, FileStatus* status) {
  HANDLE handle = static_cast<HANDLE>(HandleOf(file));
  if (handle == nullptr) return EBADF;
  return StatHandle(handle, status);
}

int Win32Platform::ReadIfInMemory(int, char*, size_t, uint64_t, size_t*) {
  return ENOSYS;  // no read that refuses to wait for the disk
}

int Win32Platform::ReadAt(int file, char* buffer, size_t size, uint64_t offset,
                          size_t* got) {
  HANDLE handle = static_cast<HANDLE>(HandleOf(file));
  if (handle == nullptr) return EBADF;
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD done = 0;
  if (!::ReadFile(handle, buffer, want, &done, &at)) {
    DWORD code = ::GetLastError();
    if (code != ERROR_HANDLE_EOF) return Fail(code);
    done = 0;
  }
  *got = done;
  return 0;
}

int Win32Platform::WriteAt(int file, std::string_view bytes, uint64_t offset,
                           size_t* written) {
  *written = 0;
  HANDLE handle = static_cast<HANDLE>(HandleOf(file));
  if (handle == nullptr) return EBADF;
  while (*written < bytes.size()) {
    const uint64_t at = offset + *written;
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    const size_t left = bytes.size() - *written;
    DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD done = 0;
    if (!::WriteFile(handle, bytes.data() + *written, want, &done, &place)) {
      DWORD code = ::GetLastError();
      // A full disk after some bytes: the short count tells it.
      if (*written > 0 &&
          (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL))
        break;
      return Fail(code);
    }
    if (done == 0) break;
    *written += done;
  }
  return 0;
}

int Win32Platform::SyncFile(int file) {
  HANDLE handle = static_cast<HANDLE>(HandleOf(file));
  if (handle == nullptr) return EBADF;
  if (!::FlushFileBuffers(handle)) return FailLast();
  return 0;
}

int Win32Platform::SetFileSize(int file, uint64_t size) {
  HANDLE handle = static_cast<HANDLE>(HandleOf(file));
  if (handle == nullptr) return EBADF;
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end,
                                    sizeof end))
    return FailLast();
  return 0;
}

int Win32Platform::Close(int file) {
  HANDLE handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file < 0 || static_cast<size_t>(file) >= files_.size()) return EBADF;
    handle = static_cast<HANDLE>(files_[static_cast<size_t>(file)]);
    files_[static_cast<size_t>(file)] = nullptr;
  }
  if (handle == nullptr) return EBADF;
  if (!::CloseHandle(handle)) return FailLast();
  return 0;
}


int Win32Platform::RemoveOpen(int dir, const std::string& name, int file,
                              bool* nameAtClose, std::string* keptAs) {
  *nameAtClose = false;
  keptAs->clear();  // nothing is moved aside: the handle read is deleted
  HANDLE handle = static_cast<HANDLE>(HandleOf(file));
  if (handle == nullptr) return EBADF;
  FileStatus open;
  if (int error = StatHandle(handle, &open)) return error;
  FileStatus entry;
  if (int error = StatPath(PathOf(dir, name), false, &entry)) return error;
  if (entry.device != open.device || entry.inode != open.inode) return ENOENT;
  // Deleted by another program while held open here: the name lingers
  // until the last handle closes, but the message is gone all the same.
  FILE_STANDARD_INFO standard = {};
  if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard,
                                     sizeof standard) &&
      standard.DeletePending)
    return ENOENT;
  // The deletion goes through the handle that was read, so whatever has
  // taken the name since, only this file goes. Where the system offers it
  // the name goes at once; elsewhere when the last handle closes.
  FILE_DISPOSITION_INFO_EX now = {};
  now.Flags = 0x1 /* delete */ | 0x2 /* POSIX semantics */;
  const auto kDispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  if (::SetFileInformationByHandle(handle, kDispositionEx, &now, sizeof now))
    return 0;
  DWORD code = ::GetLastError();
  if (code != ERROR_INVALID_PARAMETER && code != ERROR_INVALID_FUNCTION &&
      code != ERROR_NOT_SUPPORTED && code != ERROR_CALL_NOT_IMPLEMENTED)
    return Fail(code);
  FILE_DISPOSITION_INFO onClose = {};
  onClose.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &onClose,
                                    sizeof onClose))
    return FailLast();
  *nameAtClose = true;  // listed until the last handle on it closes
  return 0;
}


int Win32Platform::LockCurrentDirectory(int* file) {
  // The right to add files to the directory, kept from every other opener:
  // a second run asking for it is refused while this handle is open.
  // Listing, reading, creating and deleting files there stay open to every
  // program (also through the current directory of other processes, which
  // holds no such right), moving a file into it does not.
  HANDLE handle = ::CreateFileW(
      L".", FILE_ADD_FILE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION) return EWOULDBLOCK;
    // Without the right to add files, or on a file system that keeps no
    // sharing of directories, the run goes on without the lock.
    if (code == ERROR_ACCESS_DENIED || code == ERROR_INVALID_FUNCTION ||
        code == ERROR_NOT_SUPPORTED)
      return EOPNOTSUPP;
    return Fail(code);
  }
  *file = AddHandle(handle);
  return 0;
}

int Win32Platform::UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) ||
      process == 0)
    return 1;
  int count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

// Handles are limited by memory only.
int Win32Platform::OpenFileLimit() { return 1 << 20; }

// Handles are the process's alike on every thread; the table of this
// platform is shared behind its lock.
int Win32Platform::UseOwnFileTable() { return ENOSYS; }

void Win32Platform::WriteDiagnostic(std::string_view line) {
  std::string text(line);
  text += '\n';
  WriteAll(::GetStdHandle(STD_ERROR_HANDLE), text);
}

std::string Win32Platform::ErrorText(int error) {
  // The same words as on Linux for each number this platform reports, so a
  // diagnostic reads alike on both (the C library here words some of them
  // differently and lacks others).
  if (error == EWOULDBLOCK) return "Resource temporarily unavailable";
  switch (error) {
    case ENOENT: return "No such file or directory";
    case ENOTDIR: return "Not a directory";
    case EMFILE: return "Too many open files";
    case EACCES: return "Permission denied";
    case EPERM: return "Operation not permitted";
    case EBADF: return "Bad file descriptor";
    case ENOMEM: return "Cannot allocate memory";
    case EBUSY: return "Device or resource busy";
    case EAGAIN: return "Resource temporarily unavailable";
    case EROFS: return "Read-only file system";
    case kErrorNoMedium: return "No medium found";
    case kErrorWrongMedium: return "Wrong medium type";
    case kErrorQuotaExceeded: return "Disk quota exceeded";
    case ENODEV: return "No such device";
    case EIO: return "Input/output error";
    case ENOSPC: return "No space left on device";
    case EOPNOTSUPP: return "Operation not supported";
    case EEXIST: return "File exists";
    case ENAMETOOLONG: return "File name too long";
    case ENOTEMPTY: return "Directory not empty";
    case ELOOP: return "Too many levels of symbolic links";
    case EPIPE: return "Broken pipe";
    case EFAULT: return "Bad address";
    case EINVAL: return "Invalid argument";
    default: return std::strerror(error);
  }
}

std::string Win32Platform::CurrentDirectoryPath() {
  std::wstring path(32768, L'\0');
  DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(path.size()),
                                        path.data());
  if (length == 0 || length >= path.size()) return ".";
  path.resize(length);
  return Bytes(path.c_str());
}

Platform& SystemPlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace gumbit
