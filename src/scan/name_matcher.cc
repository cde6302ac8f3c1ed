#include "scan/name_matcher.h"

#include <algorithm>

#include "text/text.h"

namespace gumbit {
namespace {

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

// How rare a (coarsely folded) byte is in ordinary text: higher is rarer.
int Rarity(unsigned char folded) {
  static constexpr char kByFrequency[] = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
  if (folded >= 'A' && folded <= 'Z') {
    for (int i = 0; kByFrequency[i] != 0; ++i)
      if (kByFrequency[i] == static_cast<char>(folded)) return 10 + i;
  }
  if (folded == (' ' & 0xDF)) return 0;  // blanks (and NULs)
  if (folded >= 128) return 40;
  return 20;  // digits, punctuation, control codes
}

// Whether any of the 32 bytes, coarsely folded, is one of the anchors; a
// plain loop the compiler turns into vector compares.
bool AnyAnchor(const unsigned char* at, const unsigned char* anchors) {
  unsigned char any = 0;
  for (size_t j = 0; j < 32; ++j) {
    unsigned char folded = at[j] & 0xDF;
    any |= static_cast<unsigned char>((folded == anchors[0]) |
                                      (folded == anchors[1]) |
                                      (folded == anchors[2]) |
                                      (folded == anchors[3]));
  }
  return any != 0;
}

bool HasVisibleByte(const std::string& name) {
  for (char c : name)
    if (!IsBlankOrControlCode(static_cast<unsigned char>(c))) return true;
  return false;
}

}  // namespace

NameMatcher::NameMatcher(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (!HasVisibleByte(names[i])) continue;
    if (names[i].size() < kBlockSize)
      shorts_.push_back(ShortName{names[i], i, 0, 0});
    else
      names_.push_back(Name{names[i], i});
    if (firstActive_ == kNoName) firstActive_ = i;
    maxLength_ = std::max(maxLength_, names[i].size());
  }
  if (!names_.empty()) BuildShiftWalk();
  if (!shorts_.empty()) BuildShortSweep();
}

void NameMatcher::BuildShortSweep() {
  for (ShortName& name : shorts_) {
    int rarest = -1;
    for (size_t j = 0; j < name.bytes.size(); ++j) {
      auto folded = static_cast<unsigned char>(name.bytes[j] & 0xDF);
      if (Rarity(folded) > rarest) {
        rarest = Rarity(folded);
        name.anchorAt = j;
        name.anchor = folded;
      }
    }
    if (!isAnchor_[name.anchor]) {
      isAnchor_[name.anchor] = true;
      if (anchorCount_ < kSweepAnchors) sweep_[anchorCount_] = name.anchor;
      ++anchorCount_;
    }
  }
  for (size_t k = anchorCount_; k < kSweepAnchors; ++k) sweep_[k] = sweep_[0];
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

bool NameMatcher::Matches(const std::string& name, const unsigned char* data,
                          size_t size, size_t at) const {
  const size_t length = name.size();
  if (length > size - at) return false;
  const unsigned char* text = data + at;
  const auto* want = reinterpret_cast<const unsigned char*>(name.data());
  for (size_t j = 0; j < length; ++j)
    if (kFold.upper[text[j]] != want[j]) return false;
  return true;
}

size_t NameMatcher::Feed(const unsigned char* data, size_t size, bool atEnd,
                         size_t& best) const {
  size_t decided = atEnd ? size : (size > Overlap() ? size - Overlap() : 0);
  if (best == firstActive_) return decided;
  if (!names_.empty()) FeedByShift(data, size, decided, best);
  if (!shorts_.empty() && best != firstActive_)
    FeedShort(data, size, decided, best);
  return decided;
}

// Compares the short names anchored at the text byte `at` with the text;
// only starts before `decided` count. Lowers `best`.
void NameMatcher::VerifyShort(const unsigned char* data, size_t size,
                              size_t decided, size_t at, size_t& best) const {
  const auto folded = static_cast<unsigned char>(data[at] & 0xDF);
  for (const ShortName& name : shorts_) {
    if (name.index >= best) return;  // list order
    if (name.anchor != folded || name.anchorAt > at) continue;
    const size_t start = at - name.anchorAt;
    if (start < decided && Matches(name.bytes, data, size, start)) {
      best = name.index;
      return;
    }
  }
}

void NameMatcher::FeedShort(const unsigned char* data, size_t size,
                            size_t decided, size_t& best) const {
  // A short name starting before `decided` has its anchor before
  // decided + 2 (and within the data).
  const size_t end = std::min(size, decided + kBlockSize - 2);
  size_t at = 0;
  if (anchorCount_ <= kSweepAnchors) {
    for (; at + 32 <= end; at += 32) {
      if (!AnyAnchor(data + at, sweep_)) continue;
      for (size_t i = at; i < at + 32; ++i) {
        if (isAnchor_[data[i] & 0xDF]) VerifyShort(data, size, decided, i, best);
        if (best == firstActive_) return;
      }
    }
  }
  for (; at < end; ++at) {
    if (isAnchor_[data[at] & 0xDF]) VerifyShort(data, size, decided, at, best);
    if (best == firstActive_) return;
  }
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
    if (Matches(name.bytes, data, size, last + 1 - reach)) {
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

}  // namespace gumbit
