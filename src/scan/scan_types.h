// What the scan is told and what it counts: the option words of the run and
// the run's counters, and the context every step of the scan works in.
#ifndef GUMBIT_SCAN_SCAN_TYPES_H_
#define GUMBIT_SCAN_SCAN_TYPES_H_

#include <cstdint>

namespace gumbit {

class Console;
class Platform;

struct RunOptions {
  bool clear = false;       // CLEAR: stored last numbers are not used
  bool noKill = false;      // NOKILL: report and log, but never delete
  bool headerOnly = false;  // HEADER: search only the first 144 bytes
  bool log = false;         // LOG: reports also go to "GumBit.Log"
  bool reset = false;       // RESET: count new messages, open none
};

/// All start at 0 and only grow; wide enough never to wrap on a real board.
struct RunCounters {
  int64_t messagesSearched = 0;     // new messages met (checked or, with RESET, counted)
  int64_t directoriesSearched = 0;  // non-empty area entries walked
  int64_t messagesRemoved = 0;      // reports made, also those NOKILL kept
  int64_t screenLines = 0;          // screen rows used, for the final cursor
};

/// What the area scan and the message check share for the whole run.
struct ScanContext {
  Platform& platform;
  const RunOptions& options;
  RunCounters& counters;
  Console& console;
  // Asked of the platform once, by the run: the processors it may use and
  // the files one table of open files may hold.
  int processors = 1;
  int openFileLimit = 1024;
};

}  // namespace gumbit

#endif  // GUMBIT_SCAN_SCAN_TYPES_H_
