#include "scan/message_check.h"

#include <algorithm>
#include <cstring>

#include "dos/dir_search.h"
#include "dos/file_ops.h"
#include "output/console.h"
#include "output/log_file.h"
#include "platform/platform.h"
#include "text/number_format.h"
#include "text/text.h"

namespace gumbit {
namespace {

// Bytes read from a message at a time: most messages fit one chunk, and a
// buffer this size stays in the cache (a much larger one measured slower).
constexpr size_t kChunkSize = 64 * 1024;

}  // namespace

MessageChecker::MessageChecker(Platform& platform, const RunOptions& options,
                               const NameList& names, RunCounters& counters,
                               Console& console, LogFile& log)
    : platform_(platform),
      options_(options),
      names_(names),
      counters_(counters),
      console_(console),
      log_(log),
      matcher_(names) {
  buffer_.resize(matcher_.Overlap() + kChunkSize + NameMatcher::kSlack);
}

bool MessageChecker::CheckMessage(int directory, std::string_view areaPath,
                                  const std::string& fileName) {
  // A stop names the message as the system gets it.
  std::string path = SystemPathOf(areaPath) + fileName;
  int fd = -1;
  if (int error = platform_.OpenFile(directory, fileName,
                                     OpenMode::kReadMessage, &fd))
    StopRun(StopCodeFor(FileOperation::kOpenForReading, error),
            sites::kOpenMessage, SystemError(path, error));
  FileHandle file(&platform_, fd, false, std::move(path));
  FileStatus opened;
  if (int error = platform_.Status(fd, &opened))
    StopRun(StopCodeFor(FileOperation::kReadWriteClose, error),
            sites::kReadMessage, SystemError(file.path(), error));
  // Something other than a file put in the message's place is not read.
  if (!opened.regular)
    StopRun(StopCode::kPathFileAccessError, sites::kOpenMessage,
            Described(file.path(), "not a regular file"));
  const uint64_t length =
      options_.headerOnly ? std::min<uint64_t>(kHeaderSize, opened.size)
                          : opened.size;

  // Read in chunks; the tail a name might still straddle moves to the front.
  unsigned char* data = buffer_.data();
  std::string sender;
  size_t best = NameMatcher::kNoName;
  size_t kept = 0;
  uint64_t offset = 0;
  while (offset < length) {
    size_t want = static_cast<size_t>(
        std::min<uint64_t>(kChunkSize, length - offset));
    size_t got = file.ReadOrStop(reinterpret_cast<char*>(data + kept), want,
                                 offset, sites::kReadMessage);
    if (got == 0) {
      // The file shrank while being read: what is kept is decided now.
      matcher_.Feed(data, kept, true, best);
      break;
    }
    if (offset < kSenderSize) {
      size_t take = std::min<size_t>(got, kSenderSize - offset);
      sender.append(reinterpret_cast<const char*>(data + kept), take);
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
  file.CloseOrStop(sites::kReadMessage);
  if (best == NameMatcher::kNoName) return false;

  std::string report = ComposeReport(WithoutControlCodes(UpperCase(sender)),
                                     names_[best], areaPath, fileName);
  if (options_.log) {
    if (!log_.IsOpen()) log_.Open();
    log_.WriteLine(report);
  }
  console_.PrintLine(report);

  if (!options_.noKill) {
    // Delete only the file that was read: the same entry, still a regular
    // file, not marked read-only.
    FileStatus now;
    if (int error = platform_.StatEntry(directory, fileName, &now))
      StopRun(StopCodeFor(FileOperation::kDelete, error),
              sites::kRemoveMessage, SystemError(file.path(), error));
    if (!now.regular || now.device != opened.device ||
        now.inode != opened.inode)
      StopRun(StopCode::kFileNotFound, sites::kRemoveMessage,
              Described(file.path(),
                        "the file now in the message's place is not the one "
                        "read; nothing deleted"));
    if (now.readOnly)
      StopRun(StopCode::kPathFileAccessError, sites::kRemoveMessage,
              Described(file.path(), kReadOnlyReason));
    if (int error = platform_.Remove(directory, fileName))
      StopRun(StopCodeFor(FileOperation::kDelete, error),
              sites::kRemoveMessage, SystemError(file.path(), error));
  }
  ++counters_.messagesRemoved;
  return true;
}

std::string MessageChecker::ComposeReport(std::string_view sender,
                                          std::string_view name,
                                          std::string_view areaPath,
                                          std::string_view fileName) {
  std::string report;
  if (!stamped_) {
    ClockReading now = platform_.Now();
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
