#include "run/run.h"

#include <new>
#include <string>

#include "dos/file_ops.h"
#include "dos/stop.h"
#include "files/control_file.h"
#include "files/state_file.h"
#include "output/console.h"
#include "output/log_file.h"
#include "platform/platform.h"
#include "run/options.h"
#include "scan/area_scan.h"
#include "scan/message_check.h"
#include "scan/scan_types.h"
#include "text/number_format.h"
#include "text/text.h"

namespace gumbit {
namespace {

constexpr std::string_view kBanner =
    "Quillamy's GumBit III, Grand Son of GumBit.";
constexpr long double kSecondsPerDay = 86400.0L;

// The final cursor goes to the row after the counted lines, at most the last.
void PlaceFinalCursor(Console& console, int64_t screenLines) {
  int row = screenLines >= kScreenRows ? kScreenRows
                                       : static_cast<int>(screenLines) + 1;
  console.PlaceCursor(row, 1);
}

// Seconds between two clock readings in single precision; a run that passed
// midnight gets a day added.
float ElapsedSeconds(float start, float end) {
  float elapsed = static_cast<float>(static_cast<long double>(end) -
                                     static_cast<long double>(start));
  if (elapsed < 0)
    elapsed = static_cast<float>(static_cast<long double>(elapsed) +
                                 kSecondsPerDay);
  return elapsed;
}

void PrintStatistics(Console& console, const RunCounters& counters,
                     float elapsed) {
  console.PrintLine(std::string(kEol) + "Searched" +
                    FormatInteger(counters.messagesSearched) + " Messages in" +
                    FormatInteger(counters.directoriesSearched) +
                    " Directories in" + FormatSingle(elapsed) + " Seconds");

  if (counters.messagesSearched > 0) {
    // Thousandths per message, rounded down, held in single precision.
    auto averageTime = static_cast<float>(
        RoundDown(static_cast<long double>(elapsed) /
                  static_cast<long double>(counters.messagesSearched) *
                  1000.0L));
    console.PrintLine("For An Average Search time of" +
                      FormatSingle(static_cast<float>(
                          static_cast<long double>(averageTime) / 1000.0L)) +
                      " Seconds/Message");
  }
}

int RunSteps(std::string_view commandTail, Platform& platform,
             RunCounters& counters, Console& console) {
  console.ClearScreen();
  ++counters.screenLines;
  console.PrintLine(std::string(kEol) + std::string(kBanner));

  ControlFile control;
  if (!ReadControlFile(platform, console, counters.screenLines, control)) {
    PlaceFinalCursor(console, counters.screenLines);
    return kExitNoControl;
  }

  RunOptions options = ParseOptions(commandTail);
  SavedStates saved;
  if (!(options.clear && options.reset)) {
    if (FindRegularInCurrentDirectory(platform, kStateFileName))
      saved = LoadSavedStates(platform);
    else
      options.clear = true;
  }

  LogFile log(platform);
  StateWriter writer(platform);
  const float runStart = ClockSeconds(platform.Now());
  const ScanContext scan{platform, options, counters, console};
  MessageChecker checker(scan, control.names, log);
  AreaScanner scanner(scan, saved, checker, writer);
  for (const std::string& areaPath : control.areas) scanner.ScanArea(areaPath);
  writer.Close();
  const float elapsed = ElapsedSeconds(runStart, ClockSeconds(platform.Now()));

  PrintStatistics(console, counters, elapsed);
  if (counters.messagesRemoved > 0) {
    const std::string line = std::string(kEol) + "Killed" +
                             FormatInteger(counters.messagesRemoved) +
                             " Messages from GumBits";
    if (options.log) log.WriteLine(line);
    log.Close();
    console.PrintLine(line);
  }
  PlaceFinalCursor(console, counters.screenLines);
  return kExitDone;
}

}  // namespace

int Run(std::string_view commandTail, Platform& platform) {
  RunCounters counters;
  Console console(platform, counters.screenLines);
  StopRunError stop{};
  try {
    return RunSteps(commandTail, platform, counters, console);
  } catch (const StopRunError& error) {
    stop = error;
  } catch (const std::bad_alloc&) {
    stop = StopRunError{StopCode::kOutOfStringSpace, sites::kStringSpace};
  }
  // The files of the run were closed as the stack unwound; every byte was
  // written through before that.
  console.Flush();
  platform.WriteConsole(ComposeStopMessage(stop.code, stop.site));
  if (platform.ConsoleIsInteractive()) {
    platform.WriteConsole("\r\nHit any key to return to system");
    platform.WaitForKey();
    platform.WriteConsole("\r\n");
  }
  return kExitStopped;
}

}  // namespace gumbit
