/*
 * Turns a system error number into a stop code, builds the message text for a code and place, and
 * throws the stop. The error number decides first; the operation matters only for ENOENT and for
 * numbers the switch does not list. Composing a message has no side effect, and StopRun alone
 * throws, so its caller must have code, site and cause ready.
 */
#include "dos/stop.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/error_numbers.h"

namespace gumbit {

const char* StopMessage(StopCode code) {
  switch (code) {
    case StopCode::kIllegalFunctionCall: return "Illegal function call";
    case StopCode::kOverflow: return "Overflow";
    case StopCode::kDivisionByZero: return "Division by zero";
    case StopCode::kOutOfStringSpace: return "Out of string space";
    case StopCode::kDeviceFault: return "Device fault";
    case StopCode::kFileNotFound: return "File not found";
    case StopCode::kDeviceIoError: return "Device I/O error";
    case StopCode::kDiskFull: return "Disk full";
    case StopCode::kDeviceUnavailable: return "Device unavailable";
    case StopCode::kPermissionDenied: return "Permission denied";
    case StopCode::kDiskNotReady: return "Disk not ready";
    case StopCode::kDiskMediaError: return "Disk-media error";
    case StopCode::kPathFileAccessError: return "Path/File access error";
    case StopCode::kPathNotFound: return "Path not found";
  }
  // Reached by a value that is none of the enumerators, which a cast can produce.
  return "Unprintable error";
}

StopCode StopCodeFor(FileOperation operation, int error) {
  switch (error) {
    // A directory of the path is missing, or a part of it is no directory.
    case ENOTDIR:
      return StopCode::kPathNotFound;
    case ENOENT:
      switch (operation) {
        case FileOperation::kOpenForRecords:
        case FileOperation::kOpenForAppending:
          // These opens create a missing file; only a missing directory
          // leaves ENOENT behind.
          return StopCode::kPathNotFound;
        // The file was already open, so a missing name here is reported as an access failure.
        case FileOperation::kReadWriteClose:
          return StopCode::kPathFileAccessError;
        default:
          return StopCode::kFileNotFound;
      }
    // The system refuses access: a permission or a read-only mark.
    case EACCES:
    case EPERM:
      return StopCode::kPathFileAccessError;
    // Held by someone else, or a write-protected medium.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names share one value, a second case label would not compile, hence the condition
    // around it.
    case EWOULDBLOCK:
#endif
    case EBUSY:
    case ETXTBSY:
    case EROFS:
      return StopCode::kPermissionDenied;
    case ENOSPC:
    // A used-up quota and a file grown past its size limit count as a full disk too.
    case kErrorQuotaExceeded:
    case EFBIG:
      return StopCode::kDiskFull;
    case EIO:
      return StopCode::kDeviceIoError;
    case kErrorNoMedium:
      return StopCode::kDiskNotReady;
    case kErrorWrongMedium:
      return StopCode::kDiskMediaError;
    case ENXIO:
    case ENODEV:
      return StopCode::kDeviceUnavailable;
    case ENOMEM:
      return StopCode::kOutOfStringSpace;
    default:
      break;
  }
  // Unlisted numbers fall back on the operation: EINVAL gives "File not found" for a delete but
  // "Path/File access error" for a transfer.
  switch (operation) {
    case FileOperation::kOpenForReading:
    case FileOperation::kDelete:
    case FileOperation::kSearch:
      return StopCode::kFileNotFound;
    default:
      return StopCode::kPathFileAccessError;
  }
}

std::string StopMessageLine(StopCode code, StopSite site) {
  // Four digits, a colon, four digits and the closing NUL fill the ten bytes exactly; 16-bit
  // values never need more digits.
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", site.segment, site.offset);
  std::string text = StopMessage(code);
  text += " in ";
  text += "module ";
  // The two trailing blanks pad the name to eight characters; with the blank that follows, three
  // stand before "at".
  text += "GUMBIT  ";
  text += " at address ";
  text += address;
  return text;
}

std::string ComposeStopMessage(StopCode code, StopSite site) {
  return "\r\n" + StopMessageLine(code, site) + "\r\n";
}

StopCause SystemError(std::string_view path, int error) {
  // The path is copied, so the cause outlives the caller's string while the stack unwinds.
  return StopCause{std::string(path), error, std::string()};
}

StopCause Described(std::string_view path, std::string_view reason) {
  // Error 0 marks that the reason text, not a system number, explains the stop.
  return StopCause{std::string(path), 0, std::string(reason)};
}

void StopRun(StopCode code, StopSite site, StopCause cause) {
  throw StopRunError{code, site, std::move(cause)};
}

}  // namespace gumbit
