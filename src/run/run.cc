#include "run/run.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "dos/file_ops.h"
#include "dos/stop.h"
#include "files/control_file.h"
#include "files/state_file.h"
#include "output/console.h"
#include "output/diagnostic.h"
#include "output/log_file.h"
#include "platform/platform.h"
#include "run/help_screen.h"
#include "run/options.h"
#include "run/run_clock.h"
#include "scan/area_scan.h"
#include "scan/message_check.h"
#include "scan/scan_types.h"
#include "text/numbers_and_times.h"
#include "text/text.h"

namespace gumbit {
namespace {

// Room made in the table of open files before the scan's threads start:
// as many as a run under the usual limit of 1024 ever has open at once.
constexpr int kFilesReserved = 1024;

constexpr std::string_view kBanner =
    "Quillamy's GumBit III, Grand Son of GumBit.";

// The final cursor goes to the row after the counted lines, at most the last.
void PlaceFinalCursor(Console& console, int64_t screenLines) {
  int row = screenLines >= kScreenRows ? kScreenRows
                                       : static_cast<int>(screenLines) + 1;
  console.PlaceCursor(row, 1);
}

void PrintStatistics(Console& console, const RunCounters& counters,
                     float elapsed) {
  console.PrintLine(std::string(kEol) + "Searched" +
                    FormatInteger(counters.messagesSearched) + " Messages in" +
                    FormatInteger(counters.directoriesSearched) +
                    " Directories in" + FormatSingle(elapsed) + " Seconds");

  if (counters.messagesSearched > 0) {
    console.PrintLine(
        "For An Average Search time of" +
        FormatSingle(AverageSeconds(elapsed, counters.messagesSearched)) +
        " Seconds/Message");
  }
}

// A control file that leads to no area being searched says so, and so does
// a marker line that looks like a forgotten marker's first area.
void DiagnoseAreaSection(Platform& platform, const ControlFile& control) {
  if (std::optional<std::string> area = MarkerLineAsArea(platform, control))
    Diagnose(platform, *area,
             "a directory of messages, but this line of " + control.fileName +
                 " was taken as its marker line (it begins with AREA), so "
                 "this area is not searched");
  if (control.areas.empty()) {
    Diagnose(platform, control.fileName,
             "no marker line (a line beginning with AREA), so no area is "
             "searched");
    return;
  }
  for (const std::string& area : control.areas)
    if (!IsBlankArea(area)) return;
  Diagnose(platform, control.fileName,
           "no area directory after the marker line, so no area is searched");
}

// Why the help screen was shown; a control file saved with ".txt" added
// to its name (as Notepad does, while Explorer hides the ".txt") is
// pointed out, with the command that renames it.
std::string NoControlFileReason(Platform& platform) {
  std::string reason = "no control file Gumbit.Ctl here";
  std::optional<ControlFileSavedAsText> text =
      FindControlFileSavedAsText(platform);
  if (!text) return reason;
  reason += ", but there is " + text->name +
            " (saved with .txt added to its name); ";
  const std::string command = platform.RenameCommand();
  if (!text->nameFree)
    return reason + "rename it to Gumbit.Ctl once what is called "
                    "Gumbit.Ctl here, which is no file, is out of the way";
  if (command.empty()) return reason + "rename it to Gumbit.Ctl";
  return reason + "rename it: " + command + " " + text->name + " Gumbit.Ctl";
}

// The line on standard error that comes before the stop message.
void DiagnoseStop(Platform& platform, const StopRunError& stop) {
  std::string reason = stop.cause.error != 0
                           ? platform.ErrorText(stop.cause.error)
                           : stop.cause.reason;
  if (reason.empty()) reason = StopMessage(stop.code);
  Diagnose(platform, stop.cause.path, reason);
}

// What the control file's reading found that a person should know: the
// lock taken on the control file instead of the directory, and an area
// section that leads to no area.
void DiagnoseControl(Platform& platform, const ControlFile& control) {
  if (control.directoryLockRefused != 0)
    Diagnose(platform, control.fileName,
             "the directory cannot be locked here (" +
                 platform.ErrorText(control.directoryLockRefused) +
                 "), so this file is locked instead to keep a second run "
                 "out");
  DiagnoseAreaSection(platform, control);
}

// The state file's records as the run needs them; a run without a state
// file acts as with CLEAR. The state file, and the log when it is used,
// must be files when they exist: this is found out before any message is
// opened (the log itself is opened only at the first report).
SavedStates LoadStateOrStop(Platform& platform, const ControlFile& control,
                            RunOptions& options) {
  StopUnlessRegularOrMissing(platform, kStateFileName, sites::kCheckStateFile);
  if (options.log)
    StopUnlessRegularOrMissing(platform, kLogFileName, sites::kCheckLog);
  SavedStates saved;
  if (!(options.clear && options.reset)) {
    if (FindRegularInCurrentDirectory(platform, kStateFileName,
                                      sites::kFindStateFile))
      saved = LoadSavedStates(platform, control.areas);
    else
      options.clear = true;
  }
  return saved;
}

// Scans every area, writing their records; the seconds it took.
float ScanAllAreas(Platform& platform, const ControlFile& control,
                   const RunOptions& options, const SavedStates& saved,
                   RunCounters& counters, Console& console, LogFile& log) {
  StateWriter writer(platform);
  // A state file that cannot take the first record stops the run before
  // the first area, not after that area's messages were dealt with. (Without
  // an area entry no record is written, and nothing stops.)
  if (!control.areas.empty()) writer.StopUnlessWritable();
  const float runStart = ClockSeconds(platform.Now());
  // The walk's table holds up to a batch of deletions and the late closes
  // at once: it is made that large before any thread shares it.
  platform.ReserveFiles(std::min(platform.OpenFileLimit(), kFilesReserved));
  const ScanContext scan{platform,
                         options,
                         counters,
                         console,
                         platform.UsableProcessors(),
                         platform.OpenFileLimit()};
  MessageChecker checker(scan, control.names, log);
  AreaScanner scanner(scan, saved, checker, writer);
  scanner.ScanAreas(control.areas);
  writer.Close();
  return ElapsedSeconds(runStart, ClockSeconds(platform.Now()));
}

// The closing lines: the statistics and, when some message was reported,
// the "Killed" line, in the log as well (forced to the disk).
void PrintClosing(Console& console, const RunCounters& counters,
                  const RunOptions& options, LogFile& log, float elapsed) {
  PrintStatistics(console, counters, elapsed);
  if (counters.messagesRemoved == 0) return;
  const std::string line = std::string(kEol) + "Killed" +
                           FormatInteger(counters.messagesRemoved) +
                           " Messages from GumBits";
  if (options.log) {
    log.WriteLine(line);
    log.Sync();
  }
  log.Close();
  console.PrintLine(line);
}

// `runLock` receives the control file, which stays open and locked to the
// end of the run; `log` is opened at the first report of a run with LOG.
// Both belong to Run(), so that a stop can still use them.
int RunSteps(std::string_view commandTail, Platform& platform,
             RunCounters& counters, Console& console, FileHandle& runLock,
             LogFile& log) {
  console.ClearScreen();
  // The banner counts 2 screen lines: its leading line break and PrintLine.
  ++counters.screenLines;
  console.PrintLine(std::string(kEol) + std::string(kBanner));

  ControlFile control;
  if (!ReadControlFile(platform, control, runLock)) {
    PrintHelpScreen(console, counters.screenLines);
    PlaceFinalCursor(console, counters.screenLines);
    // Below the help screen, where it leaves its layout alone.
    Diagnose(platform, platform.CurrentDirectoryPath(),
             NoControlFileReason(platform));
    return kExitNoControl;
  }
  console.Flush();  // the banner before any line on standard error
  DiagnoseControl(platform, control);

  RunOptions options = ParseOptions(commandTail);
  const SavedStates saved = LoadStateOrStop(platform, control, options);
  const float elapsed =
      ScanAllAreas(platform, control, options, saved, counters, console, log);
  PrintClosing(console, counters, options, log, elapsed);
  PlaceFinalCursor(console, counters.screenLines);
  return kExitDone;
}

// A run that has opened its log ends it with the stop's line (the log adds
// its own line break). When that cannot be written either, the stop goes on
// as it is.
void RecordStopInLog(LogFile& log, const StopRunError& stop) {
  try {
    if (log.IsOpen()) log.WriteLine(StopMessageLine(stop.code, stop.site));
    log.Close();
  } catch (const StopRunError&) {
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

int Run(std::string_view commandTail, Platform& platform) {
  RunCounters counters;
  Console console(platform, counters.screenLines);
  FileHandle runLock;
  LogFile log(platform);
  StopRunError stop{};
  try {
    return RunSteps(commandTail, platform, counters, console, runLock, log);
  } catch (const StopRunError& error) {
    stop = error;
  } catch (const std::bad_alloc&) {
    stop = StopRunError{StopCode::kOutOfStringSpace, sites::kStringSpace,
                        SystemError("", ENOMEM)};
  }
  // What the run showed goes out before the lines about its stop.
  console.Flush();
  // Without memory even for the line about it, the stop message still
  // goes out.
  try {
    DiagnoseStop(platform, stop);
  } catch (const std::bad_alloc&) {
  }
  // The files of the steps were closed as the stack unwound; every byte was
  // written through before that.
  platform.WriteConsole(ComposeStopMessage(stop.code, stop.site));
  RecordStopInLog(log, stop);
  // The run is over: the next one may start while this one waits for a key.
  runLock = FileHandle();
  if (platform.ConsoleIsInteractive()) {
    platform.WriteConsole("\r\nHit any key to return to system");
    platform.WaitForKey();
    platform.WriteConsole("\r\n");
  }
  return kExitStopped;
}

}  // namespace gumbit
