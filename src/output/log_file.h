// The log file "GumBit.Log": a plain byte stream of entries, each a text
// followed by CR LF. It is opened at the first report of a run with LOG and
// written through entry by entry, so no deletion is ever done before its
// log line reached the file.
//
// Where writing starts: at 0 for a new or empty file; otherwise at the first
// Ctrl-Z (26) among the last 128 bytes, which the new text overwrites, or at
// the end when there is none. The file is never shortened: old bytes past
// the end of the new text stay.
#ifndef GUMBIT_OUTPUT_LOG_FILE_H_
#define GUMBIT_OUTPUT_LOG_FILE_H_

#include <cstdint>
#include <string_view>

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
  /// Writes the text unchanged, then CR LF, through to the file.
  void WriteLine(std::string_view text);
  /// Closes the log; does nothing when it is not open.
  void Close();

 private:
  Platform& platform_;
  FileHandle file_;
  uint64_t position_ = 0;
};

}  // namespace gumbit

#endif  // GUMBIT_OUTPUT_LOG_FILE_H_
