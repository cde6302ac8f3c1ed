#include "scan/area_scan.h"

#include <cmath>

#include "dos/stop.h"
#include "files/state_file.h"
#include "output/console.h"
#include "output/diagnostic.h"
#include "scan/message_check.h"
#include "text/number_format.h"
#include "text/text.h"

namespace gumbit {

namespace {

// The name without its point and extension.
std::string_view StemOf(std::string_view foundName) {
  return foundName.substr(0, foundName.size() >= 4 ? foundName.size() - 4 : 0);
}

}  // namespace

int16_t MessageNumberOf(std::string_view foundName) {
  return RoundToInteger(ParseNumber(StemOf(foundName)));
}

double MessageOrderOf(std::string_view foundName) {
  // Rounded as RoundToInteger rounds: to nearest, halves to even.
  return std::nearbyint(ParseNumber(StemOf(foundName)));
}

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

void AreaScanner::ScanArea(const std::string& areaPath) {
  if (TrimLeft(areaPath).empty()) {
    writer_.SaveAreaState(areaPath, 0);
    return;
  }
  int16_t lastSeenNumber = 0;
  if (!options_.clear) {
    if (auto remembered = saved_.LookupLastNumber(areaPath))
      lastSeenNumber = *remembered;
  }

  ++counters_.directoriesSearched;
  ++counters_.screenLines;
  console_.PrintLine(std::string(kEol) + "  ...Searching Directory " +
                     areaPath + " for GumBits...");

  const std::string searchPattern = areaPath + "*.MSG";

  int16_t highestNumber = 0;
  int64_t reports = 0;
  int result = search_.FindFirst(searchPattern, 0);
  if (result == kDirectoryMissing)
    Diagnose(platform_, search_.DirectoryPath(),
             platform_.ErrorText(search_.DirectoryError()));
  for (; result == kFoundEntry; result = search_.FindNext()) {
    const std::string& foundName = search_.FoundName();
    int16_t messageNumber = NumberOfFound(search_);
    if (messageNumber > highestNumber) highestNumber = messageNumber;
    if (lastSeenNumber < messageNumber) {
      ++counters_.messagesSearched;
      if (!options_.reset &&
          checker_.CheckMessage(search_.Directory(), areaPath, foundName))
        ++reports;
    }
  }
  writer_.SaveAreaState(
      areaPath, static_cast<int16_t>(static_cast<uint16_t>(
                    static_cast<int64_t>(highestNumber) - reports)));
}

}  // namespace gumbit
