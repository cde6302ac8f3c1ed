/*
 * Carries out the same test steps through the wide-character Windows API, turning byte strings
 * into wide ones on the way in and back on the way out. Locks are directory handles kept in one
 * process-wide list, and callers hold an index into it. RunChild builds a quoted command line,
 * starts the child on two pipes and drains both before it waits for the exit code. Symbolic links,
 * FIFOs and local sockets are reported as absent, so their makers just give false or -1.
 */
#include <windows.h>

#include <cwchar>
#include <stdexcept>
#include <thread>

#include "platform/wide_names.h"
#include "platform_support/platform_support.h"

namespace gumbit::testing::support {
namespace {

// wchar_t holds 16 bits on Windows, so each UTF-16 unit is copied as it is and surrogate pairs
// stay whole.
std::wstring Wide(const std::string& bytes) {
  std::u16string wide = WideFromBytes(bytes);
  return std::wstring(wide.begin(), wide.end());
}

std::string Bytes(const std::wstring& wide) {
  return BytesFromWide(std::u16string(wide.begin(), wide.end()));
}

// One argument as the C runtime splits a command line again: in quotes,
// backslashes doubled where a quote follows them.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  // The quotes are put on without condition, so an argument with spaces stays one argument and an
  // empty one still arrives, as "".
  line += L'"';
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // A quote inside the argument needs its preceding backslashes doubled and one more to escape
    // itself: one backslash before a quote becomes three. Backslashes before another character are
    // copied unchanged.
    if (c == L'"') line.append(slashes * 2 + 1, L'\\');
    else line.append(slashes, L'\\');
    slashes = 0;
    line += c;
  }
  line.append(slashes * 2, L'\\');
  line += L'"';
}

void RemoveWide(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileW refuses a file with the read-only attribute, so that bit is cleared first and the
  // others are kept.
  if (attributes & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::DeleteFileW(path.c_str());
    return;
  }
  // A directory that is a reparse point, such as a junction, is not entered. Only the link goes,
  // and what it leads to keeps its contents.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (std::wcscmp(found.cFileName, L".") != 0 &&
            std::wcscmp(found.cFileName, L"..") != 0)
          RemoveWide(path + L"\\" + found.cFileName);
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

std::string MakeTempDirectory() {
  wchar_t base[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPath");
  // The attempt number fills the last four hex digits, so attempt 10 ends in 000a.
  // CreateDirectoryW fails on a name already taken, which makes creating the directory also the
  // claim on it; an error other than that ends the search.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    wchar_t name[64];
    std::swprintf(name, 64, L"gumbit-test.%08lx%04x",
                  static_cast<unsigned long>(::GetTickCount()) ^
                      (static_cast<unsigned long>(::GetCurrentProcessId()) << 16),
                  attempt);
    std::wstring path = std::wstring(base) + name;
    if (::CreateDirectoryW(path.c_str(), nullptr)) return Bytes(path);
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary directory");
}

void RemoveTree(const std::string& path) { RemoveWide(Wide(path)); }

bool EntryExists(const std::string& path) {
  return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeDirectory(const std::string& path) {
  if (!::CreateDirectoryW(Wide(path).c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS)
    throw std::runtime_error("mkdir " + path);
}

std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((Wide(dir) + L"\\*").c_str(), &found);
  // A directory that cannot be searched gives an empty set, not an error.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.insert(Bytes(name));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

void MarkReadOnly(const std::string& path) {
  std::wstring wide = Wide(path);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    ::SetFileAttributesW(wide.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
}

void RemoveFile(const std::string& path) { ::DeleteFileW(Wide(path).c_str()); }

void MoveOver(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
    throw std::runtime_error("rename " + from);
}

bool SetModificationTime(const std::string& path, int64_t seconds) {
  // Asking only for the right to write attributes lets this work on a read-only file as well, and
  // the full sharing lets it work beside other open handles that permit it.
  HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // 100-nanosecond steps since 1601.
  const uint64_t ticks =
      (static_cast<uint64_t>(seconds) + 11644473600ull) * 10000000ull;
  // FILETIME takes the count in two 32-bit halves. For seconds = 0 ticks is 116444736000000000, or
  // 0x019DB1DED53E8000: the high half is 0x019DB1DE and the low half 0xD53E8000.
  FILETIME when;
  when.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  when.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const bool set = ::SetFileTime(file, nullptr, &when, &when) != 0;
  ::CloseHandle(file);
  return set;
}

namespace {
// The handles behind the numbers HoldLock gives out. Entries are set to null on release and not
// erased, so the numbers of other locks stay valid.
std::vector<HANDLE>& Locks() {
  static std::vector<HANDLE> locks;
  return locks;
}
}  // namespace

int HoldLock(const std::string& path) {
  // The right to add files, shared with no other opener, as a run holds it.
  HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_ADD_FILE | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A missing directory gives -1 just as a held lock does.
  if (file == INVALID_HANDLE_VALUE) return -1;
  Locks().push_back(file);
  return static_cast<int>(Locks().size() - 1);
}

void ReleaseLock(int lock) {
  if (lock < 0 || static_cast<size_t>(lock) >= Locks().size()) return;
  // A reference, so that the null below lands in the list and a second release of the same number
  // does nothing.
  HANDLE& file = Locks()[static_cast<size_t>(lock)];
  if (file != nullptr) ::CloseHandle(file);
  file = nullptr;
}

std::string CurrentDirectory() {
  wchar_t buffer[32768];
  DWORD length = ::GetCurrentDirectoryW(32768, buffer);
  // When the buffer is too small the call returns the size it needs, so a length of 32768 or more
  // means that buffer was not filled.
  if (length == 0 || length >= 32768) throw std::runtime_error("getcwd");
  return Bytes(buffer);
}

std::string RealPath(const std::string& path) {
  wchar_t buffer[32768];
  DWORD length = ::GetFullPathNameW(Wide(path).c_str(), 32768, buffer, nullptr);
  if (length == 0 || length >= 32768) throw std::runtime_error("full path " + path);
  return Bytes(buffer);
}

void ChangeDirectory(const std::string& path) {
  if (!::SetCurrentDirectoryW(Wide(path).c_str()))
    throw std::runtime_error("chdir " + path);
}

ChildResult RunChild(const std::string& binary, const std::string& dir,
                     const std::vector<std::string>& args) {
  // Handles made with this can be inherited, which the child's ends of the pipes need. The two
  // read ends are taken out again below, so they stay with this process.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr;
  HANDLE errRead = nullptr, errWrite = nullptr;
  if (!::CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !::CreatePipe(&errRead, &errWrite, &inherit, 0))
    throw std::runtime_error("pipe");
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = nul;
  start.hStdOutput = outWrite;
  start.hStdError = errWrite;
  // The program is named twice: as the application, so that no search path is used, and as the
  // first word of the command line, where the child expects its own name.
  std::wstring program = Wide(binary);
  std::wstring line;
  AppendQuoted(line, program);
  for (const std::string& arg : args) {
    line += L' ';
    AppendQuoted(line, Wide(arg));
  }
  PROCESS_INFORMATION child = {};
  // No console: screen control must not reach the test's console.
  BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr,
                                  nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                  Wide(dir).c_str(), &start, &child);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  ChildResult result;
  if (!started) {
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    // The same code the POSIX source gives when the program cannot be started.
    result.exitCode = 127;
    return result;
  }
  // Standard error is drained on a thread of its own while standard output
  // is read here, so neither pipe can fill and stall the child.
  auto drain = [](HANDLE pipe, std::string* sink) {
    // ReadFile fails once the last write end is closed and the pipe is empty, which ends the loop.
    // That is why this process closed its own write ends above.
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
      sink->append(buffer, got);
    ::CloseHandle(pipe);
  };
  // The two drains append to different strings, so they need no lock; the join makes result.err
  // complete before it is returned.
  std::thread errors(drain, errRead, &result.err);
  drain(outRead, &result.out);
  errors.join();
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(child.hProcess, &code);
  ::CloseHandle(child.hProcess);
  ::CloseHandle(child.hThread);
  // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
  result.exitCode = static_cast<int>(code);
  return result;
}

bool SpecialFiles() { return false; }
bool MakeSymbolicLink(const std::string&, const std::string&) { return false; }
bool MakeFifo(const std::string&) { return false; }
int MakeSocket(const std::string&) { return -1; }
void CloseSocket(int) {}
std::string FullDevice() { return ""; }
bool NamesDifferInCase() { return false; }

bool DropFromMemory(const std::string&) { return false; }

bool NamesGoWhileOpen() {
  // Tried once: a file held open with sharing for deletion, then deleted
  // by name. Newer file systems take the name away at once; older ones, and
  // wine, keep it until the handle is closed.
  static const bool answer = [] {
    std::string dir = MakeTempDirectory();
    std::wstring path = Wide(dir + "\\probe");
    HANDLE held = ::CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool gone = false;
    if (held != INVALID_HANDLE_VALUE) {
      gone = ::DeleteFileW(path.c_str()) &&
             ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
      ::CloseHandle(held);
    }
    // Comes after the handle is closed, because a name kept until then would leave the directory
    // not empty and impossible to remove.
    RemoveTree(dir);
    return gone;
  }();
  return answer;
}

bool BackslashInNames() { return false; }

}  // namespace gumbit::testing::support
