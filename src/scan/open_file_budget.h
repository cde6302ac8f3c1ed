// How the files one table of open files may hold are shared out between
// what the scan keeps open: areas listed ahead, deleted messages waiting
// for their late close, messages waiting in a batch for their deletion
// (with the directories they are deleted from), messages each worker keeps
// for the walk, and what helper threads open in the walk's own table.
#ifndef GUMBIT_SCAN_OPEN_FILE_BUDGET_H_
#define GUMBIT_SCAN_OPEN_FILE_BUDGET_H_

#include <atomic>
#include <cstddef>

namespace gumbit {

/// How the files one table may hold (`limit`) are shared out: some are the
/// run's own (standard streams, the lock, the state file, the log, the
/// directories, the message being read), the rest goes to the areas listed
/// ahead, to the closes left to other threads and to what each worker keeps
/// open for the walk. All three are 0 under a very low limit: then nothing
/// is listed ahead, kept or left waiting.
struct OpenFileBudget {
  explicit OpenFileBudget(int limit);
  // Messages one worker keeps open for the walk ahead of it (in a table of
  // its own, where it holds the walk's batch's hits it read too, up to
  // mostBatched more).
  size_t mostHeld;
  size_t mostClosing;  // deleted messages waiting for their late close
  size_t mostListed;   // areas listed ahead, each holding its directory
  // Files a batch of deletions holds: the messages waiting for their log
  // entries to reach the disk, and a handle of each directory deleted from
  // since the last were forced to the disk.
  size_t mostBatched;
  // Files that workers without a table of their own may have open in the
  // walk's table at once (their directories and the messages they read):
  // what is left once the walk's own files, the closes waiting and the
  // listers' files (the areas they list and hold, a file more each while
  // listing or reading) are counted. 0 under a low limit.
  size_t mostShared;
};

/// Hands out the files helper threads may open in the walk's table, up to
/// a fixed number: a helper takes what it will open before it opens it,
/// and gives it back once it has closed it; what it cannot take it does
/// not open (the walk does that work itself).
class SharedFileGate {
 public:
  explicit SharedFileGate(size_t files) : free_(files) {}
  SharedFileGate(const SharedFileGate&) = delete;
  SharedFileGate& operator=(const SharedFileGate&) = delete;

  /// Takes `files` at once; false, taking none, when fewer are free.
  bool Take(size_t files);
  void GiveBack(size_t files);

 private:
  std::atomic<size_t> free_;
};

}  // namespace gumbit

#endif  // GUMBIT_SCAN_OPEN_FILE_BUDGET_H_
