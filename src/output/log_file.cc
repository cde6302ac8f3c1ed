#include "output/log_file.h"

#include <string>
#include <utility>

namespace gumbit {

void LogFile::Open() {
  // The log counts as open only once it is known where appending starts.
  FileHandle file =
      OpenForAppendingOrStop(platform_, kLogFileName, sites::kOpenLog);
  uint64_t length = file.SizeOrStop(sites::kOpenLog);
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
}

void LogFile::WriteLine(std::string_view text) {
  std::string entry;
  entry.reserve(text.size() + 2);
  entry.append(text);
  entry.append("\r\n");
  file_.WriteOrStop(entry, position_, sites::kWriteLog);
  position_ += entry.size();
}

void LogFile::Close() { file_.CloseOrStop(sites::kCloseLog); }

}  // namespace gumbit
