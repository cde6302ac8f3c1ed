// Throughput of the name search over echomail-like text, by number of
// listed names, against the straightforward search (upper-case, then one
// substring search per name). Run: build/<dir>/name_matcher_bench
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "scan/name_matcher.h"
#include "text/text.h"

namespace {

// No entry here is a first or last name from the lists below, so a text made of these words holds
// none of the listed names and a search has to go through all of it.
const char* const kWords[] = {
    "the", "and", "of", "to", "a", "in", "is", "that", "for", "it", "with",
    "as", "was", "on", "be", "at", "by", "this", "had", "not", "are", "but",
    "from", "or", "have", "an", "they", "which", "one", "you", "were", "her",
    "all", "she", "there", "would", "their", "we", "him", "been", "has",
    "when", "who", "will", "more", "no", "if", "out", "so", "said", "what",
    "up", "its", "about", "into", "than", "them", "can", "only", "other",
    "modem", "node", "echo", "sysop", "board", "message", "file", "upload"};
// Names() draws from this list and from kLast with a literal 20, so a change in the length of
// either must be made there too.
const char* const kFirst[] = {"James", "Mary", "Robert", "Linda", "Michael",
                              "Susan", "William", "Karen", "David", "Nancy",
                              "Richard", "Betty", "Joseph", "Sandra", "Thomas",
                              "Donna", "Pieter", "Sergey", "Jurgen", "Marco"};
const char* const kLast[] = {"Smith", "Johnson", "Miller", "Davis", "Garcia",
                             "Wilson", "Anderson", "Taylor", "Moore", "Martin",
                             "Jackson", "Thompson", "White", "Harris", "Clark",
                             "Lewis", "Walker", "Young", "Nelson", "Mueller"};

// Whole words are added until the text is long enough; the final resize cuts the overshoot,
// perhaps inside a word, so the length is exactly `bytes`.
std::string Text(size_t bytes, std::mt19937& rng) {
  std::string text;
  while (text.size() < bytes) {
    text += kWords[rng() % (sizeof kWords / sizeof *kWords)];
    text += rng() % 12 == 0 ? ".\r" : " ";
  }
  text.resize(bytes);
  return text;
}

// There are 20 x 20 = 400 pairs. From index 400 on the index is appended, as in "MARY SMITH400",
// which keeps those entries distinct; among the first 400 a pair may repeat.
std::vector<std::string> Names(size_t count, std::mt19937& rng) {
  std::vector<std::string> names;
  while (names.size() < count)
    names.push_back(gumbit::UpperCase(
        std::string(kFirst[rng() % 20]) + " " + kLast[rng() % 20] +
        (names.size() >= 400 ? std::to_string(names.size()) : "")));
  return names;
}

// The fixed seed, with names drawn before text, gives both benchmarks the same input for the same
// count. The matcher is built outside the timed loop.
void BM_NameMatcher(benchmark::State& state) {
  std::mt19937 rng(1);
  auto names = Names(static_cast<size_t>(state.range(0)), rng);
  std::string text = Text(1 << 20, rng);
  gumbit::NameMatcher matcher(names);
  // This must come before data() is taken, since append may move the text.
  text.append(gumbit::NameMatcher::kSlack, '\0');  // readable past the end
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size() - gumbit::NameMatcher::kSlack;
  for (auto _ : state) {
    size_t best = gumbit::NameMatcher::kNoName;
    matcher.Feed(bytes, size, true, best);
    benchmark::DoNotOptimize(best);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_NameMatcher)->Arg(1)->Arg(16)->Arg(256)->Arg(4096);

void BM_StraightforwardSearch(benchmark::State& state) {
  std::mt19937 rng(1);
  auto names = Names(static_cast<size_t>(state.range(0)), rng);
  std::string text = Text(1 << 20, rng);
  for (auto _ : state) {
    // Upper-casing is part of this method's cost, so it is timed.
    std::string upper = gumbit::UpperCase(text);
    size_t found = names.size();
    // With no name present every name is searched for: 256 names mean 256 passes over the 1 MiB
    // text, counted as 1 MiB processed.
    for (size_t i = 0; i < names.size() && found == names.size(); ++i)
      if (upper.find(names[i]) != std::string::npos) found = i;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StraightforwardSearch)->Arg(16)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
