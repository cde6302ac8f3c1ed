#include "scan/name_matcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace gumbit {
namespace {

using namespace std::string_literals;

// 1-based position of the first occurrence of `sought`, bytes compared
// exactly; 0 when none. An empty searched text gives 0 (also for an empty
// sought text); an empty sought text in a non-empty text gives 1.
size_t FindText(std::string_view searched, std::string_view sought) {
  if (searched.empty()) return 0;
  size_t at = searched.find(sought);
  return at == std::string_view::npos ? 0 : at + 1;
}

// The straightforward reading: upper-case the text, then one substring
// search per name in list order; names without a byte above 32 never match.
size_t Naive(const std::vector<std::string>& names, std::string_view text) {
  std::string upper = UpperCase(text);
  for (size_t i = 0; i < names.size(); ++i) {
    bool visible = false;
    for (char c : names[i]) visible |= static_cast<unsigned char>(c) > 32;
    if (visible && FindText(upper, names[i]) != 0) return i;
  }
  return NameMatcher::kNoName;
}

// The whole text fed as one piece (with the slack past its end).
size_t FindWhole(const NameMatcher& matcher, std::string_view text) {
  std::vector<unsigned char> padded(text.size() + NameMatcher::kSlack, 0);
  std::memcpy(padded.data(), text.data(), text.size());
  size_t best = NameMatcher::kNoName;
  matcher.Feed(padded.data(), text.size(), true, best);
  return best;
}

// Feeds the text in pieces of the given sizes, keeping what Feed leaves.
size_t InPieces(const NameMatcher& matcher, std::string_view text,
                std::mt19937& rng, size_t maxPiece) {
  std::vector<unsigned char> buffer(text.size() + NameMatcher::kSlack + 1);
  size_t best = NameMatcher::kNoName, kept = 0, at = 0;
  std::uniform_int_distribution<size_t> pieceSize(1, maxPiece);
  while (at < text.size()) {
    size_t n = std::min(pieceSize(rng), text.size() - at);
    std::memcpy(buffer.data() + kept, text.data() + at, n);
    at += n;
    size_t size = kept + n;
    size_t decided = matcher.Feed(buffer.data(), size, at == text.size(), best);
    kept = size - decided;
    std::memmove(buffer.data(), buffer.data() + decided, kept);
  }
  return best;
}

// The edges of FindText, so that agreeing with Naive means what it says.
TEST(NameMatcherTest, FindTextEdges) {
  struct Row {
    std::string searched, sought;
    size_t expected;
  };
  const Row rows[] = {
      {"", "", 0},          // empty searched text: 0 even for an empty sought
      {"", "a", 0},
      {"a", "", 1},         // empty sought text in a non-empty one: 1
      {"xyz", "", 1},
      {"abc", "abc", 1},
      {"abc", "abcd", 0},   // longer than the searched text
      {"abc", "c", 3},      // at the very end
      {"abc", "bc", 2},
      {"xabcabc", "abc", 2},  // the first occurrence
      {"aab", "ab", 2},     // a false start just before the match
      {"ABC", "b", 0},      // letter case matters
      {"abc", "B", 0},
      {"a\0b"s, "\0b"s, 2},  // NUL is an ordinary byte
      {"a\0b"s, "a\0c"s, 0},
      {"\xe9\xc9", "\xc9", 2},
      {"\xe9", "\xc9", 0},
      {"bob dunce", "bob  dunce", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.searched) + " / " +
                 ::testing::PrintToString(row.sought));
    EXPECT_EQ(FindText(row.searched, row.sought), row.expected);
  }
}

TEST(NameMatcherTest, FirstListedNameWinsWhereverItStands) {
  NameMatcher matcher({"BOB DUNCE", "ROBERT DUNCE"});
  EXPECT_EQ(FindWhole(matcher, "robert dunce, then Bob Dunce"), 0u);
  EXPECT_EQ(FindWhole(matcher, "only ROBERT dUNCE"), 1u);
  EXPECT_EQ(FindWhole(matcher, "bob dunc"), NameMatcher::kNoName);
  EXPECT_EQ(FindWhole(matcher, ""), NameMatcher::kNoName);
}

TEST(NameMatcherTest, OnlyAsciiLettersFoldAndBlankNamesNeverMatch) {
  NameMatcher matcher({"", "   ", "\t\x01", "REN\xc9", "BOB  ", "A`B"});
  EXPECT_EQ(FindWhole(matcher, "any text at all"), NameMatcher::kNoName);
  EXPECT_EQ(FindWhole(matcher, "ren\xc9"), 3u);
  EXPECT_EQ(FindWhole(matcher, "ren\xe9"), NameMatcher::kNoName);
  EXPECT_EQ(FindWhole(matcher, "bob "), NameMatcher::kNoName);
  EXPECT_EQ(FindWhole(matcher, "bob  x"), 4u);
  EXPECT_EQ(FindWhole(matcher, "a@b A@B"), NameMatcher::kNoName)
      << "the coarse fold must not leak into the answer";
  EXPECT_EQ(FindWhole(matcher, "a`b"), 5u);
}

// Names and texts over a small alphabet, so that prefixes, suffixes and
// overlaps are common; texts fed whole and in random pieces.
TEST(NameMatcherTest, AgreesWithTheStraightforwardSearch) {
  std::mt19937 rng(20261222);
  const std::string alphabet = "abAB \t\x01\x80\xff\x1a";
  auto randomText = [&](size_t maxLength, size_t minLength = 0) {
    std::uniform_int_distribution<size_t> length(minLength, maxLength);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string text(length(rng), ' ');
    for (char& c : text) c = alphabet[pick(rng)];
    return text;
  };
  for (int round = 0; round < 4000; ++round) {
    std::vector<std::string> names;
    std::uniform_int_distribution<int> count(0, 6);
    // Names of one to three bytes are found by their anchors, names of four
    // bytes or more by the shift table walk; long ones exceed the window.
    for (int i = count(rng); i > 0; --i) {
      switch (round % 4) {
        case 0: names.push_back(UpperCase(randomText(5))); break;
        case 1: names.push_back(UpperCase(randomText(9, 4))); break;
        case 2: names.push_back(UpperCase(randomText(40, 12))); break;
        default: names.push_back(UpperCase(randomText(30, 4))); break;
      }
    }
    NameMatcher matcher(names);
    for (int t = 0; t < 5; ++t) {
      std::string text = randomText(120);
      // Plant a name now and then, in random letter case.
      if (!names.empty() && t % 2 == 0) {
        std::string name = names[rng() % names.size()];
        for (char& c : name)
          if (c >= 'A' && c <= 'Z' && rng() % 2) c = static_cast<char>(c + 32);
        text.insert(text.size() ? rng() % text.size() : 0, name);
      }
      size_t expected = Naive(names, text);
      SCOPED_TRACE(::testing::Message() << "round " << round << " text " << t);
      ASSERT_EQ(FindWhole(matcher, text), expected);
      ASSERT_EQ(InPieces(matcher, text, rng, 7), expected);
    }
  }
}

// Short names listed among long ones, before and after them, with up to
// eight distinct anchors (more than one sweep holds), in texts long enough
// for several 32-byte sweeps and fed in pieces that cut names.
TEST(NameMatcherTest, ShortNamesAmongLongOnes) {
  std::mt19937 rng(11);
  const std::string alphabet = "abcdeXYZ \x01\xe9";
  auto randomText = [&](size_t minLength, size_t maxLength) {
    std::uniform_int_distribution<size_t> length(minLength, maxLength);
    std::string text(length(rng), ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> names;
    for (int i = static_cast<int>(rng() % 8); i >= 0; --i)
      names.push_back(UpperCase(randomText(1, 3)));
    for (int i = static_cast<int>(rng() % 4); i > 0; --i)
      names.insert(names.begin() + static_cast<long>(rng() % names.size()),
                   UpperCase(randomText(4, 20)));
    NameMatcher matcher(names);
    std::string text = randomText(0, 300);
    std::string planted = names[rng() % names.size()];
    if (round % 3 == 0) text.insert(text.size() ? rng() % text.size() : 0, planted);
    size_t expected = Naive(names, text);
    SCOPED_TRACE(::testing::Message() << "round " << round);
    ASSERT_EQ(FindWhole(matcher, text), expected);
    ASSERT_EQ(InPieces(matcher, text, rng, 40), expected);
  }
}

// Bytes of 128 and above (negative where char is signed, as on x86; not
// on ARM) in names and text, a name at every byte position of a text long
// enough for the side-by-side walks: both searches, the one for names
// shorter than 4 bytes and the shift walk.
TEST(NameMatcherTest, HighBytesAtEveryPositionOfALongText) {
  const std::string filler = "\x80\xfe\xff \xc9t";
  const std::vector<std::vector<std::string>> lists = {
      {"\xe9\xff", "Z\xc9"},                  // by position
      {"\xc9T\xc9\x80Z", "\xff\xff\xfe\xe9"},  // by the shift walk
  };
  for (const auto& names : lists) {
    NameMatcher matcher(names);
    for (size_t k = 0; k < names.size(); ++k) {
      for (size_t at = 0; at < 700; ++at) {
        std::string text;
        while (text.size() < 1000) text += filler;
        std::string lower = names[k];
        for (char& c : lower)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        text.replace(at, lower.size(), lower);
        SCOPED_TRACE(::testing::Message() << "name " << k << " at " << at);
        ASSERT_EQ(FindWhole(matcher, text), Naive(names, text));
        ASSERT_EQ(FindWhole(matcher, text), k)
            << "the filler holds none of the names";
        text[at + lower.size() - 1] = '\x7f';  // the last byte differs
        ASSERT_EQ(FindWhole(matcher, text), Naive(names, text));
      }
    }
  }
}

TEST(NameMatcherTest, NameLongerThanAPieceStraddlingManyPieces) {
  std::string longName(5000, 'Q');
  longName += "END";
  NameMatcher matcher({longName, "ZZZZ"});
  std::string text = std::string(333, 'x') + longName + "zzzz";
  std::mt19937 rng(7);
  EXPECT_EQ(InPieces(matcher, text, rng, 64), 0u);
  text.erase(333, 1);  // one Q short
  EXPECT_EQ(InPieces(matcher, text, rng, 64), 1u);
}

}  // namespace
}  // namespace gumbit
