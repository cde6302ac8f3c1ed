// Starting the scan's helper threads.
#ifndef GUMBIT_SCAN_THREADS_H_
#define GUMBIT_SCAN_THREADS_H_

#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace gumbit {

/// Starts up to `count` threads running `work` into `threads`; fewer when
/// the system refuses more, or memory for them runs out (the scan then
/// does with those it has: the walk itself does whatever no thread takes).
template <typename Work>
void StartThreads(std::vector<std::thread>& threads, int count, Work work) {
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

}  // namespace gumbit

#endif  // GUMBIT_SCAN_THREADS_H_
