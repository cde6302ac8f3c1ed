#include "scan/message_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/dir_search.h"
#include "dos/file_ops.h"
#include "output/console.h"
#include "output/log_file.h"
#include "platform/platform.h"
#include "scan/read_ahead.h"
#include "text/number_format.h"
#include "text/text.h"

namespace gumbit {
namespace {

// Bytes read from a message at a time: most messages fit one chunk, and a
// buffer this size stays in the cache (a much larger one measured slower).
constexpr size_t kChunkSize = 64 * 1024;

// Why a message is not deleted when another file took its place.
constexpr std::string_view kNotTheOneRead =
    "the file now in the message's place is not the one read; nothing deleted";

void Fail(MessageRead& read, StopCode stop, StopSite site, int error,
          std::string_view reason = {}) {
  read.failed = true;
  read.stop = stop;
  read.site = site;
  read.error = error;
  read.reason = reason;
}

// The message as the system gets it, for the line a stop puts on standard
// error.
std::string MessagePath(std::string_view areaPath, std::string_view fileName) {
  return SystemPathOf(areaPath) + std::string(fileName);
}

}  // namespace

MessageReader::MessageReader(Platform& platform, const NameMatcher& matcher,
                             bool headerOnly)
    : platform_(platform), matcher_(matcher), headerOnly_(headerOnly) {
  buffer_.resize(matcher_.Overlap() + kChunkSize + NameMatcher::kSlack);
}

void MessageReader::Read(int directory, const std::string& fileName,
                         MessageRead& read, bool keepHit,
                         const std::atomic<bool>* giveUp) {
  read = MessageRead{};
  int fd = -1;
  if (int error = platform_.OpenFile(directory, fileName,
                                     OpenMode::kReadMessage, &fd)) {
    Fail(read, StopCodeFor(FileOperation::kOpenForReading, error),
         sites::kOpenMessage, error);
    return;
  }
  FileStatus opened;
  if (int error = platform_.Status(fd, &opened)) {
    platform_.Close(fd);
    Fail(read, StopCodeFor(FileOperation::kReadWriteClose, error),
         sites::kReadMessage, error);
    return;
  }
  // Something other than a file put in the message's place is not read.
  if (!opened.regular) {
    platform_.Close(fd);
    Fail(read, StopCode::kPathFileAccessError, sites::kOpenMessage, 0,
         "not a regular file");
    return;
  }
  read.device = opened.device;
  read.inode = opened.inode;
  read.size = opened.size;
  const uint64_t length = headerOnly_
                              ? std::min<uint64_t>(kHeaderSize, opened.size)
                              : opened.size;

  // Read in chunks; the tail a name might still straddle moves to the front.
  unsigned char* data = buffer_.data();
  size_t best = NameMatcher::kNoName;
  size_t kept = 0;
  uint64_t offset = 0;
  while (offset < length) {
    if (giveUp && giveUp->load(std::memory_order_relaxed)) break;
    size_t want = static_cast<size_t>(
        std::min<uint64_t>(kChunkSize, length - offset));
    size_t got = 0;
    if (int error = platform_.ReadAt(fd, reinterpret_cast<char*>(data + kept),
                                     want, offset, &got)) {
      platform_.Close(fd);
      Fail(read, StopCodeFor(FileOperation::kReadWriteClose, error),
           sites::kReadMessage, error);
      return;
    }
    if (got == 0) {
      // The file shrank while being read: what is kept is decided now.
      matcher_.Feed(data, kept, true, best);
      break;
    }
    if (offset < kSenderSize) {
      size_t take = std::min<size_t>(got, kSenderSize - offset);
      std::memcpy(read.sender + read.senderSize, data + kept, take);
      read.senderSize += take;
    }
    offset += got;
    const size_t size = kept + got;
    const bool atEnd = offset >= length;
    std::memset(data + size, 0, NameMatcher::kSlack);
    size_t decided = matcher_.Feed(data, size, atEnd, best);
    // Nothing can beat the first listed name; stop once the sender's bytes
    // are in as well (a read may give fewer bytes than asked).
    if (best != NameMatcher::kNoName && best == matcher_.FirstActive() &&
        offset >= std::min<uint64_t>(kSenderSize, length))
      break;
    kept = size - decided;
    std::memmove(data, data + decided, kept);
  }
  read.best = best;
  if (keepHit && best != NameMatcher::kNoName) {
    read.file = fd;
    return;
  }
  if (int error = platform_.Close(fd))
    Fail(read, StopCodeFor(FileOperation::kReadWriteClose, error),
         sites::kReadMessage, error);
}

MessageChecker::MessageChecker(const ScanContext& scan, const NameList& names,
                               LogFile& log)
    : scan_(scan),
      names_(names),
      log_(log),
      matcher_(names),
      reader_(scan.platform, matcher_, scan.options.headerOnly),
      closer_(std::make_unique<LateCloser>(
          scan.platform, LateClosers(scan.platform.UsableProcessors()))) {}

MessageChecker::~MessageChecker() = default;

bool MessageChecker::CheckMessage(int directory, std::string_view areaPath,
                                  const std::string& fileName) {
  reader_.Read(directory, fileName, read_, !scan_.options.noKill);
  return Commit(directory, areaPath, fileName, read_);
}

bool MessageChecker::Commit(int directory, std::string_view areaPath,
                            const std::string& fileName, MessageRead& read) {
  // A message kept open and not deleted (a stop on the way) is closed.
  struct CloseKept {
    Platform& platform;
    MessageRead& read;
    ~CloseKept() {
      if (read.file >= 0) platform.Close(read.file);
      read.file = -1;
    }
  } closeKept{scan_.platform, read};
  if (read.failed) {
    const std::string path = MessagePath(areaPath, fileName);
    StopRun(read.stop, read.site,
            read.error != 0 ? SystemError(path, read.error)
                            : Described(path, read.reason));
  }
  if (read.best == NameMatcher::kNoName) return false;
  Report(read, areaPath, fileName);
  if (!scan_.options.noKill)
    DeleteIfUnchanged(directory, areaPath, fileName, read);
  ++scan_.counters.messagesRemoved;
  return true;
}

void MessageChecker::Report(const MessageRead& read, std::string_view areaPath,
                            std::string_view fileName) {
  std::string report = ComposeReport(
      WithoutControlCodes(
          UpperCase(std::string_view(read.sender, read.senderSize))),
      names_[read.best], areaPath, fileName);
  if (scan_.options.log) {
    if (!log_.IsOpen()) log_.Open();
    log_.WriteLine(report);
  }
  scan_.console.PrintLine(report);
}

void MessageChecker::DeleteIfUnchanged(int directory,
                                       std::string_view areaPath,
                                       const std::string& fileName,
                                       MessageRead& read) {
  // Delete only the file that was read: the same file, still a regular
  // file, not marked read-only. A message read ahead is either kept open
  // by its worker (so its device and inode stay its own) or was closed and
  // is opened again, as the file that was read or not at all.
  Platform& platform = scan_.platform;
  // Everything shown so far is out before the checks, so that nothing
  // stands between the last check and the deletion.
  scan_.console.Flush();
  FileStatus now;
  if (read.file >= 0) {
    // Held open since its reading: its mode as it stands now.
    if (int error = platform.Status(read.file, &now))
      StopRun(StopCodeFor(FileOperation::kDelete, error), sites::kRemoveMessage,
              SystemError(MessagePath(areaPath, fileName), error));
  } else if (!read.heldByReader) {
    read.file = OpenAgain(directory, areaPath, fileName, read, &now);
  }
  if (read.file < 0) {
    // Not open here: the entry is checked, then removed by name.
    if (int error = platform.StatEntry(directory, fileName, &now))
      StopRun(StopCodeFor(FileOperation::kDelete, error), sites::kRemoveMessage,
              SystemError(MessagePath(areaPath, fileName), error));
    if (!now.regular || now.device != read.device || now.inode != read.inode)
      StopRun(StopCode::kFileNotFound, sites::kRemoveMessage,
              Described(MessagePath(areaPath, fileName), kNotTheOneRead));
  }
  if (now.readOnly)
    StopRun(StopCode::kPathFileAccessError, sites::kRemoveMessage,
            Described(MessagePath(areaPath, fileName), kReadOnlyReason));
  // Removed while it is held open, here or by its worker, and only while
  // the entry is still that file (checked once more as it goes): freeing
  // its blocks then waits for the last close, which is left to other
  // threads.
  int file = read.file;
  read.file = -1;
  const bool held = file >= 0 || read.heldByReader;
  int error = file >= 0 ? platform.RemoveOpen(directory, fileName, file)
              : read.heldByReader
                  ? platform.RemoveIfSame(directory, fileName, read.device,
                                          read.inode)
                  : platform.Remove(directory, fileName);
  if (file >= 0) closer_->Close(file);
  // Held open, the entry is refused also when another file has taken its
  // place since the check above.
  if (error == ENOENT && held &&
      platform.StatEntry(directory, fileName, &now) == 0)
    StopRun(StopCode::kFileNotFound, sites::kRemoveMessage,
            Described(MessagePath(areaPath, fileName), kNotTheOneRead));
  if (error)
    StopRun(StopCodeFor(FileOperation::kDelete, error), sites::kRemoveMessage,
            SystemError(MessagePath(areaPath, fileName), error));
}

// The message opened again by the walk, when it is still the file that was
// read, with its status in `status`; -1 when it cannot be opened.
int MessageChecker::OpenAgain(int directory, std::string_view areaPath,
                              const std::string& fileName,
                              const MessageRead& read, FileStatus* status) {
  Platform& platform = scan_.platform;
  int file = -1;
  if (platform.OpenFile(directory, fileName, OpenMode::kReadMessage, &file))
    return -1;
  if (platform.Status(file, status) == 0 && status->regular &&
      status->device == read.device && status->inode == read.inode)
    return file;
  platform.Close(file);
  StopRun(StopCode::kFileNotFound, sites::kRemoveMessage,
          Described(MessagePath(areaPath, fileName), kNotTheOneRead));
}

std::string MessageChecker::ComposeReport(std::string_view sender,
                                          std::string_view name,
                                          std::string_view areaPath,
                                          std::string_view fileName) {
  std::string report;
  if (!stamped_) {
    ClockReading now = scan_.platform.Now();
    report = FormatDate(now) + " " + FormatTime(now) + std::string(kEol);
    stamped_ = true;
  }
  report += "  Message From: ";
  report += sender;
  report += " Containing ";
  report += name;
  report += kEol;
  report += "    Deleted ";
  report += areaPath;
  report += fileName;
  return report;
}

}  // namespace gumbit
