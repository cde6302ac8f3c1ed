#include "output/log_file.h"

#include <string>

namespace gumbit {

void LogFile::Open() {
  file_ = OpenForAppendingOrStop(platform_, kLogFileName, sites::kOpenLog);
  uint64_t length = file_.SizeOrStop(sites::kOpenLog);
  position_ = length;
  uint64_t start = length > kLogTailSize ? length - kLogTailSize : 0;
  char tail[kLogTailSize];
  size_t got = 0;
  while (start + got < length) {
    size_t n = file_.ReadOrStop(tail + got, static_cast<size_t>(length - start - got),
                                start + got, sites::kOpenLog);
    if (n == 0) break;
    got += n;
  }
  for (size_t i = 0; i < got; ++i) {
    if (tail[i] == 26) {
      position_ = start + i;
      break;
    }
  }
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
