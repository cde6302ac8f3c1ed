// Reading ahead of the walk, on worker threads.
//
// ReadAhead serves one area: given the messages the walk is going to check,
// in walk order, its workers run read-and-match (MessageReader) on them
// ahead of the walk, each with a reader and, where the system allows, a
// table of open files of its own (Platform::UseOwnFileTable); elsewhere
// the workers share the walk's table through a SharedFileGate (see below).
// The walk takes the results one by one, strictly in its order, and does
// everything that shows or changes something itself (the commit of the
// message check). A worker only opens, checks the status of, reads and
// searches messages, so what is read ahead and never taken (after a stop)
// is left as it was.
//
// The window is bounded: at most kWindowMessages results are held, and no
// worker starts on a new message while more than kWindowBytes of messages
// are read ahead of the walk (the walk's next message always goes ahead).
// The window is as long as the walk may fall behind while it deletes a
// batch (a few hundred deletions, each costing the walk as much as several
// messages cost a worker): shorter, the workers would wait with the window
// full each time, and where processors are few, a processor would idle.
// Where reads wait for the disk (a board not yet in memory), one worker per
// processor keeps too few reads in flight: while most of the messages'
// first reads have to wait (MessageReader::NoteDiskWaits), up to
// kWaitingFactor times as many workers read, and the extra ones leave an
// area once reads are served from memory again.
//
// A result holds no message bytes; each worker searches in chunks in one
// buffer of its own, so memory stays the same whatever the messages' sizes.
//
// A worker with a table of open files of its own keeps each message that
// holds a name open until the walk lets go of it (Holder::kReader,
// HeldFiles), so that no other file can have its device and inode
// meanwhile: the walk matches the entry at the message's name to the file
// the worker holds, without reading it again, and deletes it by that
// device and inode while the worker still holds it, also once its area
// has ended, where the deletion waits in a batch. The worker closes what
// the walk let go of between two messages and whenever an area begins or
// ends, off the walk's way. How many it may keep comes from the limit of
// open files (OpenFileBudget); past that, or without a table of its own,
// it closes the message and the walk reads it again.
//
// A worker without a table of its own opens the area's directory and each
// message in the walk's: it reads an area only when it could take the
// files it needs there from what the limit leaves the workers
// (OpenFileBudget::mostShared), and keeps them until it leaves the area, so
// that the walk never runs out of open files for the helpers' sake.
//
// A worker that runs out of memory stops helping: the message it was
// reading is handed to the walk as a failed read (which the walk reads
// itself), and it keeps what it holds open for the walk until the walk is
// done with the area, then ends.
#ifndef GUMBIT_SCAN_READ_AHEAD_H_
#define GUMBIT_SCAN_READ_AHEAD_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scan/message_check.h"
#include "scan/open_file_budget.h"

namespace gumbit {

class Platform;

/// Worker threads for `processors` usable processors: none for one (the
/// walk reads every message itself), else one per processor up to a cap.
int ReadAheadWorkers(int processors);


class ReadAhead {
 public:
  static constexpr size_t kWindowMessages = 2048;
  static constexpr uint64_t kWindowBytes = 64ull << 20;
  /// Areas with fewer messages to check are read by the walk itself.
  static constexpr size_t kFewestMessages = 32;
  /// While reads wait for the disk, up to this many times the workers.
  static constexpr int kWaitingFactor = 4;

  /// Up to `workers` threads (started at the first area that needs them),
  /// each keeping up to `mostHeld` messages open for the walk ahead of it,
  /// and `mostBatched` more the walk keeps in its batch of deletions;
  /// those without a table of their own share what the platform's limit
  /// of open files leaves them.
  ReadAhead(Platform& platform, const NameMatcher& matcher, bool headerOnly,
            int workers, size_t mostHeld, size_t mostBatched = 0);
  /// Stops the workers and waits for them.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// Begins reading ahead `planned` (names of the directory handle
  /// `directory`, opened by `directoryPath` and of status `listed` when it
  /// was listed, in walk order; the vector must stay as it is until End).
  /// False when the walk is to read them itself.
  bool Begin(int directory, const std::string& directoryPath,
             const std::optional<FileStatus>& listed,
             const std::vector<std::string>& planned);
  /// What reading `fileName`, the walk's next message, found (a failure
  /// there is for the walk to read the message itself); valid until the
  /// next call. Nothing when the walk has to read it itself: it is not
  /// the next planned name, or no worker has started on it.
  MessageRead* Result(const std::string& fileName);
  /// Ends the area, also halfway (at a stop): the workers give up what they
  /// are reading; returns once none works on the area any more (what they
  /// hold of messages the walk never took they close at once; what it
  /// took, once it lets go of it).
  void End();

 private:
  struct Slot {
    std::atomic<size_t> ready{0};  // 1 + the job whose result it holds
    // What the worker found; a failure it met (out of open files, say:
    // it may hold some for the walk) is the walk's to meet again.
    MessageRead read;
  };
  // One cache line each for what several threads change.
  struct alignas(64) Counter {
    std::atomic<size_t> value{0};
  };

  // The messages a worker keeps open for the walk, in its own table, and
  // what the walk let go of.
  struct Holding {
    std::shared_ptr<HeldFiles> keeper;
    std::vector<int> files;
    std::vector<int> letGo;  // taken from the keeper, to be closed
  };

  void ReleaseBefore(size_t job);
  Slot& AwaitResult(size_t job);
  void Work(bool extra);
  bool ReadArea(MessageReader& reader, bool ownTable, bool extra,
                Holding& holding);
  void ReadJobs(MessageReader& reader, int directory, bool ownTable,
                bool extra, Holding& holding, size_t* job);
  void HandBack(size_t job);
  void NoteWaits(bool waitedNow);
  void AddWorkersForWaits();
  void CloseLetGo(Holding& holding);
  bool WaitForRoom(size_t job);
  void WakeWorkers();

  Platform& platform_;
  const NameMatcher& matcher_;
  const bool headerOnly_;
  const int workerCount_;
  const int mostWorkers_;  // while reads wait for the disk
  const size_t mostKept_;  // ahead of the walk and in its batch
  SharedFileGate shared_;  // files of workers without a table of their own

  // The area being read; set by Begin while no worker is busy.
  int directory_ = -1;
  std::string directoryPath_;
  uint64_t directoryDevice_ = 0;
  uint64_t directoryInode_ = 0;
  const std::vector<std::string>* planned_ = nullptr;
  size_t taken_ = 0;  // the walk's next job

  std::vector<Slot> slots_;  // job k in slots_[k % size]
  Counter nextJob_;          // the next job no worker has claimed
  Counter released_;         // jobs the walk is done with
  Counter bytesAhead_;       // bytes read and not yet released
  Counter areaReads_;        // messages the workers read in the area
  Counter areaWaits_;        // of those, the ones whose first read waited
  Counter waitsBefore_;      // areaWaits_ when the last window closed
  std::atomic<bool> stopping_{false};
  std::atomic<int> workersWaiting_{0};
  std::atomic<bool> walkWaiting_{false};
  std::atomic<bool> readsWait_{false};  // most first reads wait for the disk
  bool addedForWaits_ = false;          // the extra workers are started

  std::mutex mutex_;
  std::condition_variable room_;   // a worker waits for the walk
  std::condition_variable ready_;  // the walk waits for a worker
  std::condition_variable area_;   // workers wait for an area
  std::condition_variable idle_;   // End waits for the workers
  size_t areas_ = 0;               // areas begun
  bool areaOpen_ = false;
  bool quitting_ = false;
  int busy_ = 0;                   // workers in the area
  std::vector<std::thread> workers_;
};

}  // namespace gumbit

#endif  // GUMBIT_SCAN_READ_AHEAD_H_
