#include "scan/name_matcher.h"

#include <algorithm>
#include <cstring>

#include "text/text.h"

namespace gumbit {
namespace {

constexpr int kHashBits = 16;
constexpr int kBlockBits = 15;
constexpr size_t kBlockSize = 4;
constexpr size_t kMaxSpan = 12;
constexpr int kConfirmBits = 16;
// Clearing bit 5 maps a to z onto A to Z (and some other bytes onto each
// other): a coarse fold that never separates two bytes the true fold joins.
constexpr uint32_t kCoarseFold = 0xDFDFDFDFu;

// UpperByte as a table, for the comparison of a candidate with a name.
struct FoldTable {
  unsigned char upper[256];
  constexpr FoldTable() : upper() {
    for (int i = 0; i < 256; ++i)
      upper[i] = UpperByte(static_cast<unsigned char>(i));
  }
};
constexpr FoldTable kFold;

inline uint32_t Hash(uint32_t key) {
  return (key * 0x9E3779B1u) >> (32 - kHashBits);
}

// Walks that run side by side over one text, so that their steps do not
// wait for one another.
constexpr size_t kWalks = 8;
// Texts shorter than this are walked in one piece.
constexpr size_t kSplitBelow = 256;

// The 4 bytes at `at` as a word, the first byte lowest, on any machine:
// no alignment asked (a text position is any byte), and the same word on
// either byte order, so the low bytes of a key are always its first bytes.
// Compilers make this one load on a little-endian machine.
inline uint32_t Load32(const unsigned char* at) {
  return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) |
         (uint32_t{at[3]} << 24);
}

// Hash of the coarse-folded 4-byte block ending at `last`.
inline uint32_t BlockHash(const unsigned char* last) {
  uint32_t word = Load32(last - (kBlockSize - 1));
  return ((word & kCoarseFold) * 0x9E3779B1u) >> (32 - kBlockBits);
}

// Second, independent hash of the same block: a window whose last block
// passes the shift table is compared only when this one passes too.
inline uint32_t ConfirmHash(const unsigned char* last) {
  uint32_t word = Load32(last - (kBlockSize - 1));
  return ((word & kCoarseFold) * 0x85EBCA6Bu) >> (32 - kConfirmBits);
}

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || c >= 128; }

// Where in a name the walk's window lies. Its last block decides how often
// the walk stops to compare, so it should be rare in ordinary text: made of
// letters, not the start of a word (" FOR", "JOHN" are everywhere; "ORDS"
// is not). Later windows win ties: surnames vary more than first names.
size_t WindowFor(const std::string& name, size_t span) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  size_t chosen = 0;
  int chosenScore = 1 << 30;
  for (size_t at = 0; at + span <= name.size(); ++at) {
    size_t block = at + span - kBlockSize;
    int score = 0;
    for (size_t j = block; j < block + kBlockSize; ++j)
      if (!IsLetter(bytes[j])) score += 10;
    if (block == 0 || !IsLetter(bytes[block - 1])) score += 5;
    if (score <= chosenScore) {
      chosen = at;
      chosenScore = score;
    }
  }
  return chosen;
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
  if (names_.empty()) return;
  if (window_ >= 4) {
    BuildShiftWalk();
    return;
  }
  // Some name is shorter than a block: every start position is tested.
  keyMask_ = (1u << (8 * window_)) - 1;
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

void NameMatcher::BuildShiftWalk() {
  size_t shortest = names_[0].bytes.size();
  for (auto& name : names_) shortest = std::min(shortest, name.bytes.size());
  span_ = std::min(shortest, kMaxSpan);
  const auto fullShift = static_cast<uint8_t>(span_ - kBlockSize + 1);
  shift_.assign(size_t{1} << kBlockBits, fullShift);
  confirm_.assign((size_t{1} << kConfirmBits) / 64, 0);
  std::vector<std::pair<uint32_t, uint32_t>> lastBlocks;
  for (size_t k = 0; k < names_.size(); ++k) {
    Name& name = names_[k];
    name.windowAt = WindowFor(name.bytes, span_);
    maxWindowAt_ = std::max(maxWindowAt_, name.windowAt);
    const auto* window =
        reinterpret_cast<const unsigned char*>(name.bytes.data()) + name.windowAt;
    for (size_t j = kBlockSize - 1; j < span_; ++j) {
      uint32_t h = BlockHash(window + j);
      shift_[h] = std::min<uint8_t>(shift_[h], static_cast<uint8_t>(span_ - 1 - j));
      if (j == span_ - 1) {
        lastBlocks.emplace_back(h, static_cast<uint32_t>(k));
        uint32_t c = ConfirmHash(window + j);
        confirm_[c >> 6] |= uint64_t{1} << (c & 63);
      }
    }
  }
  // Bucket the names by the hash of their window's last block, in list
  // order within a bucket; a small open-addressed table, which stays in the
  // cache, finds a bucket from its hash.
  std::sort(lastBlocks.begin(), lastBlocks.end());
  size_t slots = 16;
  while (slots < 2 * lastBlocks.size()) slots *= 2;
  buckets_.assign(slots, Bucket{kNoBucket, 0, 0});
  for (size_t i = 0; i < lastBlocks.size(); ++i) {
    uint32_t h = lastBlocks[i].first;
    size_t slot = h & (slots - 1);
    while (buckets_[slot].hash != kNoBucket && buckets_[slot].hash != h)
      slot = (slot + 1) & (slots - 1);
    if (buckets_[slot].hash == kNoBucket)
      buckets_[slot] = Bucket{h, static_cast<uint32_t>(i), static_cast<uint32_t>(i)};
    ++buckets_[slot].end;
  }
  for (auto& entry : lastBlocks) byLastBlock_.push_back(entry.second);
}

inline uint32_t NameMatcher::Key(const unsigned char* at) const {
  return Load32(at) & kCoarseFold & keyMask_;
}

bool NameMatcher::Matches(const Name& name, const unsigned char* data,
                          size_t size, size_t at) const {
  const size_t length = name.bytes.size();
  if (length > size - at) return false;
  const unsigned char* text = data + at;
  const auto* want = reinterpret_cast<const unsigned char*>(name.bytes.data());
  for (size_t j = 0; j < length; ++j)
    if (kFold.upper[text[j]] != want[j]) return false;
  return true;
}

void NameMatcher::Verify(const unsigned char* data, size_t size, size_t at,
                         uint32_t key, size_t& best) const {
  auto it = std::lower_bound(byKey_.begin(), byKey_.end(),
                             std::make_pair(key, uint32_t{0}));
  for (; it != byKey_.end() && it->first == key; ++it) {
    const Name& name = names_[it->second];
    if (name.index >= best) break;  // entries of a key are in list order
    if (Matches(name, data, size, at)) {
      best = name.index;
      return;
    }
  }
}

size_t NameMatcher::Feed(const unsigned char* data, size_t size, bool atEnd,
                         size_t& best) const {
  size_t decided = atEnd ? size : (size > Overlap() ? size - Overlap() : 0);
  if (names_.empty() || best == firstActive_) return decided;
  if (span_ > 0) {
    FeedByShift(data, size, decided, best);
  } else {
    // A name needs at least window_ bytes, so later starts cannot match.
    FeedByPosition(data, size,
                   std::min(decided, size >= window_ ? size - window_ + 1 : 0),
                   best);
  }
  return decided;
}

// Compares the names whose window ends in the block `h`, at the text byte
// `last`, with the text; lowers `best`.
void NameMatcher::VerifyWindow(const unsigned char* data, size_t size,
                               size_t last, uint32_t h, size_t& best) const {
  uint32_t c = ConfirmHash(data + last);
  if (!((confirm_[c >> 6] >> (c & 63)) & 1)) return;
  const size_t mask = buckets_.size() - 1;
  size_t slot = h & mask;
  while (buckets_[slot].hash != h) {
    if (buckets_[slot].hash == kNoBucket) return;  // a hash collision only
    slot = (slot + 1) & mask;
  }
  for (uint32_t i = buckets_[slot].start; i < buckets_[slot].end; ++i) {
    const Name& name = names_[byLastBlock_[i]];
    if (name.index >= best) return;  // list order within a block
    const size_t reach = span_ + name.windowAt;  // window end to name start
    if (last + 1 < reach) continue;
    if (Matches(name, data, size, last + 1 - reach)) {
      best = name.index;
      return;
    }
  }
}

void NameMatcher::FeedByShift(const unsigned char* data, size_t size,
                              size_t decided, size_t& best) const {
  // The walks move windows over the text: `last` is a window's last byte.
  // A name starting at s has its window's last byte at s + windowAt +
  // span_ - 1, so the starts [0, decided) need the window ends from span_ - 1
  // up to decided + maxWindowAt_ + span_ - 1, within the data; each walk
  // takes a share of that range.
  const uint8_t* shift = shift_.data();
  const size_t from = span_ - 1;
  const size_t to = std::min(decided + maxWindowAt_ + span_ - 1, size);
  if (to <= from) return;
  const size_t range = to - from;
  const size_t walks = range >= kSplitBelow ? kWalks : 1;
  size_t last[kWalks], stop[kWalks];
  for (size_t w = 0; w < walks; ++w) {
    last[w] = from + range * w / walks;
    stop[w] = from + range * (w + 1) / walks;
  }
  auto step = [&](size_t w) {
    uint32_t h = BlockHash(data + last[w]);
    size_t move = shift[h];
    if (move == 0) {
      VerifyWindow(data, size, last[w], h, best);
      move = 1;
    }
    last[w] += move;
  };
  if (walks == kWalks) {
    // All walks step together, without tests of their own, while each has
    // a window left.
    for (;;) {
      bool room = true;
      for (size_t w = 0; w < kWalks; ++w) room &= last[w] < stop[w];
      if (!room || best == firstActive_) break;
      for (size_t w = 0; w < kWalks; ++w) step(w);
    }
  }
  for (size_t w = 0; w < walks; ++w)
    while (last[w] < stop[w] && best != firstActive_) step(w);
}

void NameMatcher::FeedByPosition(const unsigned char* data, size_t size,
                                 size_t end, size_t& best) const {
  const uint64_t* bitmap = bitmap_.data();
  for (size_t i = 0; i < end; ++i) {
    uint32_t key = Key(data + i);
    uint32_t h = Hash(key);
    if ((bitmap[h >> 6] >> (h & 63)) & 1) {
      Verify(data, size, i, key, best);
      if (best == firstActive_) return;
    }
  }
}

size_t NameMatcher::FindFirstListed(std::string_view text) const {
  std::vector<unsigned char> padded(text.size() + kSlack, 0);
  std::memcpy(padded.data(), text.data(), text.size());
  size_t best = kNoName;
  Feed(padded.data(), text.size(), true, best);
  return best;
}

}  // namespace gumbit
