#include "scan/open_file_budget.h"

#include <algorithm>

namespace gumbit {
namespace {

// Files of a table that are the run's own, never shared out.
constexpr int kRunsOwnFiles = 32;
// Of those, the most the walk itself has open at once: the standard
// streams, the terminal, the lock, the state file, the log, its directory
// and the next one's, a listing's second handle, the message it reads,
// and a few to spare (the sanitizers' own pipes among them).
constexpr size_t kWalksOwnFiles = 12;
// Past these, more files kept open or waiting do not make a run faster.
constexpr size_t kMostHeld = 64;
constexpr size_t kMostClosing = 64;
constexpr size_t kMostListed = 16;
// A batch this large costs one forcing of the log to the disk per few
// hundred deletions, which no run notices.
constexpr size_t kMostBatched = 512;

}  // namespace

OpenFileBudget::OpenFileBudget(int limit) {
  // A worker's own table holds the standard streams and what the worker
  // opens itself; only where the system can give it no more than a copy
  // of the walk's (unshare without CLOSE_RANGE_UNSHARE) does it start with
  // the walk's files in it, closes waiting and areas listed ahead included,
  // and the shares below leave room for that copy. Of what the run's own
  // files leave, an eighth may hold listed areas, a quarter may wait for
  // the late close, a quarter may wait in the batch of deletions, half of
  // what remains a worker may keep. Workers that can have no table of
  // their own open their files in the walk's, through SharedFileGate, up
  // to mostShared.
  const size_t spare =
      limit > kRunsOwnFiles ? static_cast<size_t>(limit - kRunsOwnFiles) : 0;
  mostListed = std::min(spare / 8, kMostListed);
  mostClosing = std::min(spare / 4, kMostClosing);
  mostBatched = std::min(spare / 4, kMostBatched);
  mostHeld = std::min((spare - mostListed - mostClosing - mostBatched) / 2,
                      kMostHeld);
  // Listers (there are some only when areas may be listed ahead) hold the
  // walk's next area and up to mostListed more, each with one file more
  // while it is listed or its messages read.
  const size_t listers = mostListed > 0 ? 2 * (mostListed + 1) : 0;
  const size_t taken = kWalksOwnFiles + mostClosing + mostBatched + listers;
  const size_t all = limit > 0 ? static_cast<size_t>(limit) : 0;
  mostShared = all > taken ? all - taken : 0;
}

bool SharedFileGate::Take(size_t files) {
  size_t free = free_.load();
  do {
    if (free < files) return false;
  } while (!free_.compare_exchange_weak(free, free - files));
  return true;
}

void SharedFileGate::GiveBack(size_t files) { free_.fetch_add(files); }

}  // namespace gumbit
