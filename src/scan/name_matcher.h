// Finds which listed name a message holds, in one pass over its bytes.
//
// The answer is the listed name that comes first in the list among all the
// names the text holds anywhere, letters a to z compared without regard to
// case and every other byte exactly. Names holding no byte above code 32
// (empty, or only blanks, tabs and control codes) never match.
//
// With names of four bytes or more the text is walked by a window as long
// as the shortest name (at most 12 bytes): the last four bytes of the
// window, hashed, give how far the window can move without passing over any
// name (a shift table built from every 4-byte block of one window-sized
// piece of each name, the piece whose last block is rarest in ordinary
// text), and only where no move is safe, and a second hash agrees, are the
// names whose piece ends in that block compared. Shorter names fall back to testing every start
// position against a bitmap of hashed prefixes. Hashing folds a-z onto A-Z
// and may join other bytes as well, which only costs speed, never a match.
// A text can be fed in pieces
// (Feed); positions whose names might reach into the next piece are kept
// for it, so a name that straddles two pieces is still found.
#ifndef GUMBIT_SCAN_NAME_MATCHER_H_
#define GUMBIT_SCAN_NAME_MATCHER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gumbit {

class NameMatcher {
 public:
  static constexpr size_t kNoName = static_cast<size_t>(-1);
  /// Bytes past the end of a fed piece that the search may read (and
  /// ignore); buffers handed to Feed must have them.
  static constexpr size_t kSlack = 4;

  /// `names` are the listed names, already upper-cased.
  explicit NameMatcher(const std::vector<std::string>& names);

  /// Index of the first listed name the text holds, kNoName when none.
  size_t FindFirstListed(std::string_view text) const;

  /// The longest active name, less one: how many bytes a piece may have to
  /// keep for the next one.
  size_t Overlap() const { return maxLength_ > 0 ? maxLength_ - 1 : 0; }
  bool HasNames() const { return !names_.empty(); }
  /// The best possible answer; once found, nothing can improve it.
  size_t FirstActive() const { return firstActive_; }

  /// Tests the start positions of data[0, size) that can be decided now:
  /// all of them when `atEnd`, else those at least Overlap() bytes from the
  /// end. Lowers `best` to any better name found. Returns the count of
  /// positions tested; the caller keeps data[that, size) in front of the
  /// next piece. data[size, size + kSlack) must be readable.
  size_t Feed(const unsigned char* data, size_t size, bool atEnd,
              size_t& best) const;

 private:
  struct Name {
    std::string bytes;
    size_t index;         // place in the list
    size_t windowAt = 0;  // where the walk's window lies in the name
  };

  void BuildShiftWalk();
  uint32_t Key(const unsigned char* at) const;
  void Verify(const unsigned char* data, size_t size, size_t at, uint32_t key,
              size_t& best) const;
  bool Matches(const Name& name, const unsigned char* data, size_t size,
               size_t at) const;
  void FeedByPosition(const unsigned char* data, size_t size, size_t end,
                      size_t& best) const;
  void VerifyWindow(const unsigned char* data, size_t size, size_t last,
                    uint32_t h, size_t& best) const;
  void FeedByShift(const unsigned char* data, size_t size, size_t decided,
                   size_t& best) const;

  std::vector<Name> names_;  // active names
  size_t firstActive_ = kNoName;
  size_t maxLength_ = 0;
  size_t window_ = 4;      // bytes of each name's prefix that are hashed
  uint32_t keyMask_ = 0;   // keeps `window_` bytes of a 4-byte load
  std::vector<uint64_t> bitmap_;
  // (prefix key, position in names_), sorted by key then list order.
  std::vector<std::pair<uint32_t, uint32_t>> byKey_;

  // Shift table walk, used when window_ >= 4.
  size_t span_ = 0;              // window length: the shortest name, at most 12
  size_t maxWindowAt_ = 0;       // the largest Name::windowAt
  std::vector<uint64_t> confirm_;  // second hash of each window's last block
  std::vector<uint8_t> shift_;   // safe move per hashed 4-byte block
  // Positions in names_ bucketed by the hash of their window's last block:
  // the bucket of hash h is byLastBlock_[start, end) of the Bucket found
  // for h in buckets_ (open addressing, linear probing).
  static constexpr uint32_t kNoBucket = 0xFFFFFFFFu;
  struct Bucket {
    uint32_t hash;
    uint32_t start;
    uint32_t end;
  };
  std::vector<uint32_t> byLastBlock_;
  std::vector<Bucket> buckets_;
};

}  // namespace gumbit

#endif  // GUMBIT_SCAN_NAME_MATCHER_H_
