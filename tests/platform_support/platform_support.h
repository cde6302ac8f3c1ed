// What the tests need of the system beyond the platform layer: temporary
// trees, plain file-system steps, a child process, and the kinds of entry
// only some systems have. One source per system; the build picks it.
#ifndef GUMBIT_TESTS_PLATFORM_SUPPORT_PLATFORM_SUPPORT_H_
#define GUMBIT_TESTS_PLATFORM_SUPPORT_PLATFORM_SUPPORT_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace gumbit::testing {

struct ChildResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

namespace support {

/// A fresh directory of its own under the system's temporary directory.
std::string MakeTempDirectory();
/// Removes a tree, also the parts a test made read-only or unreadable.
void RemoveTree(const std::string& path);
/// True when the entry exists (a link counts, whatever it leads to).
bool EntryExists(const std::string& path);
/// Makes a directory; one that is there already is fine.
void MakeDirectory(const std::string& path);
/// The names in a directory, without "." and "..".
std::set<std::string> NamesIn(const std::string& dir);
/// Marks a file read-only as the system does it (no write bits; the
/// read-only attribute).
void MarkReadOnly(const std::string& path);
/// Removes one entry (a link itself, not what it leads to).
void RemoveFile(const std::string& path);
/// Renames `from` to `to`, replacing a file of that name.
void MoveOver(const std::string& from, const std::string& to);
/// Sets a file's modification time, in seconds since 1970 (UTC).
bool SetModificationTime(const std::string& path, int64_t seconds);
/// Takes the lock a run takes on its board directory `path`, without
/// waiting: a handle for ReleaseLock, or -1 when another holder has it.
int HoldLock(const std::string& path);
void ReleaseLock(int lock);
std::string CurrentDirectory();
/// The full path of an existing entry, links resolved, as the system
/// names it.
std::string RealPath(const std::string& path);
void ChangeDirectory(const std::string& path);

/// Runs `binary` in `dir` with the arguments, standard input from the null
/// device, no terminal or console to reach; gives its exit code and the
/// bytes of its standard output and of its standard error, kept apart.
ChildResult RunChild(const std::string& binary, const std::string& dir,
                     const std::vector<std::string>& args);
#ifndef _WIN32
/// In a forked child: becomes `binary` run with `args`.
[[noreturn]] void ExecProgram(const std::string& binary,
                              const std::vector<std::string>& args);
#endif

// Entries some systems have and others not. SpecialFiles() tells whether
// this one has symbolic links, FIFOs and local sockets; where it has not,
// the makers give false (or -1) and the test leaves that part out.
bool SpecialFiles();
bool MakeSymbolicLink(const std::string& target, const std::string& path);
bool MakeFifo(const std::string& path);
/// A bound local socket; its handle to close with CloseSocket, or -1.
int MakeSocket(const std::string& path);
void CloseSocket(int socket);
/// A device on which every write fails for want of space; empty if none.
std::string FullDevice();
/// True when "\" can stand inside a file name (elsewhere it separates).
bool BackslashInNames();
/// True when two names of one directory may differ in letter case only.
bool NamesDifferInCase();
/// True when a file another program holds open can lose its name at once,
/// removed or replaced; elsewhere the name stays until the last handle to
/// the file is closed, and no other file can take it meanwhile.
bool NamesGoWhileOpen();

// Asks the system to drop the file's bytes from memory, so that the next
// read of it waits for the disk; false where it cannot be asked.
bool DropFromMemory(const std::string& path);

}  // namespace support
}  // namespace gumbit::testing

#endif  // GUMBIT_TESTS_PLATFORM_SUPPORT_PLATFORM_SUPPORT_H_
