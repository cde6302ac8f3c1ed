#include "dos/dir_search.h"

#include <cerrno>
#include <ctime>

#include "dos/stop.h"

namespace gumbit {
namespace {

unsigned char Fold(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 32) : u;
}

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // Iterative glob with backtracking to the last star.
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

PackedTime PackModificationTime(int64_t secondsSinceEpoch) {
  time_t t = static_cast<time_t>(secondsSinceEpoch);
  struct tm local;
  PackedTime packed;
  if (localtime_r(&t, &local) == nullptr) return packed;
  int year = local.tm_year + 1900;
  if (year < 1980) return PackedTime{0, (1 << 5) | 1};
  if (year > 2107) year = 2107;
  packed.time = static_cast<uint16_t>((local.tm_hour << 11) |
                                      (local.tm_min << 5) | (local.tm_sec / 2));
  packed.date = static_cast<uint16_t>(((year - 1980) << 9) |
                                      ((local.tm_mon + 1) << 5) | local.tm_mday);
  return packed;
}

void DecodePackedTime(uint16_t time, int& hours, int& minutes, int& seconds) {
  hours = time >> 11;
  minutes = (time >> 5) & 0x3F;
  seconds = (time & 0x1F) * 2;
}

void DecodePackedDate(uint16_t date, int& month, int& day, int& year) {
  month = (date >> 5) & 0x0F;
  day = date & 0x1F;
  year = 1980 + (date >> 9);
}

void DirectorySearch::CloseDirectory() {
  if (ownsDirectory_) platform_.CloseDirectory(directory_);
  directory_ = -1;
  ownsDirectory_ = false;
  directoryPath_.clear();
}

int DirectorySearch::FindFirst(std::string_view pattern, int /*attributes*/) {
  if (pattern.empty()) return kEmptyPattern;
  size_t nul = pattern.find('\0');
  if (nul != std::string_view::npos) pattern = pattern.substr(0, nul);

  CloseDirectory();
  matches_.clear();
  next_ = 0;
  active_ = false;

  size_t cut = pattern.find_last_of("\\/");
  std::string_view namePattern = pattern;
  if (cut == std::string_view::npos) {
    directory_ = kCurrentDirectory;
  } else {
    std::string path(pattern.substr(0, cut + 1));
    for (char& c : path)
      if (c == '\\') c = '/';
    namePattern = pattern.substr(cut + 1);
    int dir = -1;
    int error = platform_.OpenDirectory(path, &dir);
    if (error == ENOENT || error == ENOTDIR || error == ELOOP ||
        error == ENAMETOOLONG)
      return kDirectoryMissing;
    if (error) StopRun(StopCodeFor(FileOperation::kSearch, error), sites::kSearchArea);
    directory_ = dir;
    ownsDirectory_ = true;
    directoryPath_ = std::move(path);
  }

  if (int error = platform_.ListDirectory(directory_, &listing_))
    StopRun(StopCodeFor(FileOperation::kSearch, error), sites::kSearchArea);
  for (auto& entry : listing_) {
    if (!entry.regular || entry.name.empty() || entry.name[0] == '.') continue;
    if (MatchesPattern(entry.name, namePattern))
      matches_.push_back(std::move(entry.name));
  }
  if (matches_.empty()) return kNoMatch;
  active_ = true;
  Take(0);
  return kFoundEntry;
}

int DirectorySearch::FindNext() {
  if (!active_ || next_ >= matches_.size()) {
    active_ = false;
    return kNoMoreFiles;
  }
  Take(next_);
  return kFoundEntry;
}

void DirectorySearch::Take(size_t index) {
  foundName_ = std::move(matches_[index]);
  next_ = index + 1;
  statusLoaded_ = false;
}

void DirectorySearch::LoadFoundStatus() const {
  if (statusLoaded_) return;
  statusLoaded_ = true;
  FileStatus status;
  foundHasStatus_ = platform_.StatEntry(directory_, foundName_, &status) == 0;
  foundStatus_ = foundHasStatus_ ? status : FileStatus{};
}

int DirectorySearch::GetFoundName(std::string& name) const {
  if (name.size() < 12) return -1;
  if (foundName_.size() > name.size()) name.resize(foundName_.size(), ' ');
  name.replace(0, foundName_.size(), foundName_);
  return static_cast<int>(foundName_.size());
}

int DirectorySearch::GetFoundAttr() const {
  if (foundName_.empty()) return 0;
  LoadFoundStatus();
  return 0x20 | (foundStatus_.readOnly ? 0x01 : 0);
}

void DirectorySearch::GetFoundSize(int16_t& low, int16_t& high) const {
  LoadFoundStatus();
  auto size = static_cast<uint32_t>(foundStatus_.size);
  low = static_cast<int16_t>(static_cast<uint16_t>(size & 0xFFFF));
  high = static_cast<int16_t>(static_cast<uint16_t>(size >> 16));
}

void DirectorySearch::GetFoundTime(int& hours, int& minutes,
                                   int& seconds) const {
  LoadFoundStatus();
  PackedTime packed;
  if (foundHasStatus_) packed = PackModificationTime(foundStatus_.modified);
  DecodePackedTime(packed.time, hours, minutes, seconds);
}

void DirectorySearch::GetFoundDate(int& month, int& day, int& year) const {
  LoadFoundStatus();
  PackedTime packed;
  if (foundHasStatus_) packed = PackModificationTime(foundStatus_.modified);
  DecodePackedDate(packed.date, month, day, year);
}

}  // namespace gumbit
