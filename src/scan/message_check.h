// The message check, in four steps: read-and-match, confirm, report, and
// delete.
//
// Read-and-match (MessageReader) opens one message, checks its status,
// reads it (whole, or its first 144 bytes with HEADER) and looks for the
// listed names. It changes nothing and shows nothing: what it found, or the
// failure it met, is handed on as data (MessageRead), so it may run ahead
// of the walk on another thread. Everything else runs on the walk
// (MessageChecker): it raises the failure as the run's stop, or, when a
// name was found, confirms that the file at the message's name is still
// the very file that was read, reports the message and deletes it.
//
// The one deletion rule: a message is deleted only while the very file
// that was read is held open, by the walk or by the worker that read it,
// and only while the entry at its name is that file (so that its device
// and inode, which no other file can be given while it is open, name no
// other file as the removal goes). Who holds it is MessageRead::holder:
//   kWalk    the walk read it and holds it; it deletes through that file
//            and makes its last close;
//   kReader  a worker read it ahead and holds it in a table of open files
//            of its own until the walk lets go of it (HeldFiles): after
//            its deletion, also where that waits in a batch past the end
//            of its area, or once the walk is done with it otherwise;
//   kNobody  read ahead and closed again.
// A hit read ahead is committed as read only when its worker holds it and
// the entry at its name is that file, unchanged; the walk then deletes it
// by the device and inode of the file its worker holds. Any other hit
// (kNobody, or another file in the place) the walk reads again itself, as
// the one-by-one walk would at that moment, and acts on what it finds.
// File times are never the proof. A message without a name is taken as
// read.
//
// The report, byte for byte (kEol is LF CR):
//   [first report of the run only] date " " time kEol
//   "  Message From: " sender " Containing " name kEol
//   "    Deleted " areaPath fileName
// where the sender is the first 36 bytes of the upper-cased message, cut at
// the first NUL among them (the field is a NUL-ended string), less every
// byte of code 0 to 31. The log gets the report before the console, the
// console before the file is deleted, and the count grows only after the
// deletion; NOKILL keeps the file but the report still says "Deleted" and
// still counts.
//
// With LOG, deletions wait in a batch: each hit is reported (log, then
// console) and held; Settle then forces the log's entries to the disk once
// and deletes the batch's messages in walk order. Without LOG (the screen is
// the only record) a message is deleted at once, once its report reached
// standard output: a report standard output refused stops the run first.
// A batch whose log entries are on the disk is not deleted all at once:
// its messages are deleted a few at each message the walk checks after it
// (Drip), so that deleting and reading ahead go on side by side, and what
// is left of it goes at the next Settle, before anything else; a Settle
// before a listing, at the end or at a stop deletes everything at once.
// Either way a deletion is known to be on the disk only once Settle has
// forced the directories deleted from, which the walk waits for before it
// writes those areas' records. With LOG the directories of a batch are
// forced at the next Settle, with the log, in one call where the platform
// can (the two do not wait for one another: one commit of a journalling
// file system and one wait a batch, not two), else after it, where the
// log's forcing has committed the deletions with it and theirs costs next
// to nothing; the last Settle of a run, or one at a stop, forces
// everything.
#ifndef GUMBIT_SCAN_MESSAGE_CHECK_H_
#define GUMBIT_SCAN_MESSAGE_CHECK_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/stop.h"
#include "platform/platform.h"
#include "scan/name_matcher.h"
#include "scan/scan_types.h"

namespace gumbit {

class LateCloser;
class LogFile;
class Platform;

/// Bytes of the three leading header fields (from, to, subject).
constexpr size_t kHeaderSize = 144;
/// Bytes of the sender's field.
constexpr size_t kSenderSize = 36;

/// Who holds the file of a message that holds a name open (see above).
enum class Holder : unsigned char { kNobody, kWalk, kReader };

/// True when two statuses are of the same regular file, unchanged: the
/// same device and inode, size, and modification and change times.
bool SameFileUnchanged(const FileStatus& a, const FileStatus& b);

/// The messages one worker holds open for the walk in a table of open
/// files of its own (Holder::kReader). The walk lets go of each once it is
/// done with it, deleted or not; the worker closes it the next time it
/// looks, off the walk's way. Until then no other file can be given its
/// device and inode.
class HeldFiles {
 public:
  /// Any thread: `file` (a number of the worker's table) may be closed.
  void LetGo(int file);
  /// True when some file was let go of since the worker last looked.
  bool Any() const { return count_.load(std::memory_order_relaxed) != 0; }
  /// The worker: the files let go of since it last looked.
  void Take(std::vector<int>* files);

 private:
  std::mutex mutex_;
  std::vector<int> files_;
  std::atomic<size_t> count_{0};
};

/// What reading one message found.
struct MessageRead {
  // The failure met, when `failed`: the stop the walk raises for it, and the
  // system's error number (0 when the failure is the program's own rule).
  bool failed = false;
  StopCode stop = StopCode::kFileNotFound;
  StopSite site{0, 0};
  int error = 0;
  std::string_view reason;  // in plain words, when `error` is 0

  size_t firstFound = NameMatcher::kNoName;  // index of the first listed name found
  FileStatus status;                   // the very file read, as it was opened
  size_t senderSize = 0;               // the sender's bytes as read
  char sender[kSenderSize] = {};
  Holder holder = Holder::kNobody;
  // The message in the walk's table, when holder is kWalk; in its worker's,
  // when kReader, held there for the walk by `keeper`.
  int file = -1;
  std::shared_ptr<HeldFiles> keeper;
  // Its first read had to wait for the disk (noted only by readers told to
  // note it).
  bool waited = false;

  bool Reported() const { return !failed && firstFound != NameMatcher::kNoName; }
  /// Forgets the hold: the file is closed, let go of or handed on.
  void ForgetHolder() {
    file = -1;
    keeper.reset();
    holder = Holder::kNobody;
  }
};

/// Read-and-match for one message at a time; holds one read buffer, so
/// each thread that reads needs a reader of its own.
class MessageReader {
 public:
  MessageReader(Platform& platform, const NameMatcher& matcher,
                bool headerOnly);

  /// Reads the file `fileName` of the directory handle `directory`. With
  /// `keepHit` a message that holds a name stays open (read.file, held by
  /// the thread that called). Once
  /// `giveUp` is set, a long message is given up between two chunks (and
  /// what was found is worth nothing).
  void Read(int directory, const std::string& fileName, MessageRead& read,
            bool keepHit = false, const std::atomic<bool>* giveUp = nullptr);

  /// From now on notes in read.waited whether a message's first read had
  /// to wait for the disk (where the system can tell).
  void NoteDiskWaits() { noteWaits_ = true; }

 private:
  int Open(int directory, const std::string& fileName, MessageRead& read);
  bool Search(int fd, MessageRead& read, const std::atomic<bool>* giveUp);
  int ReadChunk(int fd, char* data, size_t want, uint64_t offset,
                MessageRead& read, size_t* got);

  Platform& platform_;
  const NameMatcher& matcher_;
  bool headerOnly_;
  bool noteWaits_ = false;
  std::vector<unsigned char> buffer_;  // reused for every message
};

class MessageChecker {
 public:
  /// `names` are the listed names (the control file's NameList), which
  /// must outlive the checker.
  MessageChecker(const ScanContext& scan,
                 const std::vector<std::string>& names, LogFile& log);
  ~MessageChecker();

  /// Checks the file `fileName` of the area directory `directory` (a handle
  /// of the directory search) one by one: read-and-match, then Commit.
  /// `areaPath` is the area entry as stored. True when it was reported.
  /// With `failed`, a failure met reading the message does not stop the
  /// run: *failed is set, and nothing is shown or changed.
  bool CheckMessage(int directory, std::string_view areaPath,
                    const std::string& fileName, bool* failed = nullptr);

  /// Acts on what a worker found reading the message ahead: a message that
  /// holds a name is committed as read only while its worker holds the
  /// very file at its name; otherwise the walk reads it again itself (with
  /// `failed` as for CheckMessage).
  bool CommitReadAhead(int directory, std::string_view areaPath,
                       const std::string& fileName, MessageRead& read,
                       bool* failed = nullptr);

  /// Acts on what reading the message found: stops on the failure it met,
  /// or reports the message, deletes it and counts it when a name was
  /// found. True when it was reported. Takes over read.file.
  bool Commit(int directory, std::string_view areaPath,
              const std::string& fileName, MessageRead& read);

  /// Makes the deletions left to drip and every close left to other
  /// threads now; true when there was any (files of the walk's table were
  /// waiting for it).
  bool FinishCloses();

  /// The walk begins the list's area `area`, or lists it again: the
  /// deletions from here on are of that area.
  void BeginArea(size_t area);
  /// True while some deletion is not known to be on the disk yet: waiting
  /// in the batch, or made in a directory not forced since.
  bool Unsettled() const { return !deletedFrom_.empty(); }
  /// True when the batch holds as many files as it may.
  bool BatchFull() const;
  /// True when a deletion waits in the batch in that directory.
  bool WaitingIn(const FileStatus& directory) const;
  /// True when the deletions of a batch left to drip are all made since
  /// the last Settle; TakeDripped hands out their directories, once.
  bool Dripped() const { return !dripped_.empty(); }
  std::vector<FileStatus> TakeDripped();

  /// The batch deletions go into now: its number (one more after each
  /// Settle).
  size_t Generation() const { return generation_; }

  /// What Settle did.
  struct Settled {
    // The first failure met (nothing when there was none) and the first
    // area of the list some failure was met in.
    std::optional<StopRunError> stop;
    size_t failedArea = static_cast<size_t>(-1);
    std::vector<FileStatus> directories;  // deleted from now
    // Every deletion of the batches numbered below this is on the disk.
    size_t forcedBefore = 0;
  };
  /// Makes the batch's deletions and forces what it may to the disk:
  /// writes out what is shown, forces the log's entries to the disk,
  /// deletes each message of the batch (in walk order, each with every
  /// check of a deletion), then forces the directories of the earlier
  /// batches (with `last`, and without LOG, this one's too). With `drip`
  /// the batch's messages are left to be deleted a few at a time from the
  /// next message on (not where a directory is deleted from through the
  /// walk's own handle); they are not in `directories` then, but in
  /// TakeDripped's once all are deleted. A failure does not end it: the
  /// rest is still done (no deletion, though, once the log could not be
  /// forced), and the first failure is handed back (one met dripping
  /// stopped the run at once, and counts here as met).
  Settled Settle(bool last = false, bool drip = false);

  const NameMatcher& matcher() const { return matcher_; }

 private:
  // A deletion in the batch: the message, held, and where it is.
  struct Waiting {
    size_t area;          // the list's area it is deleted from as
    int handle;           // its directory's handle (see DeletedFrom)
    uint64_t device = 0;  // and that directory's device and inode
    uint64_t inode = 0;
    std::string areaPath;
    std::string fileName;
    MessageRead read;
  };
  // A directory deleted from since the last Settle, through a handle of
  // its own (or, where no file was free for one, the walk's).
  struct DeletedFrom {
    size_t area;       // the list's area it was deleted from as
    int source;        // the walk's handle it was taken from
    int handle;
    bool own;          // the handle is this entry's to close
    size_t generation;  // the batch its deletions belong to
    std::string path;  // as the system gets it
    FileStatus status;
  };

  bool Confirm(int directory, const std::string& fileName, MessageRead& read);
  void Report(const MessageRead& read, std::string_view areaPath,
              std::string_view fileName);
  void ShowBeforeDeletion(std::string_view areaPath,
                          std::string_view fileName);
  size_t NoteDeletedFrom(int directory, std::string_view areaPath,
                         std::string_view fileName);
  void Delete(int directory, std::string_view areaPath,
              const std::string& fileName, MessageRead& read);
  static std::vector<int> Handles(
      const std::vector<const DeletedFrom*>& directories);
  std::vector<int> ForceDirectories(
      const std::vector<const DeletedFrom*>& directories);
  void DeleteWaiting(Waiting& waiting);
  void Drip(size_t most, bool paced);
  void EndDrip();
  void CheckDeletable(int directory, const std::string& fileName,
                      const std::string& path, const MessageRead& read,
                      const FileStatus* known = nullptr);
  int RemoveHeld(int directory, const std::string& fileName,
                 MessageRead& read, std::string* keptAs);
  void CloseHeld(MessageRead& read);
  std::string ComposeReport(std::string_view sender, std::string_view name,
                            std::string_view areaPath,
                            std::string_view fileName);

  ScanContext scan_;
  const std::vector<std::string>& names_;
  LogFile& log_;
  NameMatcher matcher_;
  MessageReader reader_;   // the walk's own reader
  MessageRead read_;       // what reader_ found last
  std::unique_ptr<LateCloser> closer_;  // closes deleted messages
  bool stamped_ = false;   // the first report of the run is made
  const bool batching_;    // deletions wait for their log entries
  const size_t mostBatched_;  // files the batch may hold
  size_t area_ = 0;        // the list's area the walk is in
  size_t areaFrom_ = static_cast<size_t>(-1);  // its entry of deletedFrom_
  size_t generation_ = 0;  // the batch deletions go into
  std::vector<Waiting> waiting_;
  // A batch whose log entries are on the disk, deleted from readyNext_ on
  // (see Drip), and the directories it deletes from.
  std::vector<Waiting> ready_;
  size_t readyNext_ = 0;
  std::vector<FileStatus> readyFrom_;
  std::vector<FileStatus> dripped_;  // of batches dripped away since
  // The first area of the list a deletion made dripping failed in.
  size_t dripFailedArea_ = static_cast<size_t>(-1);
  std::vector<DeletedFrom> deletedFrom_;
};

}  // namespace gumbit

#endif  // GUMBIT_SCAN_MESSAGE_CHECK_H_
