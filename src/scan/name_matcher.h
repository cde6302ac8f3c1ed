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
// names whose piece ends in that block compared. Names of one to three
// bytes are looked for apart, so that they do not shorten the walk's moves:
// each has an anchor, its byte that is rarest in ordinary text, and the
// text is swept for the anchors 32 bytes at a time; only around an anchor
// are the short names compared. Hashing and the sweep fold a-z onto A-Z and
// may join other bytes as well, which only costs speed, never a match.
// A text is fed in one piece or in several (Feed); positions whose names
// might reach into the next piece are kept for it, so a name that
// straddles two pieces is still found.
#ifndef GUMBIT_SCAN_NAME_MATCHER_H_
#define GUMBIT_SCAN_NAME_MATCHER_H_

#include <cstddef>
#include <cstdint>
#include <string>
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

  /// The longest active name, less one: how many bytes a piece may have to
  /// keep for the next one.
  size_t Overlap() const { return maxLength_ > 0 ? maxLength_ - 1 : 0; }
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
  struct ShortName {
    std::string bytes;    // one to three bytes
    size_t index;         // place in the list
    size_t anchorAt;      // the anchor's place in the name
    unsigned char anchor; // the anchor, coarsely folded
  };
  static constexpr size_t kSweepAnchors = 4;

  void BuildShiftWalk();
  void BuildShortSweep();
  bool Matches(const std::string& name, const unsigned char* data,
               size_t size, size_t at) const;
  void FeedShort(const unsigned char* data, size_t size, size_t decided,
                 size_t& best) const;
  void VerifyShort(const unsigned char* data, size_t size, size_t decided,
                   size_t at, size_t& best) const;
  void VerifyWindow(const unsigned char* data, size_t size, size_t last,
                    uint32_t h, size_t& best) const;
  void FeedByShift(const unsigned char* data, size_t size, size_t decided,
                   size_t& best) const;

  std::vector<Name> names_;         // active names of four bytes or more
  std::vector<ShortName> shorts_;   // active names of one to three, in list order
  size_t firstActive_ = kNoName;
  size_t maxLength_ = 0;

  // The sweep for short names: their distinct anchors (the first repeated
  // to fill kSweepAnchors when fewer), and every anchor byte marked.
  unsigned char sweep_[kSweepAnchors] = {};
  size_t anchorCount_ = 0;
  bool isAnchor_[256] = {};

  // Shift table walk over the names of four bytes or more.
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
