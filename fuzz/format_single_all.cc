// Runs the FormatSingle checks of the fuzz target on every 32-bit pattern
// (or on the patterns FIRST..LAST, hexadecimal), split over all cores.
// Stops with the failing value at the first difference.
//
//   build/fuzz/format_single_all [FIRST LAST]
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "format_single_check.h"

int main(int argc, char** argv) {
  uint64_t first = 0, last = 0xFFFFFFFFu;
  if (argc == 3) {
    first = std::strtoull(argv[1], nullptr, 16);
    last = std::strtoull(argv[2], nullptr, 16);
  }
  unsigned threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 4;
  constexpr uint64_t kBlock = 1 << 16;
  std::atomic<uint64_t> next{first};
  std::atomic<uint64_t> done{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (;;) {
        uint64_t start = next.fetch_add(kBlock);
        if (start > last) return;
        uint64_t end = start + kBlock - 1 < last ? start + kBlock - 1 : last;
        for (uint64_t bits = start; bits <= end; ++bits) {
          auto pattern = static_cast<uint32_t>(bits);
          float value;
          std::memcpy(&value, &pattern, 4);
          gumbit::fuzz::CheckFormatSingle(value);
        }
        uint64_t total = done.fetch_add(end - start + 1) + end - start + 1;
        if ((total / kBlock) % 4096 == 0)
          std::fprintf(stderr, "%llu patterns checked\n",
                       static_cast<unsigned long long>(total));
      }
    });
  }
  for (auto& thread : pool) thread.join();
  std::printf("FormatSingle: all %llu patterns from %08llX to %08llX pass\n",
              static_cast<unsigned long long>(done.load()),
              static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(last));
  return 0;
}
