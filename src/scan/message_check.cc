#include "scan/message_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/file_ops.h"
#include "dos/system_path.h"
#include "output/console.h"
#include "output/diagnostic.h"
#include "output/log_file.h"
#include "platform/platform.h"
#include "scan/late_closer.h"
#include "scan/open_file_budget.h"
#include "scan/threads.h"
#include "text/numbers_and_times.h"
#include "text/text.h"

namespace gumbit {
namespace {

// Bytes read from a message at a time: most messages fit one chunk, and a
// buffer this size stays in the cache (a much larger one measured slower).
constexpr size_t kChunkSize = 64 * 1024;

// Messages of a batch whose log entries are on the disk deleted at each
// message checked after it: more than one, so that the batch is gone
// before the next is full, even where every message is a hit (unless the
// late closes fall behind; then the rest goes at the next Settle).
constexpr size_t kDripPerMessage = 2;

// Why a message is not deleted when another file took its place.
constexpr std::string_view kNotTheOneRead =
    "the file now in the message's place is not the one read; nothing deleted";

void Fail(MessageRead& read, StopCode stop, StopSite site, int error,
          std::string_view reason = {}) {
  read.failed = true;
  read.stop = stop;
  read.site = site;
  read.error = error;
  read.reason = reason;
}

// The message as the system gets it, for the line a stop puts on standard
// error.
std::string MessagePath(std::string_view areaPath, std::string_view fileName) {
  return SystemPathOf(areaPath) + std::string(fileName);
}

// An open that failed for want of a free entry in a table of open files.
bool OutOfFiles(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace

void HeldFiles::LetGo(int file) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.push_back(file);
  count_.store(files_.size(), std::memory_order_relaxed);
}

void HeldFiles::Take(std::vector<int>* files) {
  files->clear();
  std::lock_guard<std::mutex> lock(mutex_);
  files->swap(files_);
  count_.store(0, std::memory_order_relaxed);
}

bool SameFileUnchanged(const FileStatus& a, const FileStatus& b) {
  return a.regular && b.regular && a.device == b.device &&
         a.inode == b.inode && a.size == b.size &&
         a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}

MessageReader::MessageReader(Platform& platform, const NameMatcher& matcher,
                             bool headerOnly)
    : platform_(platform), matcher_(matcher), headerOnly_(headerOnly) {
  buffer_.resize(matcher_.Overlap() + kChunkSize + NameMatcher::kSlack);
}

void MessageReader::Read(int directory, const std::string& fileName,
                         MessageRead& read, bool keepHit,
                         const std::atomic<bool>* giveUp) {
  read = MessageRead{};
  const int fd = Open(directory, fileName, read);
  if (fd < 0) return;
  bool searched = false;
  try {
    searched = Search(fd, read, giveUp);
  } catch (...) {
    platform_.Close(fd);  // out of memory on the way: nothing stays open
    throw;
  }
  if (!searched) {
    platform_.Close(fd);
    return;
  }
  if (keepHit && read.firstFound != NameMatcher::kNoName) {
    read.holder = Holder::kWalk;  // the caller's, whichever thread it is
    read.file = fd;
    return;
  }
  if (int error = platform_.Close(fd))
    Fail(read, StopCodeFor(FileOperation::kReadWriteClose, error),
         sites::kReadMessage, error);
}

// Opens the message and takes its status (read.status); -1, with the
// failure in `read`, when it cannot be opened or is no regular file.
int MessageReader::Open(int directory, const std::string& fileName,
                        MessageRead& read) {
  int fd = -1;
  if (int error = platform_.OpenFile(directory, fileName,
                                     OpenMode::kReadMessage, &fd)) {
    Fail(read, StopCodeFor(FileOperation::kOpenForReading, error),
         sites::kOpenMessage, error);
    return -1;
  }
  if (int error = platform_.Status(fd, &read.status)) {
    platform_.Close(fd);
    Fail(read, StopCodeFor(FileOperation::kReadWriteClose, error),
         sites::kReadMessage, error);
    return -1;
  }
  // Something other than a file put in the message's place is not read.
  if (!read.status.regular) {
    platform_.Close(fd);
    Fail(read, StopCode::kPathFileAccessError, sites::kOpenMessage, 0,
         "not a regular file");
    return -1;
  }
  return fd;
}

// Reads the open message in chunks (its first 144 bytes with HEADER) and
// looks for the listed names: read.firstFound and the sender's bytes. False,
// with the failure in `read`, when a read fails.
bool MessageReader::Search(int fd, MessageRead& read,
                           const std::atomic<bool>* giveUp) {
  const uint64_t length =
      headerOnly_ ? std::min<uint64_t>(kHeaderSize, read.status.size)
                  : read.status.size;
  // The tail a name might still straddle moves to the front of the buffer.
  unsigned char* data = buffer_.data();
  size_t kept = 0;
  uint64_t offset = 0;
  while (offset < length) {
    if (giveUp && giveUp->load(std::memory_order_relaxed)) break;
    size_t want = static_cast<size_t>(
        std::min<uint64_t>(kChunkSize, length - offset));
    size_t got = 0;
    if (int error = ReadChunk(fd, reinterpret_cast<char*>(data + kept), want,
                              offset, read, &got)) {
      Fail(read, StopCodeFor(FileOperation::kReadWriteClose, error),
           sites::kReadMessage, error);
      return false;
    }
    if (got == 0) {
      // The file shrank while being read: what is kept is decided now.
      matcher_.Feed(data, kept, true, read.firstFound);
      break;
    }
    if (offset < kSenderSize) {
      size_t take = std::min<size_t>(got, kSenderSize - offset);
      std::memcpy(read.sender + read.senderSize, data + kept, take);
      read.senderSize += take;
    }
    offset += got;
    const size_t size = kept + got;
    const bool atEnd = offset >= length;
    std::memset(data + size, 0, NameMatcher::kSlack);
    size_t decided = matcher_.Feed(data, size, atEnd, read.firstFound);
    // Nothing can beat the first listed name; stop once the sender's bytes
    // are in as well (a read may give fewer bytes than asked).
    if (read.firstFound != NameMatcher::kNoName &&
        read.firstFound == matcher_.FirstActive() &&
        offset >= std::min<uint64_t>(kSenderSize, length))
      break;
    kept = size - decided;
    std::memmove(data, data + decided, kept);
  }
  return true;
}

// One read of the message; the first, when waits are noted, is tried from
// memory first. Whatever that try meets, the plain read decides.
int MessageReader::ReadChunk(int fd, char* data, size_t want, uint64_t offset,
                             MessageRead& read, size_t* got) {
  if (noteWaits_ && offset == 0) {
    const int error = platform_.ReadIfInMemory(fd, data, want, offset, got);
    if (error == 0) return 0;
    if (error == EWOULDBLOCK) read.waited = true;
    if (error == ENOSYS) noteWaits_ = false;  // the system cannot tell
  }
  return platform_.ReadAt(fd, data, want, offset, got);
}

MessageChecker::MessageChecker(const ScanContext& scan,
                               const std::vector<std::string>& names,
                               LogFile& log)
    : scan_(scan),
      names_(names),
      log_(log),
      matcher_(names),
      reader_(scan.platform, matcher_, scan.options.headerOnly),
      closer_(std::make_unique<LateCloser>(
          scan.platform, LateClosers(scan.processors),
          OpenFileBudget(scan.openFileLimit).mostClosing)),
      batching_(scan.options.log && !scan.options.noKill),
      mostBatched_(OpenFileBudget(scan.openFileLimit).mostBatched) {}

MessageChecker::~MessageChecker() {
  // What a stop left in the batch is closed, not deleted.
  for (Waiting& waiting : waiting_) CloseHeld(waiting.read);
  for (size_t i = readyNext_; i < ready_.size(); ++i) CloseHeld(ready_[i].read);
  for (const DeletedFrom& from : deletedFrom_)
    if (from.own) scan_.platform.CloseDirectory(from.handle);
}

bool MessageChecker::CheckMessage(int directory, std::string_view areaPath,
                                  const std::string& fileName, bool* failed) {
  reader_.Read(directory, fileName, read_, !scan_.options.noKill);
  // Out of open files while some wait for their late close: those closes
  // are made now, and the message is read once more.
  if (read_.failed && OutOfFiles(read_.error) && FinishCloses())
    reader_.Read(directory, fileName, read_, !scan_.options.noKill);
  if (read_.failed && failed != nullptr) {
    *failed = true;
    return false;
  }
  return Commit(directory, areaPath, fileName, read_);
}

bool MessageChecker::CommitReadAhead(int directory, std::string_view areaPath,
                                     const std::string& fileName,
                                     MessageRead& read, bool* failed) {
  // A hit is acted on only through a file its worker read and still
  // holds: one it closed again is read once more by the walk, and so is
  // one that is not the file at the message's name any more.
  if (read.Reported() && !Confirm(directory, fileName, read)) {
    CloseHeld(read);
    return CheckMessage(directory, areaPath, fileName, failed);
  }
  return Commit(directory, areaPath, fileName, read);
}

bool MessageChecker::FinishCloses() {
  // The batch left to drip holds files of the walk's too: it goes first.
  const bool dripping = readyNext_ < ready_.size();
  Drip(ready_.size(), false);
  return closer_->Finish() || dripping;
}

// True when the message's worker still holds the file it read and the
// entry at the message's name is that file, unchanged; read.status is the
// entry's status then. Times are only the cheap first test: the proof is
// the device and inode of a file held open, which no other file can be
// given meanwhile.
bool MessageChecker::Confirm(int directory, const std::string& fileName,
                             MessageRead& read) {
  FileStatus now;
  if (read.holder != Holder::kReader ||
      scan_.platform.StatEntry(directory, fileName, &now) != 0 ||
      !SameFileUnchanged(now, read.status))
    return false;
  read.status = now;  // a mark of read-only may change within a tick
  return true;
}

// Lets go of the message held: the walk closes its own; one its worker
// holds, the worker closes.
void MessageChecker::CloseHeld(MessageRead& read) {
  if (read.holder == Holder::kWalk && read.file >= 0)
    scan_.platform.Close(read.file);
  if (read.holder == Holder::kReader && read.keeper)
    read.keeper->LetGo(read.file);
  read.ForgetHolder();
}

bool MessageChecker::Commit(int directory, std::string_view areaPath,
                            const std::string& fileName, MessageRead& read) {
  // A message the walk holds and does not delete (a stop on the way, or
  // NOKILL) is closed.
  struct CloseOnReturn {
    MessageChecker& checker;
    MessageRead& read;
    ~CloseOnReturn() { checker.CloseHeld(read); }
  } closeOnReturn{*this, read};
  if (readyNext_ < ready_.size()) Drip(kDripPerMessage, true);
  if (read.failed) {
    const std::string path = MessagePath(areaPath, fileName);
    StopRun(read.stop, read.site,
            read.error != 0 ? SystemError(path, read.error)
                            : Described(path, read.reason));
  }
  if (read.firstFound == NameMatcher::kNoName) return false;
  Report(read, areaPath, fileName);
  if (scan_.options.noKill) {
    ++scan_.counters.messagesRemoved;
    return true;
  }
  if (batching_) {
    // Held until the batch is settled; deleted and counted then. What
    // would refuse its deletion already stops the run here.
    CheckDeletable(directory, fileName, MessagePath(areaPath, fileName), read,
                   read.holder == Holder::kReader ? &read.status : nullptr);
    const DeletedFrom& from =
        deletedFrom_[NoteDeletedFrom(directory, areaPath, fileName)];
    waiting_.push_back(Waiting{from.area, from.handle, from.status.device,
                               from.status.inode, std::string(areaPath),
                               fileName, read});
    read.ForgetHolder();  // the batch's now
    return true;
  }
  ShowBeforeDeletion(areaPath, fileName);
  NoteDeletedFrom(directory, areaPath, fileName);
  Delete(directory, areaPath, fileName, read);
  ++scan_.counters.messagesRemoved;
  return true;
}

void MessageChecker::Report(const MessageRead& read, std::string_view areaPath,
                            std::string_view fileName) {
  // The sender's field is a NUL-ended string: the bytes after its NUL are
  // none of the sender's (a tosser may leave them as they were).
  std::string_view sender(read.sender, read.senderSize);
  sender = sender.substr(0, sender.find('\0'));
  std::string report =
      ComposeReport(WithoutControlCodes(UpperCase(sender)),
                    names_[read.firstFound], areaPath, fileName);
  if (scan_.options.log) {
    // Opened at the run's first report, before its first deletion: no
    // late close is waiting yet to free a file for it.
    if (!log_.IsOpen()) log_.Open();
    log_.WriteLine(report);
  }
  scan_.console.PrintLine(report);
}

// Everything shown so far goes out before a deletion without a log, so
// that nothing stands between the last check and the deletion; when the
// report could not be shown, the screen that is the deletion's only
// record did not get it, and the message stays.
void MessageChecker::ShowBeforeDeletion(std::string_view areaPath,
                                        std::string_view fileName) {
  if (const int error = scan_.console.Flush())
    StopRun(StopCodeFor(FileOperation::kReadWriteClose, error),
            sites::kRemoveMessage,
            Described(MessagePath(areaPath, fileName),
                      "the report could not be written to standard output (" +
                          scan_.platform.ErrorText(error) +
                          "); not deleted"));
}

void MessageChecker::BeginArea(size_t area) {
  closer_->Hurry();  // the last area's deletions too few to wake a closer
  area_ = area;
  areaFrom_ = static_cast<size_t>(-1);
}

// The entry of deletedFrom_ for the directory handle `directory` of the
// walk, made at the area's first deletion: a handle of its own, so that
// the directory can be forced to the disk after the walk has left it.
size_t MessageChecker::NoteDeletedFrom(int directory, std::string_view areaPath,
                                       std::string_view fileName) {
  if (areaFrom_ < deletedFrom_.size() &&
      deletedFrom_[areaFrom_].source == directory)
    return areaFrom_;
  Platform& platform = scan_.platform;
  DeletedFrom from{area_,       directory,   directory,
                   false,       generation_, SystemPathOf(areaPath),
                   FileStatus{}};
  int error = platform.DuplicateDirectory(directory, &from.handle);
  if (error != 0 && OutOfFiles(error) && FinishCloses())
    error = platform.DuplicateDirectory(directory, &from.handle);
  if (error == 0) {
    from.own = from.handle != kCurrentDirectory;
  } else if (OutOfFiles(error)) {
    // No file free for a handle of its own: the walk's serves, and the
    // batch is settled before the walk leaves the area (BatchFull).
    from.handle = directory;
    error = 0;
  }
  if (error == 0) {
    error = platform.DirectoryStatus(from.handle, &from.status);
    if (error != 0 && from.own) platform.CloseDirectory(from.handle);
  }
  if (error)
    StopRun(StopCodeFor(FileOperation::kDelete, error), sites::kRemoveMessage,
            SystemError(MessagePath(areaPath, fileName), error));
  deletedFrom_.push_back(std::move(from));
  areaFrom_ = deletedFrom_.size() - 1;
  return areaFrom_;
}

// The batch's files: the messages waiting and the directory handles kept
// for their forcing. Without LOG nothing waits to be deleted, and the
// directories are forced only once their handles fill the batch's room
// (and at the end): their records wait as long, which costs a killed run
// no more than checking those areas' messages again.
bool MessageChecker::BatchFull() const {
  if (!deletedFrom_.empty() && !deletedFrom_.back().own &&
      deletedFrom_.back().source != kCurrentDirectory)
    return true;  // through the walk's handle of the area
  const size_t files = waiting_.size() + (ready_.size() - readyNext_) +
                       deletedFrom_.size();
  return files >= std::max<size_t>(mostBatched_, 1);
}

bool MessageChecker::WaitingIn(const FileStatus& directory) const {
  auto in = [&](const Waiting& waiting) {
    return waiting.device == directory.device &&
           waiting.inode == directory.inode;
  };
  return std::any_of(waiting_.begin(), waiting_.end(), in) ||
         std::any_of(ready_.begin() + static_cast<std::ptrdiff_t>(readyNext_),
                     ready_.end(), in);
}

std::vector<FileStatus> MessageChecker::TakeDripped() {
  std::vector<FileStatus> dripped;
  dripped.swap(dripped_);
  return dripped;
}

// Deletes a message of the batch, its log entry on the disk, with every
// check of a deletion, and lets go of it either way.
void MessageChecker::DeleteWaiting(Waiting& waiting) {
  struct CloseOnReturn {
    MessageChecker& checker;
    MessageRead& read;
    ~CloseOnReturn() { checker.CloseHeld(read); }
  } closeOnReturn{*this, waiting.read};
  Delete(waiting.handle, waiting.areaPath, waiting.fileName, waiting.read);
  ++scan_.counters.messagesRemoved;
}

// Up to `most` deletions of the batch left to drip, in walk order; `paced`
// makes none while the late closes are behind (a close the walk would
// make itself waits for the disk, where a file's blocks are freed as it
// goes). A failure stops the run at once (what is left goes at the Settle
// of the stop).
void MessageChecker::Drip(size_t most, bool paced) {
  for (size_t i = 0; i < most && readyNext_ < ready_.size(); ++i) {
    if (paced && closer_->Full()) break;
    Waiting& waiting = ready_[readyNext_++];
    try {
      DeleteWaiting(waiting);
    } catch (const StopRunError&) {
      dripFailedArea_ = std::min(dripFailedArea_, waiting.area);
      if (readyNext_ == ready_.size()) EndDrip();
      throw;
    }
  }
  if (readyNext_ == ready_.size()) EndDrip();
}

// The batch left to drip is all deleted: its directories are handed out.
void MessageChecker::EndDrip() {
  ready_.clear();
  readyNext_ = 0;
  dripped_.insert(dripped_.end(), readyFrom_.begin(), readyFrom_.end());
  readyFrom_.clear();
}

MessageChecker::Settled MessageChecker::Settle(bool last, bool drip) {
  Platform& platform = scan_.platform;
  Settled settled;
  auto failed = [&](size_t area, const StopRunError& stop) {
    if (!settled.stop) settled.stop = stop;
    settled.failedArea = std::min(settled.failedArea, area);
  };
  // Deletes all that is ready (its log entries are on the disk), going on
  // past a failure; the areas failed in are noted by Drip.
  auto deleteReady = [&] {
    while (readyNext_ < ready_.size()) {
      try {
        Drip(ready_.size(), false);
      } catch (const StopRunError& stop) {
        if (!settled.stop) settled.stop = stop;
      }
    }
  };
  deleteReady();  // what is left of the batch before
  // The directories of the earlier batches, all their deletions made, and
  // what forcing each gave where they went to the disk with the log.
  std::vector<const DeletedFrom*> early;
  std::vector<int> earlyErrors;
  bool dripping = false;
  if (!waiting_.empty()) {
    // The reports are out, on the screen and in the log, and the log's
    // entries on the disk, before the first of these messages goes.
    scan_.console.Flush();
    for (const DeletedFrom& from : deletedFrom_)
      if (from.generation != generation_) early.push_back(&from);
    bool logged = true;
    try {
      // The log and the earlier batches' directories do not wait for one
      // another: the disk takes them in one commit, one wait for the walk.
      if (early.empty() || !log_.SyncWith(Handles(early), &earlyErrors)) {
        early.clear();
        log_.Sync();
      }
    } catch (const StopRunError& stop) {
      failed(waiting_.front().area, stop);
      logged = false;
    }
    // Left to drip only where every directory has a handle of its own
    // that outlives the walk's stay in the area.
    dripping = drip && !last && logged &&
               std::all_of(deletedFrom_.begin(), deletedFrom_.end(),
                           [](const DeletedFrom& from) { return from.own; });
    if (logged) {
      ready_.swap(waiting_);
      if (!dripping) deleteReady();
    } else {
      for (Waiting& waiting : waiting_) CloseHeld(waiting.read);
    }
    waiting_.clear();
  }
  settled.failedArea = std::min(settled.failedArea, dripFailedArea_);
  dripFailedArea_ = static_cast<size_t>(-1);
  settled.directories = TakeDripped();
  // The directories of the earlier batches, whose deletions the log's
  // forcing committed with it where the file system journals; this
  // batch's wait for the next Settle, but for a last one, a run without
  // LOG (no log to commit them) and the walk's own handle (it goes with
  // the area).
  std::vector<DeletedFrom> waitingToForce;
  std::vector<const DeletedFrom*> forcing;
  for (const DeletedFrom& from : deletedFrom_) {
    const bool earlier = from.generation != generation_;
    if (!earlier)
      (dripping ? readyFrom_ : settled.directories).push_back(from.status);
    if (!earlier && !last && batching_ && from.own)
      waitingToForce.push_back(from);
    else if (!earlier || early.empty())
      forcing.push_back(&from);
  }
  std::vector<int> errors = ForceDirectories(forcing);
  forcing.insert(forcing.begin(), early.begin(), early.end());
  errors.insert(errors.begin(), earlyErrors.begin(), earlyErrors.end());
  for (size_t i = 0; i < forcing.size(); ++i) {
    const DeletedFrom& from = *forcing[i];
    if (errors[i] != 0)
      failed(from.area,
             StopRunError{StopCodeFor(FileOperation::kDelete, errors[i]),
                          sites::kRemoveMessage,
                          SystemError(from.path.empty() ? "." : from.path,
                                      errors[i])});
    if (from.own) platform.CloseDirectory(from.handle);
  }
  settled.forcedBefore =
      waitingToForce.empty() ? generation_ + 1 : generation_;
  deletedFrom_ = std::move(waitingToForce);
  ++generation_;
  areaFrom_ = static_cast<size_t>(-1);
  return settled;
}

std::vector<int> MessageChecker::Handles(
    const std::vector<const DeletedFrom*>& directories) {
  std::vector<int> handles;
  handles.reserve(directories.size());
  for (const DeletedFrom* from : directories) handles.push_back(from->handle);
  return handles;
}

// Forces each directory to the disk, returning what each forcing gave;
// several at once (each forcing mostly waits for the disk, which takes
// several at once): all in one call where the platform can, otherwise on
// threads of their own where there are helpers. The walk goes on only
// once all are done.
std::vector<int> MessageChecker::ForceDirectories(
    const std::vector<const DeletedFrom*>& directories) {
  std::vector<int> errors;
  if (directories.size() > 1 &&
      scan_.platform.SyncTogether({}, Handles(directories), &errors))
    return errors;
  errors.assign(directories.size(), 0);
  std::atomic<size_t> next{0};
  auto force = [&] {
    for (size_t i; (i = next.fetch_add(1)) < directories.size();)
      errors[i] = scan_.platform.SyncDirectory(directories[i]->handle);
  };
  std::vector<std::thread> helpers;
  if (directories.size() > 1)
    StartThreads(helpers,
                 std::min(LateClosers(scan_.processors),
                          static_cast<int>(directories.size() - 1)),
                 force);
  force();
  for (std::thread& helper : helpers) helper.join();
  return errors;
}

// Deletes the message the walk holds, only if it is still the file that
// was read: a regular file, not marked read-only, and the very file at
// the message's name as the removal goes.
void MessageChecker::Delete(int directory, std::string_view areaPath,
                            const std::string& fileName, MessageRead& read) {
  Platform& platform = scan_.platform;
  const std::string path = MessagePath(areaPath, fileName);
  CheckDeletable(directory, fileName, path, read);
  std::string keptAs;
  const int removed = RemoveHeld(directory, fileName, read, &keptAs);
  // A file the deletion moved aside and could not give its name back (it
  // was taken again meanwhile) stays under the name it was moved to; the
  // sysop learns which (it is in the message's directory).
  if (!keptAs.empty())
    Diagnose(platform, path,
             std::string(removed == ENOENT
                             ? "another file took the message's name and "
                               "could not be given it back"
                             : "the message could not be deleted, nor given "
                               "its name back") +
                 "; it is kept in the same directory as " + keptAs);
  // The entry is refused also when another file has taken its place since
  // the check above.
  FileStatus now;
  if (removed == ENOENT &&
      (!keptAs.empty() || platform.StatEntry(directory, fileName, &now) == 0))
    StopRun(StopCode::kFileNotFound, sites::kRemoveMessage,
            Described(path, kNotTheOneRead));
  if (removed)
    StopRun(StopCodeFor(FileOperation::kDelete, removed),
            sites::kRemoveMessage, SystemError(path, removed));
}

// Stops unless the message held may be deleted: not marked read-only.
// (Only a file held open is ever deleted.) Its status is taken now, or is
// `known`, just taken: from the file where the walk holds it; from the
// entry at its name where its worker does (when that is no longer the
// file, the removal refuses it).
void MessageChecker::CheckDeletable(int directory, const std::string& fileName,
                                    const std::string& path,
                                    const MessageRead& read,
                                    const FileStatus* known) {
  FileStatus now;
  if (known != nullptr) {
    now = *known;
  } else if (read.holder == Holder::kReader) {
    if (scan_.platform.StatEntry(directory, fileName, &now) != 0 ||
        now.device != read.status.device || now.inode != read.status.inode)
      return;
  } else if (const int error = scan_.platform.Status(read.file, &now)) {
    StopRun(StopCodeFor(FileOperation::kDelete, error), sites::kRemoveMessage,
            SystemError(path, error));
  }
  if (now.readOnly)
    StopRun(StopCode::kPathFileAccessError, sites::kRemoveMessage,
            Described(path, kReadOnlyReason));
}

// Removes the entry while it is still the file held (checked once more as
// it goes) and lets go of the file. Where the name goes at once, freeing
// the blocks at the last close is left to other threads; where it goes
// only at the last close, that close is made here, so that the name is
// gone before the walk lists anything more.
int MessageChecker::RemoveHeld(int directory, const std::string& fileName,
                               MessageRead& read, std::string* keptAs) {
  if (read.holder == Holder::kReader) {
    // Its worker holds it until it is let go of, after the removal.
    const int removed = scan_.platform.RemoveHeldElsewhere(
        directory, fileName, read.status.device, read.status.inode, keptAs);
    CloseHeld(read);
    return removed;
  }
  bool nameAtClose = false;
  const int removed = scan_.platform.RemoveOpen(directory, fileName, read.file,
                                                &nameAtClose, keptAs);
  const int file = read.file;
  read.ForgetHolder();
  if (nameAtClose) {
    scan_.platform.Close(file);
  } else {
    closer_->Close(file);
  }
  return removed;
}

std::string MessageChecker::ComposeReport(std::string_view sender,
                                          std::string_view name,
                                          std::string_view areaPath,
                                          std::string_view fileName) {
  std::string report;
  if (!stamped_) {
    ClockReading now = scan_.platform.Now();
    report = FormatDate(now) + " " + FormatTime(now) + std::string(kEol);
    stamped_ = true;
  }
  report += "  Message From: ";
  report += sender;
  report += " Containing ";
  report += name;
  report += kEol;
  report += "    Deleted ";
  report += areaPath;
  report += fileName;
  return report;
}

}  // namespace gumbit
