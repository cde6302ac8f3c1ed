// Fuzz target: the name search against a plain one.
//
// Input: a byte giving the count of names (low 4 bits) and the way the text
// is cut, a seed byte, then per name a length byte and its bytes (upper-cased
// here, as the control-file reader gives them), then the text. In the text
// the pair 0xFE j stands for name j (mod the count) with its letters in a
// mixed case, so matches, near-misses and straddles are common.
//
// The plain search: upper-case the text (a to z only) and, in list order,
// take the first name with a byte above code 32 that std::string::find
// locates. The matcher must agree on the whole text, and when the text is
// fed in pieces the way the message check feeds it (kept tail moved to the
// front of each new piece, the slack past each piece filled with bytes that
// could continue a name, a final empty piece as when a file shrinks). Each
// piece sits in a buffer of exactly its size plus the slack, so any read
// beyond the slack is an AddressSanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "scan/name_matcher.h"

namespace {

using gumbit::NameMatcher;
using gumbit::fuzz::Rng;
using gumbit::fuzz::Show;

using gumbit::fuzz::Upper;

size_t PlainSearch(const std::vector<std::string>& names, std::string_view text) {
  const std::string upper = Upper(text);
  for (size_t i = 0; i < names.size(); ++i) {
    bool visible = false;
    for (char c : names[i])
      if (static_cast<uint8_t>(c) > 32) visible = true;
    if (visible && upper.find(names[i]) != std::string::npos) return i;
  }
  return NameMatcher::kNoName;
}

std::string ShowIndex(size_t i) {
  return i == NameMatcher::kNoName ? std::string("none") : std::to_string(i);
}

std::string Describe(const std::vector<std::string>& names, std::string_view text) {
  std::string out = "names:";
  for (const auto& name : names) out += " " + Show(name);
  return out + "\ntext: " + Show(text);
}

// A buffer of exactly `size` + kSlack bytes, the slack filled from `fill`.
std::unique_ptr<unsigned char[]> Piece(const std::string& bytes,
                                       const std::string& fill, Rng& rng) {
  auto buffer = std::make_unique<unsigned char[]>(bytes.size() + NameMatcher::kSlack);
  std::memcpy(buffer.get(), bytes.data(), bytes.size());
  for (size_t i = 0; i < NameMatcher::kSlack; ++i)
    buffer[bytes.size() + i] = fill.empty()
                                   ? static_cast<unsigned char>(rng.Next())
                                   : static_cast<unsigned char>(fill[rng.Below(fill.size())]);
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gumbit::fuzz::Cursor in(data, size);
  const uint8_t head = in.Byte();
  Rng rng(in.Byte() * 257u + head);
  std::vector<std::string> names;
  for (size_t k = head & 15; k > 0; --k) names.push_back(Upper(in.Field()));

  const std::string text = gumbit::fuzz::PlantNames(in.Rest(), names, rng);

  const size_t want = PlainSearch(names, text);
  const NameMatcher matcher(names);

  size_t firstVisible = NameMatcher::kNoName;
  size_t longest = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    bool visible = false;
    for (char c : names[i])
      if (static_cast<uint8_t>(c) > 32) visible = true;
    if (!visible) continue;
    if (firstVisible == NameMatcher::kNoName) firstVisible = i;
    if (names[i].size() > longest) longest = names[i].size();
  }
  FUZZ_CHECK(matcher.FirstActive() == firstVisible,
             Describe(names, text) + "\nfirst active " + ShowIndex(matcher.FirstActive()));
  FUZZ_CHECK(matcher.Overlap() + 1 >= longest,
             Describe(names, text) + "\noverlap " + std::to_string(matcher.Overlap()));

  // Whole, as one piece.
  const std::string fill = names.empty() ? std::string() : names[rng.Below(names.size())];
  size_t whole = NameMatcher::kNoName;
  {
    auto buffer = Piece(text, fill, rng);
    const size_t decided = matcher.Feed(buffer.get(), text.size(), true, whole);
    FUZZ_CHECK(decided == text.size(), Describe(names, text));
  }
  FUZZ_CHECK(whole == want, Describe(names, text) + "\nmatcher " + ShowIndex(whole) +
                                ", plain search " + ShowIndex(want));

  // In pieces, as the message check reads a file.
  const size_t cut = (head >> 4) & 3;
  const bool shrinks = (head & 0x40) != 0;
  const size_t biggest = cut == 0 ? 1 : cut == 1 ? 4 : cut == 2 ? 2 * longest + 8 : 300;
  std::string kept;
  size_t best = NameMatcher::kNoName;
  size_t offset = 0;
  bool stoppedEarly = false;
  while (offset < text.size()) {
    const size_t got = std::min(text.size() - offset, 1 + rng.Below(biggest));
    std::string bytes = kept + text.substr(offset, got);
    offset += got;
    const bool atEnd = offset >= text.size() && !shrinks;
    auto buffer = Piece(bytes, fill, rng);
    const size_t decided = matcher.Feed(buffer.get(), bytes.size(), atEnd, best);
    FUZZ_CHECK(decided <= bytes.size() && (!atEnd || decided == bytes.size()),
               Describe(names, text) + "\ndecided " + std::to_string(decided) + " of " +
                   std::to_string(bytes.size()));
    FUZZ_CHECK(bytes.size() - decided <= matcher.Overlap(),
               Describe(names, text) + "\nkept " + std::to_string(bytes.size() - decided) +
                   " over overlap " + std::to_string(matcher.Overlap()));
    if (best != NameMatcher::kNoName && best == matcher.FirstActive()) {
      stoppedEarly = true;
      break;
    }
    kept = bytes.substr(decided);
  }
  if (!stoppedEarly && (shrinks || text.empty())) {
    auto buffer = Piece(kept, fill, rng);
    const size_t decided = matcher.Feed(buffer.get(), kept.size(), true, best);
    FUZZ_CHECK(decided == kept.size(), Describe(names, text));
  }
  FUZZ_CHECK(best == want, Describe(names, text) + "\nin pieces (cut " +
                               std::to_string(cut) + ") " + ShowIndex(best) +
                               ", plain search " + ShowIndex(want));
  return 0;
}
