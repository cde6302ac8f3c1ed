#include "scan/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>

#include "platform/platform.h"
#include "scan/threads.h"

namespace gumbit {
namespace {

// Past this many workers the system's open and close paths, not the
// processors, set the pace.
constexpr int kMaxWorkers = 16;
// Times the walk looks for its result before it sleeps.
constexpr int kSpins = 64;
// Of the last kWaitWindow messages the workers of an area read, counted
// together (however many workers share them), at least kWaitsToAdd whose
// first read waited for the disk start the extra workers (or keep them),
// fewer send them off.
constexpr size_t kWaitWindow = 64;
constexpr size_t kWaitsToAdd = 16;
constexpr int kMostWorkersForWaits = 64;
// Workers waiting for room are woken each time the walk has taken this many
// messages, not after every one (and whenever the walk has to wait). Where
// the walk is slower than the workers they all wait each time, and waking
// them costs the walk a wake-up each: a few hundred messages at a time
// keeps them ahead at a quarter of the wake-ups of a step of 64.
constexpr size_t kWakeStep = 256;
// No job claimed.
constexpr size_t kNoJob = ~size_t{0};

}  // namespace

int ReadAheadWorkers(int processors) {
  return HelpersFor(processors, 1, kMaxWorkers);
}


ReadAhead::ReadAhead(Platform& platform, const NameMatcher& matcher,
                     bool headerOnly, int workers, size_t mostHeld,
                     size_t mostBatched)
    : platform_(platform),
      matcher_(matcher),
      headerOnly_(headerOnly),
      workerCount_(workers),
      mostWorkers_(std::max(workers, std::min(workers * kWaitingFactor,
                                              kMostWorkersForWaits))),
      mostKept_(mostHeld + mostBatched),
      shared_(OpenFileBudget(platform.OpenFileLimit()).mostShared),
      slots_(kWindowMessages) {}

ReadAhead::~ReadAhead() {
  End();
  StopThreads(mutex_, quitting_, area_, workers_);
}

bool ReadAhead::Begin(int directory, const std::string& directoryPath,
                      const std::optional<FileStatus>& listed,
                      const std::vector<std::string>& planned) {
  if (workerCount_ <= 0 || planned.size() < kFewestMessages) return false;
  if (directory != kCurrentDirectory && !listed) return false;
  const FileStatus status = listed.value_or(FileStatus{});
  // What one processor would not need: without memory for it, the walk
  // reads the area itself.
  std::string path;
  try {
    path = directoryPath;
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (workers_.empty())
    StartThreads(workers_, workerCount_, [this] { Work(false); });
  std::lock_guard<std::mutex> lock(mutex_);
  directory_ = directory;
  directoryPath_ = std::move(path);
  directoryDevice_ = status.device;
  directoryInode_ = status.inode;
  planned_ = &planned;
  taken_ = 0;
  for (Slot& slot : slots_) slot.ready.store(0);
  nextJob_.value.store(0);
  released_.value.store(0);
  bytesAhead_.value.store(0);
  areaReads_.value.store(0);
  areaWaits_.value.store(0);
  waitsBefore_.value.store(0);
  stopping_.store(false);
  ++areas_;
  areaOpen_ = true;
  area_.notify_all();
  return true;
}

void ReadAhead::End() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!areaOpen_) return;
  areaOpen_ = false;
  stopping_.store(true);
  room_.notify_all();
  idle_.wait(lock, [&] { return busy_ == 0; });
  // What the workers hold of messages the walk never took is let go of;
  // those it took, it lets go of itself.
  const size_t claimed = std::min(nextJob_.value.load(), planned_->size());
  for (size_t job = taken_; job < claimed; ++job) {
    Slot& slot = slots_[job % slots_.size()];
    if (slot.ready.load() != job + 1 || slot.read.holder != Holder::kReader)
      continue;
    slot.read.keeper->LetGo(slot.read.file);
    slot.read.ForgetHolder();
  }
  planned_ = nullptr;
  // Workers close what was let go of now, off the walk's way (waiting for
  // them here costs the walk a round of the scheduler with each area where
  // processors are few): the next area may be one the walk takes from its
  // lister, with no reading ahead to wake them.
  area_.notify_all();
}

void ReadAhead::Work(bool extra) {
  // A table of its own: opening and closing on many threads at once
  // contend on a shared one. Each area's directory is opened again in it.
  // With one table for all, a message kept open here would be the walk's
  // to close; the walk opens it again instead.
  const bool ownTable = platform_.UseOwnFileTable() == 0;
  // Without memory for its reader it never helps.
  std::optional<MessageReader> reader;
  Holding holding;
  try {
    reader.emplace(platform_, matcher_, headerOnly_);
    holding.keeper = std::make_shared<HeldFiles>();
    holding.files.reserve(mostKept_);
    holding.letGo.reserve(mostKept_);
  } catch (const std::bad_alloc&) {
    return;
  }
  std::vector<int>& held = holding.files;
  reader->NoteDiskWaits();
  bool helping = true;
  size_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Having stopped helping, it ends once it holds nothing for the walk.
    if (!helping && held.empty()) return;
    // What the walk let go of is closed, off the walk's way, when an area
    // begins or ends.
    area_.wait(lock, [&] {
      return quitting_ || (helping && areaOpen_ && areas_ != seen) ||
             holding.keeper->Any();
    });
    if (holding.keeper->Any()) {
      lock.unlock();
      CloseLetGo(holding);
      lock.lock();
      continue;
    }
    if (quitting_) {
      // The walk is done with every message.
      lock.unlock();
      for (int file : held) platform_.Close(file);
      return;
    }
    if (!helping) continue;
    seen = areas_;
    ++busy_;
    lock.unlock();
    helping = ReadArea(*reader, ownTable, extra, holding);
    lock.lock();
    if (--busy_ == 0) idle_.notify_all();
  }
}

// Closes the messages kept open that the walk let go of (mostly in the
// order they were kept in).
void ReadAhead::CloseLetGo(Holding& holding) {
  holding.keeper->Take(&holding.letGo);
  std::vector<int>& held = holding.files;
  for (int file : holding.letGo) {
    auto it = std::find(held.begin(), held.end(), file);
    if (it == held.end()) continue;
    held.erase(it);
    platform_.Close(file);
  }
}

// Reads the area's jobs; false when the worker ran out of memory (the job
// it had claimed is handed back to the walk) and is to help no more.
bool ReadAhead::ReadArea(MessageReader& reader, bool ownTable, bool extra,
                         Holding& holding) {
  // In the walk's table: the directory and one message at a time, taken
  // for the whole area, or the area is left to the others and the walk.
  const size_t shared =
      ownTable ? 0 : (directory_ != kCurrentDirectory ? 2 : 1);
  if (shared > 0 && !shared_.Take(shared)) return true;
  int directory = kCurrentDirectory;
  size_t job = kNoJob;
  bool helping = true;
  try {
    bool inDirectory = true;
    if (directory_ != kCurrentDirectory) {
      // Only the very directory the walk searches.
      FileStatus status;
      if (platform_.OpenDirectory(directoryPath_, &directory) != 0) {
        directory = kCurrentDirectory;
        inDirectory = false;
      } else if (platform_.DirectoryStatus(directory, &status) != 0 ||
                 status.device != directoryDevice_ ||
                 status.inode != directoryInode_) {
        inDirectory = false;
      }
    }
    if (inDirectory)
      ReadJobs(reader, directory, ownTable, extra, holding, &job);
  } catch (const std::bad_alloc&) {
    if (job != kNoJob) HandBack(job);
    helping = false;
  }
  if (directory != kCurrentDirectory) platform_.CloseDirectory(directory);
  if (shared > 0) shared_.GiveBack(shared);
  return helping;
}

// Reads the jobs it claims (`*job` while it reads one) in the open
// `directory` until none is left, the walk stops the area, or, for an
// extra worker, reads are served from memory again.
void ReadAhead::ReadJobs(MessageReader& reader, int directory, bool ownTable,
                         bool extra, Holding& holding, size_t* job) {
  const std::vector<std::string>& planned = *planned_;
  std::vector<int>& held = holding.files;
  for (;;) {
    if (holding.keeper->Any()) CloseLetGo(holding);
    // Reads served from memory again: one worker per processor suffices.
    if (extra && !readsWait_.load(std::memory_order_relaxed)) break;
    const size_t claimed = nextJob_.value.fetch_add(1);
    if (claimed >= planned.size() || !WaitForRoom(claimed)) break;
    *job = claimed;
    Slot& slot = slots_[claimed % slots_.size()];
    const bool keep = ownTable && held.size() < mostKept_;
    reader.Read(directory, planned[claimed], slot.read, keep, &stopping_);
    if (slot.read.holder == Holder::kWalk) {
      // Kept in this worker's table for the walk, until it lets go.
      held.push_back(slot.read.file);
      slot.read.holder = Holder::kReader;
      slot.read.keeper = holding.keeper;
    }
    *job = kNoJob;
    NoteWaits(slot.read.waited);
    bytesAhead_.value.fetch_add(slot.read.status.size);
    slot.ready.store(claimed + 1);
    if (walkWaiting_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      ready_.notify_one();
    }
  }
}

// The job a worker could not read for want of memory: handed to the walk
// as a failed read, which the walk makes again itself.
void ReadAhead::HandBack(size_t job) {
  Slot& slot = slots_[job % slots_.size()];
  slot.read = MessageRead{};
  slot.read.failed = true;
  slot.read.stop = StopCode::kOutOfStringSpace;
  slot.read.site = sites::kStringSpace;
  slot.read.error = ENOMEM;
  slot.ready.store(job + 1);
  std::lock_guard<std::mutex> lock(mutex_);
  ready_.notify_one();
}

// Counts the area's reads, and those that waited for the disk, window by
// window, and says after each window whether most reads wait. (Windows of
// workers counting at once may overlap by a read or two; the judgement
// needs no more.)
void ReadAhead::NoteWaits(bool waitedNow) {
  if (waitedNow) areaWaits_.value.fetch_add(1, std::memory_order_relaxed);
  const size_t reads =
      areaReads_.value.fetch_add(1, std::memory_order_relaxed) + 1;
  if (reads % kWaitWindow != 0) return;
  const size_t waits = areaWaits_.value.load(std::memory_order_relaxed);
  const size_t before = waitsBefore_.value.exchange(waits);
  const bool wait = waits - before >= kWaitsToAdd;
  if (readsWait_.load(std::memory_order_relaxed) != wait)
    readsWait_.store(wait, std::memory_order_relaxed);
}

// Started by the walk, as the first ones were, so that each makes its own
// table of open files from the walk's (threads a worker started would
// share that worker's table), or shares the walk's where no table of its
// own can be had. They join the area being read.
void ReadAhead::AddWorkersForWaits() {
  addedForWaits_ = true;
  StartThreads(workers_, mostWorkers_ - workerCount_, [this] { Work(true); });
}

bool ReadAhead::WaitForRoom(size_t job) {
  auto room = [&] {
    size_t released = released_.value.load();
    return job < released + slots_.size() &&
           (job == released || bytesAhead_.value.load() < kWindowBytes);
  };
  if (room()) return !stopping_.load();
  std::unique_lock<std::mutex> lock(mutex_);
  workersWaiting_.fetch_add(1);
  room_.wait(lock, [&] { return stopping_.load() || room(); });
  workersWaiting_.fetch_sub(1);
  return !stopping_.load();
}

void ReadAhead::WakeWorkers() {
  if (workersWaiting_.load() == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
  }
  room_.notify_all();
}

MessageRead* ReadAhead::Result(const std::string& fileName) {
  const size_t job = taken_;
  if (planned_ == nullptr || job >= planned_->size() ||
      (*planned_)[job] != fileName)
    return nullptr;
  // In this order: the previous job is released before this one is
  // claimed, so that a worker waiting for room can start while the walk
  // waits here.
  ReleaseBefore(job);
  taken_ = job + 1;
  if (!addedForWaits_ && readsWait_.load(std::memory_order_relaxed))
    AddWorkersForWaits();
  // Nobody has started on it: the walk reads it itself.
  size_t unclaimed = job;
  if (nextJob_.value.compare_exchange_strong(unclaimed, job + 1))
    return nullptr;
  return &AwaitResult(job).read;
}

// The walk is done with every job before `job`: their bytes leave the
// window, and workers (with held messages among them) may go on.
void ReadAhead::ReleaseBefore(size_t job) {
  if (job > 0) {
    Slot& before = slots_[(job - 1) % slots_.size()];
    if (before.ready.load() == job)
      bytesAhead_.value.fetch_sub(before.read.status.size);
  }
  released_.value.store(job);
  if (job % kWakeStep == 0) WakeWorkers();
}

// The slot of `job`, once its worker has filled it: a few looks first,
// then a sleep until it is woken.
ReadAhead::Slot& ReadAhead::AwaitResult(size_t job) {
  Slot& slot = slots_[job % slots_.size()];
  for (int i = 0; i < kSpins && slot.ready.load() != job + 1; ++i)
    std::this_thread::yield();
  if (slot.ready.load() != job + 1) {
    // Its worker may be waiting for room it has had since the last wake.
    WakeWorkers();
    std::unique_lock<std::mutex> lock(mutex_);
    walkWaiting_.store(true);
    ready_.wait(lock, [&] { return slot.ready.load() == job + 1; });
    walkWaiting_.store(false);
  }
  return slot;
}

}  // namespace gumbit
