// Listing areas ahead of the walk, on threads of their own.
//
// The walk lists an area (open, list, match, order: a DirectoryListing)
// when it comes to it. An AreaLister lists the areas after the walk's one
// ahead of it, at most a few areas and kMostNames names ahead, so that
// the walk finds each area listed and goes straight to its messages.
//
// A listing made ahead is the walk's only while it is the listing the walk
// would make itself. When the walk comes to the area, the area's path must
// still lead to the directory listed and the directory must be unchanged
// since (its modification and change times: adding, removing or renaming
// an entry changes them); and no area walked since the listing began may
// be the same directory (the same area line twice, another spelling, a
// link to it), nor may deletions waiting in a batch have been made there
// since, as they might have come in the same tick of the file system's
// clock. Otherwise the walk lists the area again itself, as
// it does an area whose listing ahead met a failure (the walk meets it, or
// not, at its own moment).
//
// An area with few messages to check (at most kMostPreRead, as the night's
// run has) gets them read and matched by the lister too, right after its
// listing (MessageReader: changes nothing, shows nothing), so that the walk
// only commits them; a message read so is confirmed like any read ahead of
// the walk, and one whose reading failed is read again by the walk.
#ifndef GUMBIT_SCAN_AREA_LISTER_H_
#define GUMBIT_SCAN_AREA_LISTER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dos/dir_search.h"
#include "scan/message_check.h"

namespace gumbit {

class NameMatcher;
class Platform;

/// An area as listed ahead: its listing, the messages the walk will check
/// (in its order) and, for few of them, what reading each found.
struct ListedArea {
  DirectoryListing listing;
  std::vector<std::string> planned;
  std::vector<MessageRead> preRead;  // empty, or one for each planned
};

/// The walk's rule, applied ahead of it: adds `name` to `planned` when the
/// walk will check it (its number is above `lastSeen`); false when the
/// walk stops the run at it (a number outside 16 bits), so that nothing
/// after it is planned.
bool PlanCheck(const std::string& name, int16_t lastSeen,
               std::vector<std::string>* planned);
/// The rule over the names of `walkOrder` from `from` on, in its order.
void PlanChecks(const std::vector<std::string>& walkOrder, size_t from,
                int16_t lastSeen, std::vector<std::string>* planned);

/// Threads that list areas ahead for `processors` usable processors: none
/// for one (the walk lists every area itself).
int AreaListers(int processors);

class AreaLister {
 public:
  /// Names held in listings ahead of the walk at most (the walk's next
  /// area is always listed ahead).
  static constexpr size_t kMostNames = size_t{1} << 18;
  /// Areas with more messages to check are read by the walk's workers.
  static constexpr size_t kMostPreRead = 64;

  /// Up to `threads` threads (started by Start), listing at most
  /// `mostAhead` areas ahead of the walk; none when either is 0. Messages
  /// are read and matched with `matcher` (HEADER: `headerOnly`).
  AreaLister(Platform& platform, NameOrder order, int threads,
             size_t mostAhead, const NameMatcher& matcher, bool headerOnly);
  /// Stops the threads and waits for them.
  ~AreaLister();
  AreaLister(const AreaLister&) = delete;
  AreaLister& operator=(const AreaLister&) = delete;

  /// Begins listing the areas of `patterns`: each area's search pattern,
  /// in walk order ("" for an area that is not listed), with the number
  /// above which its messages are checked (nothing: none are read, RESET).
  void Start(std::vector<std::string> patterns,
             std::vector<std::optional<int16_t>> checkAbove);
  /// Area `index` as listed ahead, when its listing is still the one the
  /// walk would make; nothing when the walk is to list the area itself.
  std::optional<ListedArea> Take(size_t index);
  /// True once Start has threads listing areas ahead of the walk.
  bool ListsAhead() const { return !threads_.empty(); }
  /// The walk is done with area `index`: its deletions have been made, or
  /// wait in a batch (Deleted tells when they are made). `directory` is
  /// the directory it walked (nothing when there was none).
  void Walked(size_t index, std::optional<FileStatus> directory);
  /// Deletions were made in these directories just now (a batch was
  /// settled): listings of them begun before are made again.
  void Deleted(const std::vector<FileStatus>& directories);

 private:
  enum class State { kWaiting, kListing, kListed, kTaken };
  struct Area {
    State state = State::kWaiting;
    ListedArea listed;
    size_t walkedBefore = 0;  // areas walked when the listing began
    size_t deletedBefore = 0;  // entries of deleted_ then
    size_t names = 0;         // names the listing holds
  };

  void Work();
  void PreRead(MessageReader& reader, size_t index, ListedArea& area);
  bool SameDirectoryWalkedSince(const DirectoryListing& listing,
                                size_t walkedBefore, size_t index) const;
  bool DeletedInSince(const DirectoryListing& listing,
                      size_t deletedBefore) const;
  bool StillAsListed(const DirectoryListing& listing);

  Platform& platform_;
  const NameOrder order_;
  const int threadCount_;
  const size_t mostAhead_;
  const NameMatcher& matcher_;
  const bool headerOnly_;

  std::mutex mutex_;
  std::condition_variable work_;    // listers wait for room
  std::condition_variable listed_;  // the walk waits for a listing
  std::vector<std::string> patterns_;
  std::vector<std::optional<int16_t>> checkAbove_;
  std::vector<Area> areas_;
  std::vector<std::optional<FileStatus>> walked_;  // by area
  std::vector<FileStatus> deleted_;  // directories deleted in, in order
  size_t next_ = 0;         // the next area no lister has claimed
  size_t walkedCount_ = 0;  // areas the walk is done with
  size_t namesAhead_ = 0;
  bool quitting_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace gumbit

#endif  // GUMBIT_SCAN_AREA_LISTER_H_
