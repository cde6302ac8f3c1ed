// The platform layer on Windows (Win32), in place of the POSIX one.
//
// Files are Win32 handles and directories are paths (each with a handle
// held open on the directory itself, for its status), each kept in a table
// under the small number the interface hands out. Names are UTF-16 on the
// system and WTF-8 bytes in the program (wide_names.h). Both "\" and "/"
// separate the parts of a path, and the file system finds names in any
// letter case. Win32 error codes are turned into the errno numbers of the
// interface by ErrnoForSystemError, so the stops read as on POSIX.
#ifndef GUMBIT_PLATFORM_WIN32_PLATFORM_H_
#define GUMBIT_PLATFORM_WIN32_PLATFORM_H_

#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace gumbit {

/// The errno number for a Win32 error code (GetLastError).
int ErrnoForSystemError(unsigned long code);

class Win32Platform : public Platform {
 public:
  Win32Platform();
  ~Win32Platform() override;
  // The open handles and the console belong to the object.
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  int WriteConsole(std::string_view bytes) override;
  void ClearScreen() override;
  void PlaceCursor(int row, int column) override;
  bool ConsoleIsInteractive() override;
  void WaitForKey() override;
  ClockReading Now() override;
  int OpenDirectory(const std::string& path, int* dir) override;
  int ListDirectory(int dir, std::vector<DirEntry>* entries) override;
  void CloseDirectory(int dir) override;
  int DuplicateDirectory(int dir, int* copy) override;
  int SyncDirectory(int dir) override;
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
  int RemoveOpen(int dir, const std::string& name, int file,
                 bool* nameAtClose, std::string* keptAs) override;
  int LockCurrentDirectory(int* file) override;
  int UsableProcessors() override;
  int OpenFileLimit() override;
  int UseOwnFileTable() override;
  void WriteDiagnostic(std::string_view line) override;
  std::string ErrorText(int error) override;
  std::string CurrentDirectoryPath() override;
  std::string RenameCommand() override { return "ren"; }

 private:
  // The system path of `name` in directory `dir`, in UTF-16.
  std::wstring PathOf(int dir, const std::string& name);
  void* HandleOf(int file);
  int AddHandle(void* handle);
  int StatPath(const std::wstring& path, bool followLinks, FileStatus* status);
  bool WriteScreenControl(std::string_view sequence);

  struct Directory {
    std::wstring path;      // ends in a separator; empty: the slot is free
    void* handle = nullptr;  // the directory itself, opened for its status
  };

  std::mutex mutex_;                     // guards both tables
  std::vector<Directory> directories_;   // by handle
  std::vector<void*> files_;             // by handle; null: free
  void* screen_ = nullptr;  // the console's screen buffer; null without one
  bool ownsScreen_ = false;
};

}  // namespace gumbit

#endif  // GUMBIT_PLATFORM_WIN32_PLATFORM_H_
