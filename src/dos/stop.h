// Stop on failure: the one way a failed operation ends the run.
//
// A failure of a file, device, text or number operation that ends the run
// ends it through StopRun, which throws StopRunError. Run() catches it
// around all of the run's steps, prints the stop message
//
//   CR LF, message, " in ", "module ", "GUMBIT  ", " at address ", SSSS:OOOO, CR LF
//
// (segment and offset as four upper-case hex digits each), lets the open
// files close as the stack unwinds, waits for a key when a user is at the
// console, and ends the process with exit code 1. Before the stop message it
// writes one line to standard error for a person, "gumbit: PATH: REASON",
// from the stop's cause: the file or directory concerned and why.
//
// Two other places catch it, and neither ends a stop there: the area scan
// catches the "Overflow" of a message number to name the file in its cause,
// and throws it on; and Run, writing the stop's line to the log after the
// stop message, lets a second stop met there go (the first one goes on as
// it was).
#ifndef GUMBIT_DOS_STOP_H_
#define GUMBIT_DOS_STOP_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace gumbit {

/// Error numbers; only their message texts are ever shown.
enum class StopCode : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kDivisionByZero = 11,
  kOutOfStringSpace = 14,
  kDeviceFault = 25,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

/// The place of a failing step: a fixed segment:offset pair per step.
struct StopSite {
  uint16_t segment;
  uint16_t offset;
};

/// One site per step that can fail. No two are the same (tested).
namespace sites {
constexpr StopSite kFindControlFile{0x1A2B, 0x00F4};
constexpr StopSite kOpenControlFile{0x1A2B, 0x0112};
constexpr StopSite kReadControlFile{0x1A2B, 0x0146};
constexpr StopSite kLockControlFile{0x1A2B, 0x0164};
constexpr StopSite kCheckStateFile{0x1A2B, 0x01C8};
constexpr StopSite kFindStateFile{0x1A2B, 0x01E6};
constexpr StopSite kOpenStateForLoad{0x1A2B, 0x0203};
constexpr StopSite kReadStateFile{0x1A2B, 0x0231};
constexpr StopSite kOpenStateForWrite{0x1A2B, 0x0298};
constexpr StopSite kWriteStateRecord{0x1A2B, 0x02C4};
constexpr StopSite kCloseStateFile{0x1A2B, 0x02F0};
constexpr StopSite kParseFoundName{0x1A2B, 0x0786};
constexpr StopSite kSearchArea{0x1A2B, 0x07A2};
constexpr StopSite kOpenMessage{0x1A2B, 0x0904};
constexpr StopSite kReadMessage{0x1A2B, 0x0932};
constexpr StopSite kRemoveMessage{0x1A2B, 0x0A18};
constexpr StopSite kCheckLog{0x1A2B, 0x0AF0};
constexpr StopSite kOpenLog{0x1A2B, 0x0B06};
constexpr StopSite kWriteLog{0x1A2B, 0x0B3A};
constexpr StopSite kCloseLog{0x1A2B, 0x0B64};
constexpr StopSite kStringSpace{0x1A2B, 0x0C4E};
}  // namespace sites

/// What the run was doing with a file when the system refused.
enum class FileOperation {
  kOpenForReading,
  kOpenForRecords,   // state file: read and write, created when missing
  kOpenForAppending, // log file: read and write, created when missing
  kReadWriteClose,   // any transfer on a file that is already open
  kDelete,
  kSearch,           // directory search: only device failures stop
};

/// Why a stop happened, for the line on standard error. The stop message
/// itself shows only the kind of failure.
struct StopCause {
  std::string path;    // the file or directory concerned, as the system got
                       // it; empty when no file is concerned
  int error = 0;       // the system's error number; 0 when it gave none
  std::string reason;  // plain words when there is no error number
};

/// The cause of a failed system call on `path`.
StopCause SystemError(std::string_view path, int error);
/// A cause the program itself found, told in plain words.
StopCause Described(std::string_view path, std::string_view reason);

/// The thrown form of a stop; caught only by Run().
struct StopRunError {
  StopCode code;
  StopSite site;
  StopCause cause;
};

/// Message text of an error number; "Unprintable error" when it has none.
const char* StopMessage(StopCode code);

/// Maps a system error number met during `operation` to the stop code.
StopCode StopCodeFor(FileOperation operation, int error);

/// The stop message's line: "<message> in module GUMBIT   at address
/// SSSS:OOOO", without a line break (the form the log keeps).
std::string StopMessageLine(StopCode code, StopSite site);
/// The bytes of the stop message on the screen: the line, CR LF on both
/// sides.
std::string ComposeStopMessage(StopCode code, StopSite site);

/// Ends the run: never returns.
[[noreturn]] void StopRun(StopCode code, StopSite site, StopCause cause = {});

}  // namespace gumbit

#endif  // GUMBIT_DOS_STOP_H_
