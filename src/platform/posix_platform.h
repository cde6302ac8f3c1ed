// The platform layer on POSIX: files through descriptors (openat, renameat2,
// unlinkat), the console on standard output, terminal control on the
// controlling terminal.
#ifndef GUMBIT_PLATFORM_POSIX_PLATFORM_H_
#define GUMBIT_PLATFORM_POSIX_PLATFORM_H_

#include <atomic>

#include "platform/platform.h"

namespace gumbit {

class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;
  // The terminal's descriptor belongs to the object.
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  int WriteConsole(std::string_view bytes) override;
  void ClearScreen() override;
  void PlaceCursor(int row, int column) override;
  bool ConsoleIsInteractive() override;
  void WaitForKey() override;
  void WriteDiagnostic(std::string_view line) override;
  std::string ErrorText(int error) override;
  std::string CurrentDirectoryPath() override;
  std::string RenameCommand() override { return "mv"; }
  ClockReading Now() override;
  int OpenDirectory(const std::string& path, int* dir) override;
  int ListDirectory(int dir, std::vector<DirEntry>* entries) override;
  void CloseDirectory(int dir) override;
  int DuplicateDirectory(int dir, int* copy) override;
  int SyncDirectory(int dir) override;
  bool SyncTogether(const std::vector<int>& files,
                    const std::vector<int>& dirs,
                    std::vector<int>* results) override;
  int DirectoryStatus(int dir, FileStatus* status) override;
  int StatEntry(int dir, const std::string& name, FileStatus* status) override;
  int StatTarget(int dir, const std::string& name, FileStatus* status) override;
  int OpenFile(int dir, const std::string& name, OpenMode mode,
               int* file) override;
  int Status(int file, FileStatus* status) override;
  int ReadAt(int file, char* buffer, size_t size, uint64_t offset,
             size_t* got) override;
  int ReadIfInMemory(int file, char* buffer, size_t size, uint64_t offset,
                     size_t* got) override;
  int WriteAt(int file, std::string_view bytes, uint64_t offset,
              size_t* written) override;
  int Close(int file) override;
  int SyncFile(int file) override;
  int SetFileSize(int file, uint64_t size) override;
  int LockCurrentDirectory(int* file) override;
  int LockFile(int file) override;
  int RemoveOpen(int dir, const std::string& name, int file,
                 bool* nameAtClose, std::string* keptAs) override;
  int RemoveHeldElsewhere(int dir, const std::string& name, uint64_t device,
                          uint64_t inode, std::string* keptAs) override;
  int UsableProcessors() override;
  int OpenFileLimit() override;
  void ReserveFiles(int files) override;
  int UseOwnFileTable() override;

 protected:
  // The steps a deletion takes, each one call on names of one directory
  // (links are never followed), so that the tests can come between them.
  /// Renames `from` to `to` only while `to` is free: EEXIST when it is
  /// taken; EINVAL, ENOSYS or EOPNOTSUPP where the system or the file
  /// system cannot rename without replacing.
  virtual int RenameNoReplace(int dir, const std::string& from,
                              const std::string& to);
  /// Renames `from` to `to`, replacing whatever `to` is.
  virtual int RenameEntry(int dir, const std::string& from,
                          const std::string& to);
  /// Gives the file of `from` the name `to` as well: EEXIST when `to` is
  /// taken.
  virtual int LinkEntry(int dir, const std::string& from,
                        const std::string& to);
  /// Deletes the entry `name`.
  virtual int UnlinkEntry(int dir, const std::string& name);

 private:
  void WriteTerminal(std::string_view bytes);
  // An exclusive lock on an open file, without waiting: EWOULDBLOCK when
  // another holder has it.
  static int LockExclusive(int file);
  // Moves the entry `name` to a free name of the deletion's own, *aside.
  int MoveAside(int dir, const std::string& name, std::string* aside);
  // Gives the entry `aside` the name `name` back, only while `name` is
  // free: EEXIST when it is taken.
  int GiveNameBack(int dir, const std::string& aside, const std::string& name);

  int terminal_ = -1;  // the controlling terminal; -1 without one
  // Messages open without access-time updates; messages are opened on
  // several threads at once.
  std::atomic<bool> useNoAtime_{true};
};

}  // namespace gumbit

#endif  // GUMBIT_PLATFORM_POSIX_PLATFORM_H_
