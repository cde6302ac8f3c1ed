#include "files/control_file.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "dos/dir_search.h"
#include "dos/file_ops.h"
#include "dos/system_path.h"
#include "platform/platform.h"
#include "text/text.h"

namespace gumbit {
namespace {

constexpr char kCtrlZ = 26;

bool IsMarkerLine(std::string_view line) {
  return UpperCase(TrimLeft(line.substr(0, 4))) == "AREA";
}

}  // namespace

ControlFile ParseControlFile(std::string_view bytes) {
  ControlFile control;
  size_t areaCount = 0;
  size_t linesRead = 0;
  size_t pos = 0;
  const size_t size = bytes.size();
  std::string line;
  for (;;) {
    // The file has ended when nothing but NUL bytes is left before its end
    // or a Ctrl-Z: NULs are dropped, so they cannot start a line either.
    size_t start = pos;
    while (start < size && bytes[start] == '\0') ++start;
    if (start >= size || bytes[start] == kCtrlZ) break;
    pos = start;
    line.clear();
    while (pos < size) {
      char c = bytes[pos++];
      if (c == kCtrlZ) {
        pos = size;
        break;
      }
      if (c == '\0') continue;
      if (c == '\n') break;
      if (c == '\r') {
        // A line feed after it (NULs between dropped) ends the same line.
        size_t after = pos;
        while (after < size && bytes[after] == '\0') ++after;
        if (after < size && bytes[after] == '\n') pos = after + 1;
        break;
      }
      line.push_back(c);
    }

    if (areaCount > 0 || IsMarkerLine(line)) {
      if (areaCount >= 1) {
        std::string trimmed = TrimLeft(line);
        std::string entry;
        if (!trimmed.empty() &&
            !IsBlankOrControlCode(static_cast<unsigned char>(trimmed[0]))) {
          entry = line;
          if (entry.back() != '\\' && entry.back() != '/') entry.push_back('\\');
        }
        control.areas.push_back(std::move(entry));
      }
      if (areaCount == 0) control.marker = line;
      ++areaCount;
    } else {
      if (linesRead > 0) control.names.push_back(UpperCase(line));
      ++linesRead;
    }
  }
  if (areaCount > 0) control.areas.emplace_back();
  return control;
}

bool IsBlankArea(std::string_view area) {
  return area.find_first_not_of(' ') == std::string_view::npos;
}

bool ReadControlFile(Platform& platform, ControlFile& control,
                     FileHandle& held) {
  auto name = FindRegularInCurrentDirectory(platform, kControlFileName,
                                            sites::kFindControlFile);
  if (!name) return false;
  BoardLock lock = LockBoardOrStop(platform, *name,
                                   "another run is using Gumbit.Ctl here",
                                   sites::kLockControlFile);
  held = std::move(lock.held);
  std::string bytes;
  if (lock.directoryRefused != 0) {
    // Locked itself: read through the lock's own handle (where the system
    // keeps such locks even from other handles of this process).
    bytes = held.ReadWholeOrStop(sites::kReadControlFile);
  } else {
    FileHandle file =
        OpenForReadingOrStop(platform, *name, sites::kOpenControlFile);
    bytes = file.ReadWholeOrStop(sites::kReadControlFile);
  }
  control = ParseControlFile(bytes);
  control.fileName = *name;
  control.directoryLockRefused = lock.directoryRefused;
  return true;
}

std::optional<ControlFileSavedAsText> FindControlFileSavedAsText(
    Platform& platform) {
  auto name = FindRegularInCurrentDirectory(
      platform, std::string(kControlFileName) + ".txt", sites::kFindControlFile);
  if (!name) return std::nullopt;
  FileStatus status;
  return ControlFileSavedAsText{
      *name, platform.StatEntry(kCurrentDirectory, std::string(kControlFileName),
                                &status) == ENOENT};
}

std::optional<std::string> MarkerLineAsArea(Platform& platform,
                                            const ControlFile& control) {
  if (control.areas.empty()) return std::nullopt;  // no marker line
  std::string path = control.marker;
  if (path.back() != '\\' && path.back() != '/') path.push_back('\\');
  const std::string systemPath = SystemPathOf(path);
  int dir = -1;
  if (platform.OpenDirectory(systemPath, &dir) != 0) return std::nullopt;
  std::vector<DirEntry> entries;
  const bool listed = platform.ListDirectory(dir, &entries) == 0;
  platform.CloseDirectory(dir);
  if (!listed) return std::nullopt;
  // Every file the walk would find there counts, also one whose name holds
  // a control code (which the walk names and passes over).
  for (const DirEntry& entry : entries)
    if (KindOfEntry(entry, "*.MSG") != EntryKind::kPassedOver)
      return systemPath;
  return std::nullopt;
}

}  // namespace gumbit
