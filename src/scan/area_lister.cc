#include "scan/area_lister.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "scan/message_number.h"
#include "scan/threads.h"

namespace gumbit {
namespace {

// Listing a directory not in the cache is mostly waiting for the disk, so
// more listings are kept in flight than there are processors; past this
// many the directories' own locks set the pace.
constexpr int kMinListers = 8;
constexpr int kMaxListers = 16;

bool SameDirectory(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace

bool PlanCheck(const std::string& name, int16_t lastSeen,
               std::vector<std::string>* planned) {
  std::optional<int16_t> number = TryMessageNumberOf(name);
  if (!number) return false;  // the walk stops the run here
  if (lastSeen < *number) planned->push_back(name);
  return true;
}

void PlanChecks(const std::vector<std::string>& walkOrder, size_t from,
                int16_t lastSeen, std::vector<std::string>* planned) {
  planned->clear();
  for (size_t i = from; i < walkOrder.size(); ++i)
    if (!PlanCheck(walkOrder[i], lastSeen, planned)) break;
}

int AreaListers(int processors) {
  return HelpersFor(processors, kMinListers, kMaxListers);
}

AreaLister::AreaLister(Platform& platform, NameOrder order, int threads,
                       size_t mostAhead, const NameMatcher& matcher,
                       bool headerOnly)
    : platform_(platform),
      order_(order),
      threadCount_(mostAhead > 0 ? threads : 0),
      mostAhead_(mostAhead),
      matcher_(matcher),
      headerOnly_(headerOnly) {}

AreaLister::~AreaLister() { StopThreads(mutex_, quitting_, work_, threads_); }

void AreaLister::Start(std::vector<std::string> patterns,
                       std::vector<std::optional<int16_t>> checkAbove) {
  if (threadCount_ <= 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    patterns_ = std::move(patterns);
    checkAbove_ = std::move(checkAbove);
    areas_ = std::vector<Area>(patterns_.size());
    walked_.assign(patterns_.size(), std::nullopt);
  }
  // No more threads than areas to list.
  const size_t areas = static_cast<size_t>(
      std::count_if(patterns_.begin(), patterns_.end(),
                    [](const std::string& pattern) { return !pattern.empty(); }));
  const int threads = static_cast<int>(
      std::min(areas, static_cast<size_t>(threadCount_)));
  StartThreads(threads_, threads, [this] { Work(); });
}

void AreaLister::Work() {
  // Without memory for its reader it never lists.
  std::optional<MessageReader> reader;
  try {
    reader.emplace(platform_, matcher_, headerOnly_);
  } catch (const std::bad_alloc&) {
    return;
  }
  std::vector<DirEntry> entries;  // kept from listing to listing
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Room: the walk's next area always; the others within the bounds.
    work_.wait(lock, [&] {
      return quitting_ ||
             (next_ < areas_.size() &&
              (next_ <= walkedCount_ + 1 ||
               (next_ <= walkedCount_ + mostAhead_ &&
                namesAhead_ < kMostNames)));
    });
    if (quitting_) return;
    const size_t index = next_++;
    Area& area = areas_[index];
    if (area.state != State::kWaiting || patterns_[index].empty()) continue;
    area.state = State::kListing;
    // Taken before the directory is opened: deletions of areas walked by
    // then are in what it lists.
    area.walkedBefore = walkedCount_;
    area.deletedBefore = deleted_.size();
    lock.unlock();
    std::optional<ListedArea> made;
    try {
      const std::string pattern = patterns_[index];
      made.emplace(ListedArea{
          DirectoryListing(platform_, pattern, order_, entries), {}, {}});
      PreRead(*reader, index, *made);
    } catch (const std::bad_alloc&) {
      // Out of memory: the area is left for the walk to list (what was
      // made of it closes its directory), and this lister stops.
      made.reset();
      lock.lock();
      area.state = State::kWaiting;
      listed_.notify_all();
      return;
    }
    ListedArea& listed = *made;
    lock.lock();
    area.names = listed.listing.size();
    area.listed = std::move(listed);
    namesAhead_ += area.names;
    area.state = State::kListed;
    listed_.notify_all();
  }
}

// Reads and matches the messages the walk will check in the area, when
// they are few. (checkAbove_ is set before the threads start and never
// changes.)
void AreaLister::PreRead(MessageReader& reader, size_t index,
                         ListedArea& area) {
  if (!area.listing.Complete() || !checkAbove_[index]) return;
  PlanChecks(area.listing.names(), 0, *checkAbove_[index], &area.planned);
  if (area.planned.empty() || area.planned.size() > kMostPreRead) return;
  area.preRead.resize(area.planned.size());
  for (size_t i = 0; i < area.planned.size(); ++i)
    reader.Read(area.listing.directory(), area.planned[i], area.preRead[i]);
}

// True when an area walked since the listing began (`walkedBefore` areas
// were walked then) is its directory: what that pass deleted may still be
// listed. Areas up to `index` are walked by now.
bool AreaLister::SameDirectoryWalkedSince(const DirectoryListing& listing,
                                          size_t walkedBefore,
                                          size_t index) const {
  const FileStatus& listed = *listing.status();
  for (size_t k = walkedBefore; k < index; ++k)
    if (walked_[k] && SameDirectory(*walked_[k], listed)) return true;
  return false;
}

// True when deletions were made in the listing's directory since it began
// (`deletedBefore` entries of deleted_ were there then).
bool AreaLister::DeletedInSince(const DirectoryListing& listing,
                                size_t deletedBefore) const {
  const FileStatus& listed = *listing.status();
  for (size_t k = deletedBefore; k < deleted_.size(); ++k)
    if (SameDirectory(deleted_[k], listed)) return true;
  return false;
}

// True when the listing's path still leads to the directory listed, and
// that directory has not changed since (no entry added, removed or
// renamed).
bool AreaLister::StillAsListed(const DirectoryListing& listing) {
  const FileStatus& listed = *listing.status();
  FileStatus now, there;
  if (platform_.DirectoryStatus(listing.directory(), &now) != 0 ||
      now.modifiedNs != listed.modifiedNs || now.changedNs != listed.changedNs)
    return false;
  if (listing.directory() == kCurrentDirectory) return true;
  return platform_.StatTarget(kCurrentDirectory, listing.directoryPath(),
                              &there) == 0 &&
         SameDirectory(there, listed);
}

std::optional<ListedArea> AreaLister::Take(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (index >= areas_.size()) return std::nullopt;
  Area& area = areas_[index];
  if (area.state == State::kWaiting) {
    area.state = State::kTaken;  // no lister is to start on it now
    return std::nullopt;
  }
  listed_.wait(lock, [&] { return area.state != State::kListing; });
  if (area.state != State::kListed) return std::nullopt;
  area.state = State::kTaken;
  namesAhead_ -= area.names;
  work_.notify_all();
  ListedArea listed = std::move(area.listed);
  // A listing that met a failure is made again by the walk, which meets it
  // at its own moment (or not: the directory may be there by now, or the
  // walk have open files to spare).
  const bool keep =
      listed.listing.Complete() &&
      !SameDirectoryWalkedSince(listed.listing, area.walkedBefore, index) &&
      !DeletedInSince(listed.listing, area.deletedBefore);
  lock.unlock();
  if (!keep || !StillAsListed(listed.listing))
    return std::nullopt;  // the listing closes the directory it held
  return listed;
}

void AreaLister::Walked(size_t index, std::optional<FileStatus> directory) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= walked_.size()) return;
    walked_[index] = directory;
    walkedCount_ = index + 1;
  }
  work_.notify_all();
}

void AreaLister::Deleted(const std::vector<FileStatus>& directories) {
  if (directories.empty() || threadCount_ <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  deleted_.insert(deleted_.end(), directories.begin(), directories.end());
}

}  // namespace gumbit
