// An in-memory platform: the current directory and one area directory as
// maps of name to bytes, the console as a string, the clock fixed, one
// thread. Used by the unit tests of the console, the log, the state file
// and the commit of messages read ahead, and by the message-report and
// state-file fuzz targets, where a real file system would be too slow or
// too coarse (its times and inode numbers are the test's to set).
//
// Files are regular, on device 1, with an inode number each; a file can
// claim more bytes than it holds (it shrank after its size was taken).
// Writing a read-only file and opening a missing one without kCreate fail
// as the system would. Reads may be cut short on request.
#ifndef GUMBIT_TESTS_MEMORY_PLATFORM_H_
#define GUMBIT_TESTS_MEMORY_PLATFORM_H_

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace gumbit::testing {

struct MemoryFile {
  std::string bytes;
  bool readOnly = false;
  uint64_t inode = 0;
  uint64_t missing = 0;  // bytes the size claims beyond the real ones
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
};

class MemoryPlatform : public Platform {
 public:
  /// The handle of the one area directory.
  static constexpr int kAreaDirectory = 7;

  std::map<std::string, MemoryFile> current, area;
  std::string console;
  std::vector<std::string> diagnostics;
  ClockReading clock{2026, 12, 22, 10, 0, 0, 0};
  /// When set, a read that could give n bytes gives readSize(n) of them
  /// (1 to n).
  std::function<size_t(size_t)> readSize;

  size_t OpenCount() const { return open_.size(); }
  bool IsOpen(int dir, const std::string& name) const {
    for (auto& [fd, file] : open_)
      if (file.dir == dir && file.name == name) return true;
    return false;
  }

  /// When set, what writing to the console answers (the bytes are lost
  /// when it is not 0).
  int consoleError = 0;
  /// Bytes the files may still grow by, all together (a disk filling up).
  uint64_t room = UINT64_MAX;
  /// Forcing to the disk, in order: "file NAME" or "directory N".
  std::vector<std::string> syncs;

  int WriteConsole(std::string_view bytes) override {
    if (consoleError != 0) return consoleError;
    console.append(bytes);
    return 0;
  }
  void ClearScreen() override {}
  void PlaceCursor(int, int) override {}
  bool ConsoleIsInteractive() override { return false; }
  void WaitForKey() override {}
  void WriteDiagnostic(std::string_view line) override {
    diagnostics.emplace_back(line);
  }
  std::string ErrorText(int error) override {
    return "error " + std::to_string(error);
  }
  ClockReading Now() override { return clock; }

  int OpenDirectory(const std::string&, int*) override { return ENOSYS; }
  int ListDirectory(int dir, std::vector<DirEntry>* entries) override {
    auto* files = Directory(dir);
    if (!files) return EBADF;
    entries->clear();
    for (auto& [name, file] : *files) entries->push_back({name, true});
    return 0;
  }
  void CloseDirectory(int) override {}
  int DuplicateDirectory(int dir, int* copy) override {
    if (!Directory(dir)) return EBADF;
    *copy = dir;
    return 0;
  }
  int SyncDirectory(int dir) override {
    if (!Directory(dir)) return EBADF;
    syncs.push_back("directory " + std::to_string(dir));
    return 0;
  }
  int DirectoryStatus(int dir, FileStatus* status) override {
    if (!Directory(dir)) return EBADF;
    *status = FileStatus{};
    status->directory = true;
    status->device = 1;
    status->inode = dir == kCurrentDirectory ? 1 : 2;
    return 0;
  }
  int StatEntry(int dir, const std::string& name, FileStatus* status) override {
    auto* files = Directory(dir);
    if (!files) return EBADF;
    auto it = files->find(name);
    if (it == files->end()) return ENOENT;
    Fill(it->second, status);
    return 0;
  }
  int StatTarget(int dir, const std::string& name, FileStatus* status) override {
    return StatEntry(dir, name, status);
  }
  int OpenFile(int dir, const std::string& name, OpenMode mode,
               int* fd) override {
    auto* files = Directory(dir);
    if (!files) return EBADF;
    auto it = files->find(name);
    const bool writing = mode == OpenMode::kReadWrite ||
                         mode == OpenMode::kWriteOnly ||
                         mode == OpenMode::kCreate;
    if (it == files->end()) {
      if (mode != OpenMode::kCreate) return ENOENT;
      it = files->emplace(name, MemoryFile{"", false, ++inodes_, 0}).first;
    }
    if (writing && it->second.readOnly) return EACCES;
    *fd = nextFd_++;
    open_[*fd] = OpenFileEntry{dir, name, writing};
    return 0;
  }
  int Status(int fd, FileStatus* status) override {
    MemoryFile* file = FileOf(fd);
    if (!file) return EBADF;
    Fill(*file, status);
    return 0;
  }
  int ReadIfInMemory(int, char*, size_t, uint64_t, size_t*) override {
    return ENOSYS;
  }
  int ReadAt(int fd, char* buffer, size_t size, uint64_t offset,
             size_t* got) override {
    MemoryFile* file = FileOf(fd);
    if (!file) return EBADF;
    *got = 0;
    if (offset >= file->bytes.size()) return 0;
    size_t n = std::min<uint64_t>(size, file->bytes.size() - offset);
    if (readSize && n > 0) n = readSize(n);
    std::memcpy(buffer, file->bytes.data() + offset, n);
    *got = n;
    return 0;
  }
  int WriteAt(int fd, std::string_view bytes, uint64_t offset,
              size_t* written) override {
    MemoryFile* file = FileOf(fd);
    if (!file || !open_[fd].writing) return EBADF;
    // What the disk has room for: the bytes that fit, the rest not written.
    size_t fits = bytes.size();
    if (offset + fits > file->bytes.size()) {
      const uint64_t growth = offset + fits - std::max<uint64_t>(file->bytes.size(), offset);
      if (growth > room) fits -= static_cast<size_t>(growth - room);
      room -= std::min<uint64_t>(growth, room);
    }
    if (file->bytes.size() < offset + fits)
      file->bytes.resize(offset + fits, '\0');
    std::memcpy(&file->bytes[offset], bytes.data(), fits);
    *written = fits;
    return 0;
  }
  int SyncFile(int fd) override {
    if (!FileOf(fd)) return EBADF;
    syncs.push_back("file " + open_[fd].name);
    return 0;
  }
  int SetFileSize(int fd, uint64_t size) override {
    MemoryFile* file = FileOf(fd);
    if (!file || !open_[fd].writing) return EBADF;
    if (size < file->bytes.size() && room != UINT64_MAX)
      room += file->bytes.size() - size;  // what a cut frees
    file->bytes.resize(size, '\0');
    return 0;
  }
  int Close(int fd) override { return open_.erase(fd) == 1 ? 0 : EBADF; }
  int RemoveOpen(int dir, const std::string& name, int fd,
                 bool* nameAtClose, std::string* keptAs) override {
    *nameAtClose = false;
    keptAs->clear();
    MemoryFile* open = FileOf(fd);
    if (!open) return EBADF;
    return RemoveHeldElsewhere(dir, name, 0, open->inode, keptAs);
  }
  int RemoveHeldElsewhere(int dir, const std::string& name, uint64_t device,
                          uint64_t inode, std::string* keptAs) override {
    (void)device;
    keptAs->clear();
    auto* files = Directory(dir);
    if (!files) return EBADF;
    auto it = files->find(name);
    if (it == files->end() || it->second.inode != inode) return ENOENT;
    if (it->second.readOnly) return EACCES;
    files->erase(it);
    return 0;
  }
  int UsableProcessors() override { return 1; }
  int OpenFileLimit() override { return 1024; }
  int UseOwnFileTable() override { return ENOSYS; }

 private:
  struct OpenFileEntry {
    int dir;
    std::string name;
    bool writing;
  };
  std::map<std::string, MemoryFile>* Directory(int dir) {
    if (dir == kCurrentDirectory) return &current;
    if (dir == kAreaDirectory) return &area;
    return nullptr;
  }
  MemoryFile* FileOf(int fd) {
    auto it = open_.find(fd);
    if (it == open_.end()) return nullptr;
    auto* files = Directory(it->second.dir);
    auto file = files->find(it->second.name);
    return file == files->end() ? nullptr : &file->second;
  }
  static void Fill(const MemoryFile& file, FileStatus* status) {
    *status = FileStatus{};
    status->size = file.bytes.size() + file.missing;
    status->regular = true;
    status->readOnly = file.readOnly;
    status->device = 1;
    status->inode = file.inode;
    status->modifiedNs = file.modifiedNs;
    status->changedNs = file.changedNs;
  }
  std::map<int, OpenFileEntry> open_;
  int nextFd_ = 3;
  uint64_t inodes_ = 100;
};

}  // namespace gumbit::testing

#endif  // GUMBIT_TESTS_MEMORY_PLATFORM_H_
