#include "output/log_file.h"

#include <algorithm>
#include <string>
#include <utility>

namespace gumbit {
namespace {

// Bytes read at a time looking back for the end of the text.
constexpr size_t kBackChunk = 4096;

// Where the text of the file ends: before the run of zero bytes at its end.
uint64_t TextEnd(FileHandle& file, uint64_t length) {
  char chunk[kBackChunk];
  uint64_t end = length;
  while (end > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(end, kBackChunk));
    const uint64_t from = end - want;
    size_t got = 0;
    while (got < want) {
      size_t n = file.ReadOrStop(chunk + got, want - got, from + got,
                                 sites::kOpenLog);
      if (n == 0) return end;  // shorter than its size said: as it is
      got += n;
    }
    for (size_t i = want; i > 0; --i)
      if (chunk[i - 1] != '\0') return from + i;
    end = from;
  }
  return 0;
}

}  // namespace

void LogFile::Open() {
  // The log counts as open only once it is known where appending starts.
  FileHandle file =
      OpenForAppendingOrStop(platform_, kLogFileName, sites::kOpenLog);
  uint64_t length = file.SizeOrStop(sites::kOpenLog);
  // Zero bytes a power cut left at the end go: the text ends before them.
  const uint64_t textEnd = TextEnd(file, length);
  if (textEnd < length) {
    file.SetSizeOrStop(textEnd, sites::kOpenLog);
    length = textEnd;
  }
  uint64_t position = length;
  uint64_t start = length > kLogTailSize ? length - kLogTailSize : 0;
  char tail[kLogTailSize];
  size_t got = 0;
  while (start + got < length) {
    size_t n = file.ReadOrStop(tail + got, static_cast<size_t>(length - start - got),
                               start + got, sites::kOpenLog);
    if (n == 0) break;
    got += n;
  }
  for (size_t i = 0; i < got; ++i) {
    if (tail[i] == 26) {
      position = start + i;
      break;
    }
  }
  file_ = std::move(file);
  position_ = position;
  size_ = length;
}

void LogFile::WriteLine(std::string_view text) {
  std::string entry;
  entry.reserve(text.size() + 2);
  entry.append(text);
  entry.append("\r\n");
  try {
    file_.WriteOrStop(entry, position_, sites::kWriteLog);
  } catch (const StopRunError&) {
    TakeBack();
    throw;
  }
  position_ += entry.size();
  size_ = std::max(size_, position_);
}

// An entry written only in part is taken back, as far as the disk lets:
// the file is cut to where it began, or to the old bytes it went over,
// which a Ctrl-Z then ends. What cannot be done is left; the stop of the
// write goes on.
void LogFile::TakeBack() {
  try {
    file_.SetSizeOrStop(std::max(position_, size_), sites::kWriteLog);
    if (position_ < size_) file_.WriteOrStop("\x1a", position_, sites::kWriteLog);
  } catch (const StopRunError&) {
  }
}

void LogFile::Sync() { file_.SyncOrStop(sites::kWriteLog); }

bool LogFile::SyncWith(const std::vector<int>& dirs,
                       std::vector<int>* dirResults) {
  return file_.SyncWithOrStop(dirs, dirResults, sites::kWriteLog);
}

void LogFile::Close() { file_.CloseOrStop(sites::kCloseLog); }

}  // namespace gumbit
