// Directory search: find first / find next over one private search state.
//
// A search takes a pattern "directory/name-pattern" (the part after the last
// "\" or "/" is the name pattern, with the wildcards * and ?, matched without
// regard to letter case; "\" in the directory part is read as "/" on POSIX), given
// as a counted text: nothing needs to be appended to it. A NUL would end it
// (no name of the system holds one). Only regular files are found:
// no directories, devices, FIFOs, sockets or symbolic links, and no names
// beginning with "." (hidden). Nor are names that hold a byte below 32: a
// DOS search never yields one, and a Ctrl-Z, ESC or line feed in a name
// would end the log or move the terminal's cursor wherever the name is
// shown. Those that match the pattern are kept apart (ControlNamed).
//
// Result codes:
//    0  an entry was found
//    2  no entry matches (the directory exists)
//    3  the directory does not exist
//   18  no more entries (FindNext after the last one)
//   -1  empty pattern (nothing searched, the found entry unchanged)
//
// The state is a snapshot of the matching names taken by FindFirst (or
// FindFirstFrom, or the listing Begin takes), so deleting files of the
// directory between two steps never makes the walk skip or repeat an
// entry. A search made with an order walks its snapshot by ascending key of
// the names, ties by the names' bytes; without one it keeps the listing's
// order. After a failed step the found entry stays what the last
// successful step found (an empty name before the first one). A directory
// that exists but cannot be read stops the run.
//
// A walk over an area starts with FindFirst, or with Begin on a listing
// made ahead on another thread, or (listing the area again on the way)
// with FindFirstFrom; it goes on with FindNext and opens each found name
// in Directory. It plans what it will check from the found name and the
// names still to come (Pending, PendingName), hands the directory's path
// and ListedStatus to its helpers, and names a missing directory
// (DirectoryPath, DirectoryError) and the names passed over (ControlNamed).
#ifndef GUMBIT_DOS_DIR_SEARCH_H_
#define GUMBIT_DOS_DIR_SEARCH_H_

#include <optional>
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

/// The key a search orders its names by (see DirectorySearch).
using NameOrder = double (*)(std::string_view name);

/// What a search makes of one directory entry (see above).
enum class EntryKind {
  kPassedOver,    // no regular file, a hidden name, or no match
  kFound,         // a regular file whose name matches
  kControlNamed,  // one that matches, yet its name holds a control code
};
/// The search's one rule for an entry of the listing and the name pattern
/// `namePattern` (the part of the pattern after its directory).
EntryKind KindOfEntry(const DirEntry& entry, std::string_view namePattern);

/// What FindFirst lists: the directory of a pattern opened, its matching
/// names (in order, when an order is given) and whatever failed, as data.
/// Making one stops nothing and shows nothing, so it may be made on another
/// thread ahead of the search that takes it (DirectorySearch::Begin); it
/// owns the directory handle until then.
class DirectoryListing {
 public:
  DirectoryListing() = default;
  /// Lists the directory of the non-empty `pattern` (see FindFirst);
  /// `entries` is storage for the listing's entries, kept by the caller
  /// from listing to listing.
  DirectoryListing(Platform& platform, std::string_view pattern,
                   NameOrder order, std::vector<DirEntry>& entries);
  ~DirectoryListing();
  DirectoryListing(DirectoryListing&& other) noexcept;
  DirectoryListing& operator=(DirectoryListing&& other) noexcept;

  /// The open directory (kCurrentDirectory for a pattern without one), -1
  /// when it could not be opened.
  int directory() const { return directory_; }
  /// How many names matched, and the names (in order).
  size_t size() const { return matches_.size(); }
  const std::vector<std::string>& names() const { return matches_; }
  /// The directory as the system got its path, and its status as it was
  /// listed (taken just before the listing); nothing when it was not.
  const std::string& directoryPath() const { return directoryPath_; }
  const std::optional<FileStatus>& status() const { return status_; }
  /// True when the directory was opened, its status taken and it was
  /// listed, all without a failure.
  bool Complete() const {
    return openError_ == 0 && listError_ == 0 && status_.has_value();
  }

 private:
  friend class DirectorySearch;
  void Release();

  Platform* platform_ = nullptr;
  std::string directoryPath_;         // as the system got it
  int directory_ = -1;
  bool ownsDirectory_ = false;
  int openError_ = 0;                 // the directory could not be opened
  int listError_ = 0;                 // it could not be listed
  std::optional<FileStatus> status_;  // of the directory, before listing
  std::vector<std::string> matches_;  // the matching names
  std::vector<std::string> controlNamed_;
};

class DirectorySearch {
 public:
  explicit DirectorySearch(Platform& platform, NameOrder order = nullptr)
      : platform_(platform), order_(order) {}
  ~DirectorySearch() { CloseDirectory(); }
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  /// Starts a new search (abandoning the one in progress); it finds
  /// ordinary files only.
  int FindFirst(std::string_view pattern);
  /// FindFirst on a listing made before (with this search's order); the
  /// failures met making it stop the run here.
  int Begin(DirectoryListing listing);
  /// FindFirst, going on from `from`: the entry found is the first of the
  /// new listing that does not come before `from` in the search's order
  /// (`from` itself when it is listed again); kNoMoreFiles when none is.
  int FindFirstFrom(std::string_view pattern, const std::string& from);
  /// Continues the search; keeps failing after a failed step until the next
  /// FindFirst.
  int FindNext();


  /// The name of the entry found, as it stands on disk.
  const std::string& FoundName() const { return foundName_; }
  /// The directory of the search in progress, for opening found names.
  int Directory() const { return directory_; }
  /// The directory part of the last pattern as the system got it ("" for
  /// the current directory), and the system's error number when FindFirst
  /// gave kDirectoryMissing (0 otherwise).
  const std::string& DirectoryPath() const { return directoryPath_; }
  int DirectoryError() const { return directoryError_; }
  /// The status of the directory searched, as it was listed (nothing when
  /// it could not be opened).
  const std::optional<FileStatus>& ListedStatus() const { return listedStatus_; }
  /// The names FindFirst passed over because they hold a byte below 32,
  /// although they match the pattern, in the listing's order.
  const std::vector<std::string>& ControlNamed() const { return controlNamed_; }
  /// The entries still to come, in the order FindNext will report them.
  size_t Pending() const { return matches_.size() - next_; }
  const std::string& PendingName(size_t i) const { return matches_[next_ + i]; }

 private:
  void CloseDirectory();
  void Report(size_t index);

  Platform& platform_;
  NameOrder order_;                 // nullptr: the listing's order
  int directory_ = -1;              // handle of the searched directory
  std::string directoryPath_;       // its path as the system got it
  int directoryError_ = 0;          // why it could not be opened
  std::optional<FileStatus> listedStatus_;
  bool ownsDirectory_ = false;
  std::vector<DirEntry> entries_;     // storage reused from area to area
  std::vector<std::string> matches_;  // snapshot of the matching names
  std::vector<std::string> controlNamed_;  // matching, yet no DOS name
  size_t next_ = 0;                 // index of the next entry to report
  bool active_ = false;             // FindNext may still find entries

  std::string foundName_;           // the entry found last
};

/// Case-blind match of a name against a pattern with * and ?.
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace gumbit

#endif  // GUMBIT_DOS_DIR_SEARCH_H_
