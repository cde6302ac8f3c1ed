#include "scan/name_matcher.h"

#include <algorithm>
#include <cstring>

namespace gumbit {
namespace {

constexpr int kHashBits = 16;
// Clearing bit 5 maps a to z onto A to Z (and some other bytes onto each
// other): a coarse fold that never separates two bytes the true fold joins.
constexpr uint32_t kCoarseFold = 0xDFDFDFDFu;

struct FoldTable {
  unsigned char upper[256];
  constexpr FoldTable() : upper() {
    for (int i = 0; i < 256; ++i)
      upper[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  }
};
constexpr FoldTable kFold;

inline uint32_t Hash(uint32_t key) {
  return (key * 0x9E3779B1u) >> (32 - kHashBits);
}

bool HasVisibleByte(const std::string& name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) > 32) return true;
  return false;
}

}  // namespace

NameMatcher::NameMatcher(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (!HasVisibleByte(names[i])) continue;
    names_.push_back(Name{names[i], i});
    if (firstActive_ == kNoName) firstActive_ = i;
    maxLength_ = std::max(maxLength_, names[i].size());
    window_ = std::min(window_, names[i].size());
  }
  keyMask_ = window_ >= 4 ? 0xFFFFFFFFu : (1u << (8 * window_)) - 1;
  bitmap_.assign((1u << kHashBits) / 64, 0);
  for (size_t k = 0; k < names_.size(); ++k) {
    unsigned char prefix[4] = {0, 0, 0, 0};
    std::memcpy(prefix, names_[k].bytes.data(), window_);
    uint32_t key = Key(prefix);
    uint32_t h = Hash(key);
    bitmap_[h >> 6] |= uint64_t{1} << (h & 63);
    byKey_.emplace_back(key, static_cast<uint32_t>(k));
  }
  std::sort(byKey_.begin(), byKey_.end());
}

inline uint32_t NameMatcher::Key(const unsigned char* at) const {
  uint32_t word;
  std::memcpy(&word, at, 4);
  return word & kCoarseFold & keyMask_;
}

void NameMatcher::Verify(const unsigned char* data, size_t size, size_t at,
                         uint32_t key, size_t& best) const {
  auto it = std::lower_bound(byKey_.begin(), byKey_.end(),
                             std::make_pair(key, uint32_t{0}));
  for (; it != byKey_.end() && it->first == key; ++it) {
    const Name& name = names_[it->second];
    if (name.index >= best) break;  // entries of a key are in list order
    const size_t length = name.bytes.size();
    if (length > size - at) continue;
    const unsigned char* text = data + at;
    const auto* want = reinterpret_cast<const unsigned char*>(name.bytes.data());
    size_t j = 0;
    while (j < length && kFold.upper[text[j]] == want[j]) ++j;
    if (j == length) {
      best = name.index;
      return;
    }
  }
}

size_t NameMatcher::Feed(const unsigned char* data, size_t size, bool atEnd,
                         size_t& best) const {
  size_t decided = atEnd ? size : (size > Overlap() ? size - Overlap() : 0);
  if (names_.empty() || best == firstActive_) return decided;
  // A name needs at least window_ bytes, so later starts cannot match.
  size_t end = std::min(decided, size >= window_ ? size - window_ + 1 : 0);
  const uint64_t* bitmap = bitmap_.data();
  for (size_t i = 0; i < end; ++i) {
    uint32_t key = Key(data + i);
    uint32_t h = Hash(key);
    if ((bitmap[h >> 6] >> (h & 63)) & 1) {
      Verify(data, size, i, key, best);
      if (best == firstActive_) break;
    }
  }
  return decided;
}

size_t NameMatcher::FindFirstListed(std::string_view text) const {
  std::vector<unsigned char> padded(text.size() + kSlack, 0);
  std::memcpy(padded.data(), text.data(), text.size());
  size_t best = kNoName;
  Feed(padded.data(), text.size(), true, best);
  return best;
}

}  // namespace gumbit
