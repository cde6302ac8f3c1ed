// Directory search: find first / find next over one private search state.
//
// A search takes a pattern "directory/name-pattern" (the part after the last
// "\" or "/" is the name pattern, with the wildcards * and ?, matched without
// regard to letter case; "\" in the directory part is read as "/"). The
// text of the pattern ends at its first NUL. Only regular files are found:
// no directories, devices, FIFOs, sockets or symbolic links, and no names
// beginning with "." (hidden).
//
// Result codes:
//    0  an entry was found
//    2  no entry matches (the directory exists)
//    3  the directory does not exist
//   18  no more entries (FindNext after the last one)
//   -1  empty pattern (nothing searched, the found entry unchanged)
//
// The state is a snapshot of the matching names taken by FindFirst, so
// deleting files of the directory between two steps never makes the walk
// skip or repeat an entry. After a failed step the found entry stays what
// the last successful step found (zeros before the first one). A directory
// that exists but cannot be read stops the run.
#ifndef GUMBIT_DOS_DIR_SEARCH_H_
#define GUMBIT_DOS_DIR_SEARCH_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace gumbit {

constexpr int kFoundEntry = 0;
constexpr int kNoMatch = 2;
constexpr int kDirectoryMissing = 3;
constexpr int kNoMoreFiles = 18;
constexpr int kEmptyPattern = -1;

/// Packed time and date of the old disk system.
struct PackedTime {
  uint16_t time = 0;  // bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
  uint16_t date = 0;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
};
PackedTime PackModificationTime(int64_t secondsSinceEpoch);
void DecodePackedTime(uint16_t time, int& hours, int& minutes, int& seconds);
void DecodePackedDate(uint16_t date, int& month, int& day, int& year);

class DirectorySearch {
 public:
  explicit DirectorySearch(Platform& platform) : platform_(platform) {}
  ~DirectorySearch() { CloseDirectory(); }
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  /// Starts a new search (abandoning the one in progress). Attribute 0 finds
  /// ordinary files, the only kind this search finds at all.
  int FindFirst(std::string_view pattern, int attributes = 0);
  /// Continues the search; keeps failing after a failed step until the next
  /// FindFirst.
  int FindNext();

  /// Writes the found name over the start of `name` (which must hold at
  /// least 12 characters, else -1 and nothing changes; a longer name widens
  /// it) and gives the number of characters written (0 before any find).
  int GetFoundName(std::string& name) const;
  /// Attribute byte: 0x20 archive, plus 0x01 when the file is read-only.
  int GetFoundAttr() const;
  /// Size in two 16-bit halves, each as its 16-bit pattern.
  void GetFoundSize(int16_t& low, int16_t& high) const;
  void GetFoundTime(int& hours, int& minutes, int& seconds) const;
  void GetFoundDate(int& month, int& day, int& year) const;

  /// The name of the entry found, as it stands on disk.
  const std::string& FoundName() const { return foundName_; }
  /// The directory of the search in progress, for opening found names.
  int Directory() const { return directory_; }
  /// The path the directory of the search was opened by ("" for the
  /// current directory).
  const std::string& DirectoryPath() const { return directoryPath_; }
  /// The entries still to come, in the order FindNext will report them.
  size_t Pending() const { return matches_.size() - next_; }
  const std::string& PendingName(size_t i) const { return matches_[next_ + i]; }

 private:
  void CloseDirectory();
  void Take(size_t index);
  void LoadFoundStatus() const;

  Platform& platform_;
  int directory_ = -1;              // handle of the searched directory
  bool ownsDirectory_ = false;
  std::string directoryPath_;
  std::vector<DirEntry> listing_;     // storage reused from area to area
  std::vector<std::string> matches_;  // snapshot of the matching names
  size_t next_ = 0;                 // index of the next entry to report
  bool active_ = false;             // FindNext may still find entries

  std::string foundName_;           // the entry found last
  mutable bool statusLoaded_ = true;
  mutable FileStatus foundStatus_;  // zeros before the first find
  mutable bool foundHasStatus_ = false;
};

/// Case-blind match of a name against a pattern with * and ?.
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace gumbit

#endif  // GUMBIT_DOS_DIR_SEARCH_H_
