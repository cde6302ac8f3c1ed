#include "scan/area_scan.h"

#include "files/state_file.h"
#include "output/console.h"
#include "scan/message_check.h"
#include "text/number_format.h"
#include "text/text.h"

namespace gumbit {

int16_t MessageNumberOf(std::string_view foundName) {
  // The name without its point and extension.
  std::string_view stem =
      foundName.substr(0, foundName.size() >= 4 ? foundName.size() - 4 : 0);
  return RoundToInteger(ParseNumber(stem));
}

void AreaScanner::ScanArea(const std::string& areaPath) {
  if (TrimLeft(areaPath).empty()) {
    writer_.SaveAreaState(areaPath, 0);
    return;
  }
  int16_t lastSeenNumber = 0;
  if (!scan_.options.clear) {
    if (auto remembered = saved_.LookupLastNumber(areaPath))
      lastSeenNumber = *remembered;
  }

  ++scan_.counters.directoriesSearched;
  ++scan_.counters.screenLines;
  scan_.console.PrintLine(std::string(kEol) + "  ...Searching Directory " +
                     areaPath + " for GumBits...");

  // The directory search takes its pattern NUL-terminated.
  const std::string searchPattern = areaPath + "*.MSG" + std::string(1, '\0');

  int16_t highestNumber = 0;
  int64_t reports = 0;
  for (int result = search_.FindFirst(searchPattern, 0); result == kFoundEntry;
       result = search_.FindNext()) {
    const std::string& foundName = search_.FoundName();
    int16_t messageNumber = MessageNumberOf(foundName);
    if (messageNumber > highestNumber) highestNumber = messageNumber;
    if (lastSeenNumber < messageNumber) {
      ++scan_.counters.messagesSearched;
      if (!scan_.options.reset &&
          checker_.CheckMessage(search_.Directory(), areaPath, foundName))
        ++reports;
    }
  }
  writer_.SaveAreaState(
      areaPath, static_cast<int16_t>(static_cast<uint16_t>(
                    static_cast<int64_t>(highestNumber) - reports)));
}

}  // namespace gumbit
