// The area scan: one pass over one area entry.
//
// Announces the area, walks its "*.MSG" files in ascending message number
// (ties by the names' bytes), takes each message number from the file name
// (its numeric value without the last four characters, rounded halves to
// even; outside 16 bits the run stops with "Overflow", when the walk
// reaches that file), hands every message numbered
// above the area's remembered number to the message check (or, with RESET,
// only counts it), and writes the area's state record: the highest number
// met, less the reports made in this area. An empty entry (or one of blanks
// only) shows nothing, searches nothing and writes a record of number 0.
// An area directory that does not exist, or is no directory, gets a line on
// standard error and is walked as an empty one.
#ifndef GUMBIT_SCAN_AREA_SCAN_H_
#define GUMBIT_SCAN_AREA_SCAN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dir_search.h"
#include "scan/scan_types.h"

namespace gumbit {

class Console;
class MessageChecker;
class SavedStates;
class StateWriter;

/// The number a found file name stands for.
int16_t MessageNumberOf(std::string_view foundName);
/// The same number before its 16-bit range is checked: the order of the
/// walk, so a name outside the range sorts to its end (or start) and stops
/// the run only when the walk reaches it.
double MessageOrderOf(std::string_view foundName);

class AreaScanner {
 public:
  AreaScanner(Platform& platform, const RunOptions& options,
              const SavedStates& saved, RunCounters& counters,
              Console& console, MessageChecker& checker, StateWriter& writer)
      : platform_(platform),
        options_(options),
        saved_(saved),
        counters_(counters),
        console_(console),
        checker_(checker),
        writer_(writer),
        search_(platform, &MessageOrderOf) {}

  void ScanArea(const std::string& areaPath);

 private:
  Platform& platform_;
  const RunOptions& options_;
  const SavedStates& saved_;
  RunCounters& counters_;
  Console& console_;
  MessageChecker& checker_;
  StateWriter& writer_;
  DirectorySearch search_;
};

}  // namespace gumbit

#endif  // GUMBIT_SCAN_AREA_SCAN_H_
