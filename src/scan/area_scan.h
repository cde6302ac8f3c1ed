// The area scan: one pass over each area entry of the list, in order.
//
// For each entry it announces the area, walks its "*.MSG" files in ascending
// message number (ties by the names' bytes), takes each message number from the
// file name (its numeric value without the last four characters, rounded halves
// to even; outside 16 bits the run stops with "Overflow", when the walk reaches
// that file), hands every message numbered above the area's remembered number
// to the message check (or, with RESET, only counts it), and writes the area's
// state record: the highest number met, less the reports made in this area. An
// empty entry (or one of blanks only) shows nothing, searches nothing and
// writes a record of number 0. An area directory that does not exist, or is no
// directory, gets a line on standard error and is walked as an empty one. So
// does, once per run, an area line whose record GumBit.Dat can never give back
// (a blank in it, or more than 60 bytes), and an area whose messages all lie
// below the number remembered for it (renumbered since: none of them is
// checked).
//
// A record never gets ahead of its area's deletions on the disk: while some
// deletion is not known to be there (MessageChecker::Unsettled), the
// records wait in memory, in order, until the batch is settled: when it is
// full, before anything lists a directory a deletion waits in, at the end
// of the run, and at a stop. At the end and at a stop the state file is
// forced to the disk.
#ifndef GUMBIT_SCAN_AREA_SCAN_H_
#define GUMBIT_SCAN_AREA_SCAN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dos/dir_search.h"
#include "platform/platform.h"
#include "scan/area_lister.h"
#include "scan/message_number.h"
#include "scan/read_ahead.h"
#include "scan/scan_types.h"

namespace gumbit {

class MessageChecker;
class SavedStates;
class StateWriter;

class AreaScanner {
 public:
  AreaScanner(const ScanContext& scan, const SavedStates& saved,
              MessageChecker& checker, StateWriter& writer)
      : scan_(scan),
        saved_(saved),
        checker_(checker),
        writer_(writer),
        search_(scan.platform, &MessageOrderOf),
        ahead_(scan.platform, checker.matcher(), scan.options.headerOnly,
               ReadAheadWorkers(scan.processors),
               OpenFileBudget(scan.openFileLimit).mostHeld,
               OpenFileBudget(scan.openFileLimit).mostBatched),
        lister_(scan.platform, &MessageOrderOf,
                AreaListers(scan.processors),
                OpenFileBudget(scan.openFileLimit).mostListed,
                checker.matcher(), scan.options.headerOnly) {}

  /// Scans every area of the list in order, the later ones listed ahead.
  void ScanAreas(const std::vector<std::string>& areaPaths);

 private:
  static std::string SearchPattern(const std::string& areaPath) {
    return areaPath + "*.MSG";
  }
  // What walking one area found: the highest message number met and the
  // reports made.
  struct AreaWalk {
    bool anyMessage = false;
    int16_t highestNumber = 0;
    int64_t reports = 0;
  };

  // A record waiting for its area's deletions to reach the disk.
  struct WaitingRecord {
    size_t area;
    size_t generation;  // the batch of deletions open when it was made
    std::string areaPath;
    int16_t lastNumber;
  };

  // Scans the list's entry `index`, taking its listing made ahead if any.
  void ScanArea(size_t index, const std::string& areaPath);
  void SaveRecord(size_t index, const std::string& areaPath,
                  int16_t lastNumber);
  void Settle(bool last = false, bool drip = false);
  void SettleAtStop();
  void NameWhatIsNoMessage(int result);
  void NameUnremembered(const std::string& areaPath);
  void NameRenumbered(const std::string& areaPath, const AreaWalk& walk,
                      int16_t lastSeenNumber);
  AreaWalk Walk(int result, const std::string& areaPath,
                int16_t lastSeenNumber);
  int16_t LastSeenNumber(const std::string& areaPath) const;
  int FindFirst(size_t index, const std::string& areaPath);
  int ListAgain(const std::string& areaPath, const std::string& from);
  void PlanChecks(int16_t lastSeenNumber);
  bool Check(const std::string& areaPath, const std::string& foundName,
             bool readingAhead, size_t planIndex, bool* failed);

  ScanContext scan_;
  const SavedStates& saved_;
  MessageChecker& checker_;
  StateWriter& writer_;
  DirectorySearch search_;
  std::vector<WaitingRecord> records_;
  size_t areaIndex_ = 0;              // the list's area being walked
  std::vector<std::string> planned_;  // the messages the walk will check
  std::vector<MessageRead> preRead_;  // for each, when listed ahead
  bool listedAhead_ = false;          // the area may have been listed ahead
  // Area lines already named as never finding their record.
  std::unordered_set<std::string> namedUnremembered_;
  ReadAhead ahead_;                   // reads them ahead of the walk
  AreaLister lister_;                 // lists the areas ahead of the walk
};

}  // namespace gumbit

#endif  // GUMBIT_SCAN_AREA_SCAN_H_
