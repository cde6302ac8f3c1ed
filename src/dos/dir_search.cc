/*
 * Matches file names against a wildcard pattern, reads one directory into a filtered and
 * optionally sorted list, and hands the names out one by one. A DirectoryListing does the opening,
 * listing and sorting, and keeps platform errors as values instead of stopping the run.
 * DirectorySearch::Begin then takes over the listing's directory handle and names, and turns those
 * errors into a result code or a stopped run. FindNext works from the list already in memory, so
 * it needs a successful FindFirst or Begin before it. The handle has one owner at a time, tracked
 * by ownsDirectory_.
 */
#include "dos/dir_search.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <utility>

#include "dos/stop.h"
#include "dos/system_path.h"
#include "text/text.h"

namespace gumbit {
namespace {

unsigned char Fold(char c) { return UpperByte(static_cast<unsigned char>(c)); }

bool HoldsControlByte(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    return IsControlCode(static_cast<unsigned char>(c));
  });
}

}  // namespace

// Letters match without regard to case, '?' takes exactly one byte and '*' any run, even an empty
// one. An empty pattern matches only an empty name.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // "*" and a tail without wildcards ("*.MSG", the walk's pattern): the
  // name's end compared, without the general walk.
  if (!pattern.empty() && pattern[0] == '*' &&
      pattern.find_first_of("*?", 1) == std::string_view::npos) {
    const std::string_view tail = pattern.substr(1);
    // Keeps the subtraction below from wrapping around when the name is shorter than the tail.
    if (name.size() < tail.size()) return false;
    const std::string_view end = name.substr(name.size() - tail.size());
    for (size_t i = 0; i < tail.size(); ++i)
      if (Fold(tail[i]) != Fold(end[i])) return false;
    return true;
  }
  // Iterative glob with backtracking to the last star.
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star is first tried as matching nothing; its place is kept so that a later mismatch
      // can widen it.
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // The last star takes one more byte and matching resumes behind it. For "A*B?" and "ABXBC",
      // the first B and X use up the pattern too early, so the star grows to "BX" and the final
      // "BC" fits. Earlier stars never need another try.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The pattern is tested before the control bytes, so a control-named file is reported as such only
// if it would otherwise have been found.
EntryKind KindOfEntry(const DirEntry& entry, std::string_view namePattern) {
  if (!entry.regular || entry.name.empty() || entry.name[0] == '.' ||
      !MatchesPattern(entry.name, namePattern))
    return EntryKind::kPassedOver;
  return HoldsControlByte(entry.name) ? EntryKind::kControlNamed
                                      : EntryKind::kFound;
}

namespace {

// When the keys are whole numbers close together (message numbers, as a
// rule), puts the indexes of `keys` into `byKey` in ascending key, ties in
// their own order, by counting; false, with nothing done, otherwise.
bool CountIntoPlace(const std::vector<double>& keys, std::vector<size_t>& byKey) {
  int64_t lowest = 0, highest = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const double key = keys[i];
    // Written as a negated range so that NaN fails too; the bounds also keep the cast to int64_t
    // defined.
    if (!(key >= -2147483648.0 && key <= 2147483647.0) || key != std::floor(key))
      return false;
    const auto whole = static_cast<int64_t>(key);
    if (i == 0 || whole < lowest) lowest = whole;
    if (i == 0 || whole > highest) highest = whole;
  }
  const auto span = static_cast<uint64_t>(highest - lowest);
  // Bounds the counting table by the number of keys: 10 keys may span at most 1064, so one stray
  // large number falls back to the ordinary sort.
  if (span > 4 * static_cast<uint64_t>(keys.size()) + 1024) return false;
  std::vector<size_t> start(static_cast<size_t>(span) + 2, 0);
  auto slot = [lowest](double key) {
    return static_cast<size_t>(static_cast<int64_t>(key) - lowest);
  };
  // Counts go one slot too high, so the running sum leaves in each slot the first position for its
  // key. Keys 5, 3, 5 give sums 0, 1, 1, 3: the 3 goes to position 0, the two 5s to 1 and 2, and
  // byKey becomes 1, 0, 2.
  for (double key : keys) ++start[slot(key) + 1];
  for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  for (size_t i = 0; i < keys.size(); ++i) byKey[start[slot(keys[i])]++] = i;
  return true;
}

// The names in ascending key, ties by their bytes; each key is worked out
// once and the names move only at the end.
// A name's key in the order; NaN counts as the largest, which keeps the
// order a strict one.
double OrderKey(NameOrder order, std::string_view name) {
  const double key = order(name);
  return std::isnan(key) ? HUGE_VAL : key;
}

void SortByOrder(std::vector<std::string>& names, NameOrder order) {
  if (names.size() < 2) return;
  std::vector<double> keys(names.size());
  for (size_t i = 0; i < names.size(); ++i) keys[i] = OrderKey(order, names[i]);
  std::vector<size_t> byKey(names.size());
  if (CountIntoPlace(keys, byKey)) {
    // Equal keys, left in the listing's order: by the names' bytes.
    for (size_t run = 0; run < byKey.size();) {
      size_t end = run + 1;
      while (end < byKey.size() && keys[byKey[end]] == keys[byKey[run]]) ++end;
      if (end - run > 1)
        std::sort(byKey.begin() + static_cast<std::ptrdiff_t>(run),
                  byKey.begin() + static_cast<std::ptrdiff_t>(end),
                  [&names](size_t a, size_t b) { return names[a] < names[b]; });
      run = end;
    }
  } else {
    for (size_t i = 0; i < byKey.size(); ++i) byKey[i] = i;
    // Falling back on the names' bytes gives the same order as the counting path.
    std::sort(byKey.begin(), byKey.end(), [&](size_t a, size_t b) {
      if (keys[a] != keys[b]) return keys[a] < keys[b];
      return names[a] < names[b];
    });
  }
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (size_t i : byKey) sorted.push_back(std::move(names[i]));
  names = std::move(sorted);
}

}  // namespace

// For "AREA\*.MSG" the part up to and including the separator is opened and "*.MSG" filters the
// names. `entries` is the caller's buffer; names that are kept are moved out of it.
DirectoryListing::DirectoryListing(Platform& platform, std::string_view pattern,
                                   NameOrder order,
                                   std::vector<DirEntry>& entries)
    : platform_(&platform) {
  size_t nul = pattern.find('\0');
  if (nul != std::string_view::npos) pattern = pattern.substr(0, nul);
  size_t cut = pattern.find_last_of("\\/");
  std::string_view namePattern = pattern;
  if (cut == std::string_view::npos) {
    // The current directory is not opened here, so it is not owned and Release leaves it alone.
    directory_ = kCurrentDirectory;
  } else {
    directoryPath_ = SystemPathOf(pattern.substr(0, cut + 1));
    namePattern = pattern.substr(cut + 1);
    int dir = -1;
    openError_ = platform.OpenDirectory(directoryPath_, &dir);
    if (openError_) return;
    directory_ = dir;
    ownsDirectory_ = true;
  }
  // Out of memory from here on, the directory opened is closed again (no
  // destructor runs for a listing that was never made).
  try {
    FileStatus status;
    // A failed status call is not an error for the listing; status_ is simply left unset here.
    if (platform.DirectoryStatus(directory_, &status) == 0) status_ = status;
    listError_ = platform.ListDirectory(directory_, &entries);
    // The directory stays open and owned on this path; Begin or the destructor deals with it.
    if (listError_) return;
    matches_.reserve(entries.size());
    for (auto& entry : entries) {
      const EntryKind kind = KindOfEntry(entry, namePattern);
      if (kind == EntryKind::kFound)
        matches_.push_back(std::move(entry.name));
      else if (kind == EntryKind::kControlNamed)
        controlNamed_.push_back(std::move(entry.name));
    }
    if (order != nullptr) SortByOrder(matches_, order);
  } catch (...) {
    Release();
    throw;
  }
}

DirectoryListing::~DirectoryListing() { Release(); }

DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept {
  *this = std::move(other);
}

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
  if (this != &other) {
    Release();
    platform_ = other.platform_;
    directoryPath_ = std::move(other.directoryPath_);
    directory_ = other.directory_;
    ownsDirectory_ = other.ownsDirectory_;
    openError_ = other.openError_;
    listError_ = other.listError_;
    status_ = other.status_;
    matches_ = std::move(other.matches_);
    controlNamed_ = std::move(other.controlNamed_);
    // Without this the source's destructor would close the handle now held here.
    other.ownsDirectory_ = false;
    other.directory_ = -1;
  }
  return *this;
}

// Clearing the ownership makes a second call harmless.
void DirectoryListing::Release() {
  if (ownsDirectory_ && platform_ != nullptr)
    platform_->CloseDirectory(directory_);
  ownsDirectory_ = false;
  directory_ = -1;
}

void DirectorySearch::CloseDirectory() {
  if (ownsDirectory_) platform_.CloseDirectory(directory_);
  directory_ = -1;
  ownsDirectory_ = false;
}

int DirectorySearch::FindFirst(std::string_view pattern) {
  // Returns before anything is touched, so a search already under way keeps its state.
  if (pattern.empty()) return kEmptyPattern;
  CloseDirectory();  // before the next one is opened
  return Begin(DirectoryListing(platform_, pattern, order_, entries_));
}

// Old results are cleared first, so a failure below leaves no names from the previous search to be
// handed out.
int DirectorySearch::Begin(DirectoryListing listing) {
  CloseDirectory();
  matches_.clear();
  controlNamed_.clear();
  next_ = 0;
  active_ = false;
  directoryPath_ = std::move(listing.directoryPath_);
  directoryError_ = 0;
  listedStatus_ = listing.status_;

  if (const int error = listing.openError_) {
    // A path that cannot lead to a directory is an ordinary result for the caller; other open
    // errors stop the run.
    if (error == ENOENT || error == ENOTDIR || error == ELOOP ||
        error == ENAMETOOLONG) {
      directoryError_ = error;
      return kDirectoryMissing;
    }
    StopRun(StopCodeFor(FileOperation::kSearch, error), sites::kSearchArea,
            SystemError(directoryPath_, error));
  }
  // The search owns the directory from here on.
  directory_ = listing.directory_;
  ownsDirectory_ = listing.ownsDirectory_;
  // Ownership moves before the list error is looked at, so the listing's destructor does not close
  // a handle the search still holds.
  listing.ownsDirectory_ = false;
  if (const int error = listing.listError_)
    StopRun(StopCodeFor(FileOperation::kSearch, error), sites::kSearchArea,
            SystemError(directoryPath_.empty() ? "." : directoryPath_, error));
  matches_ = std::move(listing.matches_);
  controlNamed_ = std::move(listing.controlNamed_);
  if (matches_.empty()) return kNoMatch;
  active_ = true;
  Report(0);
  return kFoundEntry;
}

// Skips names that sort before `from`, stopping at `from` itself or the next one after it. This
// relies on the list being sorted by the same order_; without an order all keys are 0 and only the
// bytes decide. `from` must not refer to foundName_, which each step overwrites.
int DirectorySearch::FindFirstFrom(std::string_view pattern,
                                   const std::string& from) {
  int result = FindFirst(pattern);
  auto key = [this](const std::string& name) {
    return order_ != nullptr ? OrderKey(order_, name) : 0;
  };
  const double fromKey = key(from);
  while (result == kFoundEntry) {
    const double found = key(foundName_);
    if (found > fromKey || (found == fromKey && foundName_ >= from)) break;
    result = FindNext();
  }
  return result;
}

int DirectorySearch::FindNext() {
  // Once the names run out the search turns inactive, and further calls give the same answer until
  // a new one begins.
  if (!active_ || next_ >= matches_.size()) {
    active_ = false;
    return kNoMoreFiles;
  }
  Report(next_);
  return kFoundEntry;
}

void DirectorySearch::Report(size_t index) {
  // The name is moved out, so an index can be reported only once; next_ going only forward ensures
  // that.
  foundName_ = std::move(matches_[index]);
  next_ = index + 1;
}


}  // namespace gumbit
