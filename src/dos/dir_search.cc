#include "dos/dir_search.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include "dos/stop.h"
#include "text/text.h"

namespace gumbit {
namespace {

unsigned char Fold(char c) { return UpperByte(static_cast<unsigned char>(c)); }

bool HoldsControlByte(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 32;
  });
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

std::string SystemPathOf(std::string_view path) {
  std::string system(path);
#ifndef _WIN32
  for (char& c : system)
    if (c == '\\') c = '/';
#endif
  return system;
}

void DirectorySearch::CloseDirectory() {
  if (ownsDirectory_) platform_.CloseDirectory(directory_);
  directory_ = -1;
  ownsDirectory_ = false;
}

int DirectorySearch::FindFirst(std::string_view pattern, int /*attributes*/) {
  if (pattern.empty()) return kEmptyPattern;
  size_t nul = pattern.find('\0');
  if (nul != std::string_view::npos) pattern = pattern.substr(0, nul);

  CloseDirectory();
  matches_.clear();
  controlNamed_.clear();
  next_ = 0;
  active_ = false;
  directoryPath_.clear();
  directoryError_ = 0;

  size_t cut = pattern.find_last_of("\\/");
  std::string_view namePattern = pattern;
  if (cut == std::string_view::npos) {
    directory_ = kCurrentDirectory;
  } else {
    directoryPath_ = SystemPathOf(pattern.substr(0, cut + 1));
    namePattern = pattern.substr(cut + 1);
    int dir = -1;
    int error = platform_.OpenDirectory(directoryPath_, &dir);
    if (error == ENOENT || error == ENOTDIR || error == ELOOP ||
        error == ENAMETOOLONG) {
      directoryError_ = error;
      return kDirectoryMissing;
    }
    if (error)
      StopRun(StopCodeFor(FileOperation::kSearch, error), sites::kSearchArea,
              SystemError(directoryPath_, error));
    directory_ = dir;
    ownsDirectory_ = true;
  }

  if (int error = platform_.ListDirectory(directory_, &listing_))
    StopRun(StopCodeFor(FileOperation::kSearch, error), sites::kSearchArea,
            SystemError(directoryPath_.empty() ? "." : directoryPath_, error));
  for (auto& entry : listing_) {
    if (!entry.regular || entry.name.empty() || entry.name[0] == '.') continue;
    if (!MatchesPattern(entry.name, namePattern)) continue;
    if (HoldsControlByte(entry.name))
      controlNamed_.push_back(std::move(entry.name));
    else
      matches_.push_back(std::move(entry.name));
  }
  if (matches_.empty()) return kNoMatch;
  if (order_ != nullptr) SortMatches();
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

void DirectorySearch::SortMatches() {
  // Each key is worked out once; the names move only at the end.
  std::vector<std::pair<double, size_t>> keys;
  keys.reserve(matches_.size());
  for (size_t i = 0; i < matches_.size(); ++i) {
    double key = order_(matches_[i]);
    if (std::isnan(key)) key = HUGE_VAL;  // keeps the order a strict one
    keys.emplace_back(key, i);
  }
  std::sort(keys.begin(), keys.end(),
            [this](const std::pair<double, size_t>& a,
                   const std::pair<double, size_t>& b) {
              if (a.first != b.first) return a.first < b.first;
              return matches_[a.second] < matches_[b.second];
            });
  std::vector<std::string> sorted;
  sorted.reserve(matches_.size());
  for (const auto& key : keys) sorted.push_back(std::move(matches_[key.second]));
  matches_ = std::move(sorted);
}

void DirectorySearch::Take(size_t index) {
  foundName_ = std::move(matches_[index]);
  next_ = index + 1;
  ++entriesFound_;
}

int DirectorySearch::GetFoundName(std::string& name) const {
  if (name.size() < 12) return -1;
  if (foundName_.size() > name.size()) name.resize(foundName_.size(), ' ');
  name.replace(0, foundName_.size(), foundName_);
  return static_cast<int>(foundName_.size());
}

}  // namespace gumbit
