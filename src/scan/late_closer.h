// Closing deleted messages late, on threads of their own: freeing a
// deleted file's blocks happens at its last close and may wait for the
// disk, which the walk need not do. The files waiting are the walk's, so
// few are kept waiting (OpenFileBudget::mostClosing).
#ifndef GUMBIT_SCAN_LATE_CLOSER_H_
#define GUMBIT_SCAN_LATE_CLOSER_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace gumbit {

class Platform;

/// Threads that close deleted messages: none for one processor.
int LateClosers(int processors);

/// Closes files on threads of its own, started at the first Close, with at
/// most `mostWaiting` files handed over and not yet closed (those being
/// closed count too: they are still open); with no threads (none to be
/// had, or no memory for them), or with that many open, it closes at once.
/// The destructor waits for every close.
class LateCloser {
 public:
  LateCloser(Platform& platform, int threads, size_t mostWaiting)
      : platform_(platform), threads_(threads), mostWaiting_(mostWaiting) {}
  ~LateCloser();
  LateCloser(const LateCloser&) = delete;
  LateCloser& operator=(const LateCloser&) = delete;

  void Close(int file);
  /// True when a Close now would be made on the caller's thread although
  /// there are threads for it: as many files are open as may be.
  bool Full();
  /// Wakes a closer for the files waiting, however few (the walk goes on to
  /// another area, and nothing of the last is to stay open); waits for
  /// none of them.
  void Hurry();
  /// Returns once every file handed over is closed; true when any was
  /// still open.
  bool Finish();

 private:
  void Start();
  void Work();

  Platform& platform_;
  const int threads_;
  const size_t mostWaiting_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable closed_;  // Finish waits for the last close
  std::vector<int> files_;
  size_t open_ = 0;  // handed over and not yet closed
  bool done_ = false;
  bool started_ = false;  // the threads were asked for
  std::vector<std::thread> workers_;
};

}  // namespace gumbit

#endif  // GUMBIT_SCAN_LATE_CLOSER_H_
