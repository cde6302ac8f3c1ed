// The message check: reads one new message, looks for the listed names,
// and reports, logs and deletes it when one is there.
//
// The report, byte for byte (kEol is LF CR):
//   [first report of the run only] date " " time kEol
//   "  Message From: " sender " Containing " name kEol
//   "    Deleted " areaPath fileName
// where the sender is the first 36 bytes of the upper-cased message (NUL-
// padded past its end) less every byte of code 0 to 31. The log gets the
// report before the console, the console before the file is deleted, and
// the count grows only after the deletion; NOKILL keeps the file but the
// report still says "Deleted" and still counts.
#ifndef GUMBIT_SCAN_MESSAGE_CHECK_H_
#define GUMBIT_SCAN_MESSAGE_CHECK_H_

#include <string>
#include <string_view>
#include <vector>

#include "files/control_file.h"
#include "scan/name_matcher.h"
#include "scan/scan_types.h"

namespace gumbit {

class Console;
class LogFile;
class Platform;

/// Bytes of the three leading header fields (from, to, subject).
constexpr size_t kHeaderSize = 144;
/// Bytes of the sender's field.
constexpr size_t kSenderSize = 36;

class MessageChecker {
 public:
  MessageChecker(Platform& platform, const RunOptions& options,
                 const NameList& names, RunCounters& counters,
                 Console& console, LogFile& log);

  /// Checks the file `fileName` of the area directory `directory` (a handle
  /// of the directory search); `areaPath` is the area entry as stored.
  /// Returns true when the message was reported.
  bool CheckMessage(int directory, std::string_view areaPath,
                    const std::string& fileName);

 private:
  std::string ComposeReport(std::string_view sender, std::string_view name,
                            std::string_view areaPath,
                            std::string_view fileName);

  Platform& platform_;
  const RunOptions& options_;
  const NameList& names_;
  RunCounters& counters_;
  Console& console_;
  LogFile& log_;
  NameMatcher matcher_;
  bool stamped_ = false;              // the first report of the run is made
  std::vector<unsigned char> buffer_;  // reused for every message
};

}  // namespace gumbit

#endif  // GUMBIT_SCAN_MESSAGE_CHECK_H_
