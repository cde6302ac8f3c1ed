// How the files one table of open files may hold are shared out between
// what the scan keeps open: areas listed ahead, deleted messages waiting
// for their late close, messages each worker keeps for the walk.
#ifndef GUMBIT_SCAN_OPEN_FILE_BUDGET_H_
#define GUMBIT_SCAN_OPEN_FILE_BUDGET_H_

#include <cstddef>

namespace gumbit {

/// How the files one table may hold (`limit`) are shared out: some are the
/// run's own (standard streams, the lock, the state file, the log, the
/// directories, the message being read), the rest goes to the closes left
/// to other threads and to what each worker keeps open for the walk. Both
/// are 0 under a very low limit: then nothing is kept or left waiting.
struct OpenFileBudget {
  explicit OpenFileBudget(int limit);
  size_t mostHeld;     // messages one worker keeps open for the walk
  size_t mostClosing;  // deleted messages waiting for their late close
  size_t mostListed;   // areas listed ahead, each holding its directory
};

}  // namespace gumbit

#endif  // GUMBIT_SCAN_OPEN_FILE_BUDGET_H_
