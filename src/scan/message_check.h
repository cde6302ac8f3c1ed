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
// The one deletion rule: a message is deleted only through a file that
// some thread of the program read while holding it open, and still holds,
// and only while the entry at its name is that file (so that its device
// and inode can name no other file). Who holds it is MessageRead::holder:
//   kWalk    the walk read it (one by one) and holds it; it deletes through
//            that file and makes its last close;
//   kReader  a worker read it ahead and holds it in a table of open files
//            of its own until the walk is done with it;
//   kNobody  read ahead and closed again.
// A hit read ahead is committed as read only when its worker holds it and
// the entry at its name is that file, unchanged; any other hit (kNobody, or
// another file in the place) the walk reads again itself, as the one-by-one
// walk would at that moment, and acts on what it finds. File times are
// never the proof. A message without a name is taken as read.
//
// The report, byte for byte (kEol is LF CR):
//   [first report of the run only] date " " time kEol
//   "  Message From: " sender " Containing " name kEol
//   "    Deleted " areaPath fileName
// where the sender is the first 36 bytes of the upper-cased message, cut at
// the first NUL among them (the field is a NUL-ended string), less every
// byte of code 0 to 31. The log gets the
// report before the console, the console before the file is deleted, and
// the count grows only after the deletion; NOKILL keeps the file but the
// report still says "Deleted" and still counts.
#ifndef GUMBIT_SCAN_MESSAGE_CHECK_H_
#define GUMBIT_SCAN_MESSAGE_CHECK_H_

#include <atomic>
#include <cstdint>
#include <memory>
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
  int file = -1;  // the message in the walk's table, when holder is kWalk
  // Its first read had to wait for the disk (noted only by readers told to
  // note it).
  bool waited = false;

  bool Reported() const { return !failed && firstFound != NameMatcher::kNoName; }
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

  /// Makes every close left to other threads now; true when there was any
  /// (files of the walk's table were waiting for it).
  bool FinishCloses();

  const NameMatcher& matcher() const { return matcher_; }

 private:
  bool Confirm(int directory, const std::string& fileName,
               const MessageRead& read);
  void Report(const MessageRead& read, std::string_view areaPath,
              std::string_view fileName);
  void Delete(int directory, std::string_view areaPath,
              const std::string& fileName, MessageRead& read);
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
};

}  // namespace gumbit

#endif  // GUMBIT_SCAN_MESSAGE_CHECK_H_
