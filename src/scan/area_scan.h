// The area scan: one pass over one area entry.
//
// Announces the area, walks its "*.MSG" files in the order the directory
// listing gives, takes each message number from the file name (its numeric
// value without the last four characters, rounded halves to even; outside
// 16 bits the run stops with "Overflow"), hands every message numbered
// above the area's remembered number to the message check (or, with RESET,
// only counts it), and writes the area's state record: the highest number
// met, less the reports made in this area. An empty entry (or one of blanks
// only) shows nothing, searches nothing and writes a record of number 0.
#ifndef GUMBIT_SCAN_AREA_SCAN_H_
#define GUMBIT_SCAN_AREA_SCAN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dir_search.h"
#include "scan/scan_types.h"

namespace gumbit {

class MessageChecker;
class SavedStates;
class StateWriter;

/// The number a found file name stands for.
int16_t MessageNumberOf(std::string_view foundName);

class AreaScanner {
 public:
  AreaScanner(const ScanContext& scan, const SavedStates& saved,
              MessageChecker& checker, StateWriter& writer)
      : scan_(scan),
        saved_(saved),
        checker_(checker),
        writer_(writer),
        search_(scan.platform) {}

  void ScanArea(const std::string& areaPath);

 private:
  ScanContext scan_;
  const SavedStates& saved_;
  MessageChecker& checker_;
  StateWriter& writer_;
  DirectorySearch search_;
};

}  // namespace gumbit

#endif  // GUMBIT_SCAN_AREA_SCAN_H_
