#include "scan/area_scan.h"

#include <new>

#include "dos/stop.h"
#include "dos/system_path.h"
#include "files/control_file.h"
#include "files/state_file.h"
#include "output/console.h"
#include "output/diagnostic.h"
#include "scan/area_lister.h"
#include "scan/message_check.h"
#include "scan/message_number.h"
#include "text/text.h"

namespace gumbit {
namespace {

// The number of a found name; when it lies outside 16 bits the stop names
// the file.
int16_t NumberOfFound(const DirectorySearch& search) {
  try {
    return MessageNumberOf(search.FoundName());
  } catch (StopRunError& stop) {
    stop.cause = Described(search.DirectoryPath() + search.FoundName(),
                           "message number outside -32768 to 32767");
    throw;
  }
}

}  // namespace

void AreaScanner::ScanAreas(const std::vector<std::string>& areaPaths) {
  std::vector<std::string> patterns;
  std::vector<std::optional<int16_t>> checkAbove;
  patterns.reserve(areaPaths.size());
  for (const std::string& areaPath : areaPaths) {
    const bool blank = IsBlankArea(areaPath);
    patterns.push_back(blank ? std::string() : SearchPattern(areaPath));
    checkAbove.push_back(blank || scan_.options.reset
                             ? std::nullopt
                             : std::optional<int16_t>(LastSeenNumber(areaPath)));
  }
  lister_.Start(std::move(patterns), std::move(checkAbove));
  try {
    for (size_t i = 0; i < areaPaths.size(); ++i) ScanArea(i, areaPaths[i]);
    Settle(true);
  } catch (...) {
    SettleAtStop();
    throw;
  }
  writer_.Sync();
}

// A record is written at once while every deletion so far is known to be
// on the disk; otherwise it waits, behind those that wait already.
void AreaScanner::SaveRecord(size_t index, const std::string& areaPath,
                             int16_t lastNumber) {
  if (records_.empty() && !checker_.Unsettled()) {
    writer_.SaveAreaState(areaPath, lastNumber);
    return;
  }
  records_.push_back(
      WaitingRecord{index, checker_.Generation(), areaPath, lastNumber});
}

// Settles the batch of deletions, then writes the records whose deletions
// are on the disk now, in order: up to the first that waits on, and none of
// the area where a deletion failed or after it (the failure then stops the
// run). A listing ahead of a directory deleted from that began before now
// is made again.
void AreaScanner::Settle(bool last, bool drip) {
  MessageChecker::Settled settled = checker_.Settle(last, drip);
  lister_.Deleted(settled.directories);
  // A record that cannot be written ends the queue: the records after it
  // would take its place in the file.
  while (!records_.empty() &&
         records_.front().generation < settled.forcedBefore &&
         records_.front().area < settled.failedArea) {
    try {
      writer_.SaveAreaState(records_.front().areaPath,
                            records_.front().lastNumber);
    } catch (...) {
      records_.clear();
      throw;
    }
    records_.erase(records_.begin());
  }
  if (settled.stop) {
    records_.clear();
    StopRun(settled.stop->code, settled.stop->site, settled.stop->cause);
  }
}

// At a stop: the deletions already reported are made and the records that
// waited for them written, as far as that goes; what fails on the way gets
// a line on standard error, and the stop goes on as it was.
void AreaScanner::SettleAtStop() {
  try {
    Settle(true);
    writer_.Sync();
  } catch (const StopRunError& stop) {
    try {
      Diagnose(scan_.platform, stop.cause.path,
               stop.cause.error != 0 ? scan_.platform.ErrorText(stop.cause.error)
                                     : stop.cause.reason);
    } catch (const std::bad_alloc&) {
    }
  } catch (const std::bad_alloc&) {
  }
}

int16_t AreaScanner::LastSeenNumber(const std::string& areaPath) const {
  if (!scan_.options.clear)
    if (auto remembered = saved_.LookupLastNumber(areaPath)) return *remembered;
  return 0;
}

// The area's first message: from its listing made ahead (with the
// messages the lister read, if any), or listed now.
int AreaScanner::FindFirst(size_t index, const std::string& areaPath) {
  planned_.clear();
  preRead_.clear();
  // Whether the walk or a lister lists the area is a matter of timing;
  // the walk treats either listing alike where areas are listed ahead.
  listedAhead_ = lister_.ListsAhead();
  checker_.BeginArea(index);
  int result = 0;
  if (std::optional<ListedArea> listed = lister_.Take(index)) {
    if (!listed->preRead.empty()) {
      planned_ = std::move(listed->planned);
      preRead_ = std::move(listed->preRead);
    }
    result = search_.Begin(std::move(listed->listing));
  } else {
    result = search_.FindFirst(SearchPattern(areaPath));
  }
  // Deletions wait in the batch in the directory listed (the same area
  // line twice, another spelling, a link to it): they are made, and the
  // area listed again.
  const std::optional<FileStatus>& listedStatus = search_.ListedStatus();
  if (listedStatus && checker_.WaitingIn(*listedStatus)) {
    Settle();
    planned_.clear();
    preRead_.clear();
    result = search_.FindFirst(SearchPattern(areaPath));
  }
  return result;
}

// Lists the area once more, as the walk does coming to it, and finds the
// first message that does not come before `from` (the message the walk is
// at, when it is still listed). Nothing read ahead of the old listing is
// used from here on.
int AreaScanner::ListAgain(const std::string& areaPath,
                           const std::string& from) {
  planned_.clear();
  preRead_.clear();
  listedAhead_ = false;
  // What waits to be deleted goes first: deleted means gone before a
  // directory is listed again (and the directory handle the walk leaves
  // may be the one its deletions are to be forced through).
  if (checker_.Unsettled()) Settle();
  const int result = search_.FindFirstFrom(SearchPattern(areaPath), from);
  checker_.BeginArea(areaIndex_);
  if (result == kDirectoryMissing) NameWhatIsNoMessage(result);
  return result;
}

void AreaScanner::ScanArea(size_t index, const std::string& areaPath) {
  if (IsBlankArea(areaPath)) {
    SaveRecord(index, areaPath, 0);
    lister_.Walked(index, std::nullopt);
    return;
  }
  areaIndex_ = index;
  ++scan_.counters.directoriesSearched;
  ++scan_.counters.screenLines;
  scan_.console.PrintLine(std::string(kEol) + "  ...Searching Directory " +
                          areaPath + " for GumBits...");
  NameUnremembered(areaPath);

  const int result = FindFirst(index, areaPath);
  NameWhatIsNoMessage(result);
  const int16_t lastSeenNumber = LastSeenNumber(areaPath);
  const AreaWalk walk = Walk(result, areaPath, lastSeenNumber);
  NameRenumbered(areaPath, walk, lastSeenNumber);
  // The walk is done with it: a listing ahead of the same directory made
  // before now is to be made again (and one made before its deletions
  // waiting in the batch are made, once they are: Settle).
  lister_.Walked(index, search_.ListedStatus());
  SaveRecord(index, areaPath,
             static_cast<int16_t>(static_cast<uint16_t>(
                 static_cast<int64_t>(walk.highestNumber) - walk.reports)));
  if (checker_.BatchFull()) Settle(false, true);
}

// A missing area directory, and names with control characters, which are
// no messages (the walk never sees them): each is named once.
void AreaScanner::NameWhatIsNoMessage(int result) {
  if (result == kDirectoryMissing) {
    scan_.console.Flush();  // the progress line before the line about it
    Diagnose(scan_.platform, search_.DirectoryPath(),
             scan_.platform.ErrorText(search_.DirectoryError()));
  }
  if (!search_.ControlNamed().empty()) scan_.console.Flush();
  for (const std::string& name : search_.ControlNamed())
    Diagnose(scan_.platform, search_.DirectoryPath() + name,
             "the name holds a control character; not a message");
}

// An area line whose record the next run cannot find: named the first time
// the walk comes to it.
void AreaScanner::NameUnremembered(const std::string& areaPath) {
  const RecordRecall recall = RecallOfRecord(areaPath);
  if (recall == RecordRecall::kFound ||
      !namedUnremembered_.insert(areaPath).second)
    return;
  const std::string cause =
      recall == RecordRecall::kTooLong
          ? "the path is " + std::to_string(areaPath.size()) +
                " bytes long, but " + std::string(kStateFileName) +
                " keeps only the first " + std::to_string(kAreaNameSize) +
                " bytes of a path"
          : std::string("the path holds ") +
                (recall == RecordRecall::kBlank ? "a blank"
                                                : "a control character") +
                ", but the names in " + std::string(kStateFileName) +
                " are read back without blanks and control characters";
  scan_.console.Flush();  // the progress line before the line about it
  Diagnose(scan_.platform, SystemPathOf(areaPath),
           cause + ", so this area never finds its record and all of its "
                   "messages are searched on every run");
}

// An area whose messages all lie below the number remembered for it (a
// packer renumbered it since): none of them was checked.
void AreaScanner::NameRenumbered(const std::string& areaPath,
                                 const AreaWalk& walk,
                                 int16_t lastSeenNumber) {
  if (!walk.anyMessage || walk.highestNumber >= lastSeenNumber) return;
  scan_.console.Flush();
  Diagnose(scan_.platform, SystemPathOf(areaPath),
           "looks renumbered: its highest message is " +
               std::to_string(walk.highestNumber) + ", below the " +
               std::to_string(lastSeenNumber) + " remembered in " +
               std::string(kStateFileName) + ", so its messages up to " +
               std::to_string(lastSeenNumber) +
               " are not checked; a CLEAR run checks them");
}

// Walks the area from its first entry (`result` of the search), checking
// every message numbered above `lastSeenNumber`; the read-ahead of its
// messages ends with the walk, also at a stop.
AreaScanner::AreaWalk AreaScanner::Walk(int result, const std::string& areaPath,
                                        int16_t lastSeenNumber) {
  struct EndReading {
    ReadAhead& ahead;
    ~EndReading() { ahead.End(); }
  } endReading{ahead_};
  bool readingAhead = false;
  auto beginReading = [&] {
    if (result == kFoundEntry && !scan_.options.reset && preRead_.empty()) {
      PlanChecks(lastSeenNumber);
      readingAhead = ahead_.Begin(search_.Directory(), search_.DirectoryPath(),
                                  search_.ListedStatus(), planned_);
    }
  };
  beginReading();
  AreaWalk walk;
  size_t planIndex = 0;  // the walk's place in planned_
  while (result == kFoundEntry) {
    const std::string& foundName = search_.FoundName();
    int16_t messageNumber = NumberOfFound(search_);
    if (lastSeenNumber < messageNumber && !scan_.options.reset) {
      // A message of a listing made ahead that cannot be read as the walk
      // comes to it may have gone before the walk came to the area, which
      // the directory's times need not tell: the walk lists the area now
      // and goes on from there. From then on the listing is the walk's
      // own, and a message that fails stops the run.
      bool failed = false;
      const bool reported = Check(areaPath, foundName, readingAhead,
                                  planIndex++, listedAhead_ ? &failed : nullptr);
      if (failed) {
        const std::string from = foundName;  // the search reuses its storage
        ahead_.End();
        readingAhead = false;
        planIndex = 0;
        result = ListAgain(areaPath, from);
        beginReading();
        continue;
      }
      if (reported) ++walk.reports;
      // A batch left to drip is all deleted now: listings ahead begun
      // before are made again.
      if (checker_.Dripped()) lister_.Deleted(checker_.TakeDripped());
      if (checker_.BatchFull()) Settle(false, true);
    }
    walk.anyMessage = true;
    if (messageNumber > walk.highestNumber) walk.highestNumber = messageNumber;
    if (lastSeenNumber < messageNumber) ++scan_.counters.messagesSearched;
    result = search_.FindNext();
  }
  return walk;
}

// Checks the walk's message `foundName`, the one at `planIndex` of the
// plan: committing what was read ahead of the walk (by the lister or a
// worker), or reading it now. True when it was reported. With `failed`, a
// failure reading it sets *failed instead of stopping the run.
bool AreaScanner::Check(const std::string& areaPath,
                        const std::string& foundName, bool readingAhead,
                        size_t planIndex, bool* failed) {
  const int directory = search_.Directory();
  MessageRead* read = nullptr;
  if (planIndex < preRead_.size() && planned_[planIndex] == foundName)
    read = &preRead_[planIndex];
  else if (readingAhead)
    read = ahead_.Result(foundName);
  // A failure met ahead of the walk is the walk's to meet, or not, now: it
  // reads the message itself.
  if (read != nullptr && !read->failed)
    return checker_.CommitReadAhead(directory, areaPath, foundName, *read,
                                    failed);
  return checker_.CheckMessage(directory, areaPath, foundName, failed);
}

// The walk's own rule, applied ahead of it: every message it will check, in
// its order, from the one found now (the search's first) up to the first
// name that stops it.
void AreaScanner::PlanChecks(int16_t lastSeenNumber) {
  planned_.clear();
  if (!PlanCheck(search_.FoundName(), lastSeenNumber, &planned_)) return;
  for (size_t i = 0; i < search_.Pending(); ++i)
    if (!PlanCheck(search_.PendingName(i), lastSeenNumber, &planned_)) break;
}

}  // namespace gumbit
