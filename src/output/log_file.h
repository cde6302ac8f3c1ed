// The log file "GumBit.Log": a plain byte stream of entries, each a text
// followed by CR LF. It is opened at the first report of a run with LOG and
// written entry by entry; the entries of the deletions about to be made are
// forced to the disk (Sync) before any of them is made, so no deletion ever
// happens before its log line is on the disk.
//
// Where writing starts: at 0 for a new or empty file; otherwise at the end
// of its text: a run of zero bytes at the end of the file (what a power cut
// can leave where an entry was being written) is cut off, then the first
// Ctrl-Z (26) among the last 128 bytes of what is left is where the new
// text goes, overwriting it, or the end when there is none. Old bytes past
// a Ctrl-Z stay.
//
// An entry that cannot be written whole (the disk filled) is taken back:
// the file is cut to where the entry began (or, where the entry went over
// old bytes, a Ctrl-Z marks that place), so the log never shows part of an
// entry.
#ifndef GUMBIT_OUTPUT_LOG_FILE_H_
#define GUMBIT_OUTPUT_LOG_FILE_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "dos/file_ops.h"

namespace gumbit {

inline constexpr std::string_view kLogFileName = "GumBit.Log";
/// How far from the end an end-of-file mark is looked for.
constexpr uint64_t kLogTailSize = 128;

class LogFile {
 public:
  explicit LogFile(Platform& platform) : platform_(platform) {}

  /// True once Open has found where appending starts, until Close.
  bool IsOpen() const { return file_.IsOpen(); }
  /// Opens (or creates) the log and finds where appending starts.
  void Open();
  /// Writes the text unchanged, then CR LF, to the file.
  void WriteLine(std::string_view text);
  /// Forces the entries written so far to the disk; nothing when the log
  /// is not open.
  void Sync();
  /// Forces the entries as Sync does, and the directories with them, all
  /// at once, each directory's result in *dirResults (a refusal of the
  /// log's forcing stops once they are written). False, forcing nothing,
  /// where the two cannot be forced together or the log is not open.
  bool SyncWith(const std::vector<int>& dirs, std::vector<int>* dirResults);
  /// Closes the log; does nothing when it is not open.
  void Close();

 private:
  Platform& platform_;
  void TakeBack();

  FileHandle file_;
  uint64_t position_ = 0;
  uint64_t size_ = 0;  // the file's size as known: at the open, or written
};

}  // namespace gumbit

#endif  // GUMBIT_OUTPUT_LOG_FILE_H_
