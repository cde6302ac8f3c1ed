// The scan's helper threads: how many of each kind, starting them, and
// stopping them.
#ifndef GUMBIT_SCAN_THREADS_H_
#define GUMBIT_SCAN_THREADS_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace gumbit {

/// Helper threads of one kind for `processors` usable processors: none for
/// one (the walk does the work itself), else one per processor, but at
/// least `fewest` and at most `most`.
constexpr int HelpersFor(int processors, int fewest, int most) {
  return processors <= 1 ? 0 : std::min(std::max(processors, fewest), most);
}

/// Of the process's memory (its address space, where that is limited), the
/// most one helper thread may take: its stack and a heap of its own, as
/// the allocator gives each thread (some reserve 64 MiB for it at once).
constexpr uint64_t kThreadMemory = uint64_t{72} << 20;
/// Left over for the walk beyond what the helpers started may take, so that
/// helpers never take the memory a one-processor run would have had.
constexpr uint64_t kWalksHeadroom = uint64_t{64} << 20;

/// How many of `count` threads the memory still has room for, with the
/// walk's headroom left over: a block of that size is asked for (never
/// touched, so it costs no memory) and given back at once; half as many
/// threads each time it cannot be had.
inline int ThreadsWithRoom(int count) {
  for (; count > 0; count /= 2) {
    const uint64_t bytes = static_cast<uint64_t>(count) * kThreadMemory + kWalksHeadroom;
    if (bytes > SIZE_MAX) continue;
    if (void* room = ::operator new(static_cast<size_t>(bytes), std::nothrow)) {
      ::operator delete(room);
      return count;
    }
  }
  return 0;
}

/// Starts up to `count` threads running `work` into `threads`; fewer when
/// the system refuses more, or the memory has no room for them (the scan
/// then does with those it has: the walk itself does whatever no thread
/// takes).
template <typename Work>
void StartThreads(std::vector<std::thread>& threads, int count, Work work) {
  count = ThreadsWithRoom(count);
  for (int i = 0; i < count; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

/// Ends the helpers: sets `quitting` under `mutex`, wakes every thread
/// waiting on `wake` and waits for each of `threads` to end.
inline void StopThreads(std::mutex& mutex, bool& quitting,
                        std::condition_variable& wake,
                        std::vector<std::thread>& threads) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    quitting = true;
  }
  wake.notify_all();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace gumbit

#endif  // GUMBIT_SCAN_THREADS_H_
