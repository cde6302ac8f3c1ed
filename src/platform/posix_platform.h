// The platform layer on POSIX: files through descriptors (openat, unlinkat),
// the console on standard output, terminal control on the controlling terminal.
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

  void WriteConsole(std::string_view bytes) override;
  void ClearScreen() override;
  void PlaceCursor(int row, int column) override;
  bool ConsoleIsInteractive() override;
  void WaitForKey() override;
  void WriteDiagnostic(std::string_view line) override;
  std::string ErrorText(int error) override;
  std::string CurrentDirectoryPath() override;
  ClockReading Now() override;
  int OpenDirectory(const std::string& path, int* dir) override;
  int ListDirectory(int dir, std::vector<DirEntry>* entries) override;
  void CloseDirectory(int dir) override;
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
  int LockCurrentDirectory(int* file) override;
  int RemoveOpen(int dir, const std::string& name, int file,
                 bool* nameAtClose) override;
  int RemoveIfSame(int dir, const std::string& name, uint64_t device,
                   uint64_t inode) override;
  int UsableProcessors() override;
  int OpenFileLimit() override;
  int UseOwnFileTable() override;

 private:
  void WriteTerminal(std::string_view bytes);
  // An exclusive lock on an open file, without waiting: EWOULDBLOCK when
  // another holder has it.
  static int LockExclusive(int file);
  // Deletes a directory entry (never follows a link).
  int Remove(int dir, const std::string& name);

  int terminal_ = -1;  // the controlling terminal; -1 without one
  // Messages open without access-time updates; messages are opened on
  // several threads at once.
  std::atomic<bool> useNoAtime_{true};
};

}  // namespace gumbit

#endif  // GUMBIT_PLATFORM_POSIX_PLATFORM_H_
