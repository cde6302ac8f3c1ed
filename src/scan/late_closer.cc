#include "scan/late_closer.h"

#include <algorithm>
#include <new>

#include "platform/platform.h"
#include "scan/threads.h"

namespace gumbit {
namespace {

// Threads that close deleted messages. A last close mostly waits for the
// disk (where the file system tells the disk of every freed block as it
// goes), so there are several per processor: with LOG a batch's deletions
// come after the walk's workers have let go of the files, and all of their
// last closes are made here.
constexpr int kMaxClosers = 8;
constexpr int kClosersPerProcessor = 4;
// A closer is woken once this many files wait, not for each one: waking a
// sleeping thread costs the caller about as much as a few closes that do
// not wait, and a woken closer goes on while any file waits.
constexpr size_t kWakeEvery = 4;

}  // namespace

int LateClosers(int processors) {
  return processors <= 1 ? 0
                         : std::min(kClosersPerProcessor * processors,
                                    kMaxClosers);
}

LateCloser::~LateCloser() { StopThreads(mutex_, done_, wake_, workers_); }

// The room for the files waiting is made before any thread starts, so
// that handing a file over never needs memory.
void LateCloser::Start() {
  started_ = true;
  if (threads_ <= 0 || mostWaiting_ == 0) return;
  try {
    files_.reserve(mostWaiting_);
  } catch (const std::bad_alloc&) {
    return;
  }
  StartThreads(workers_, threads_, [this] { Work(); });
}

void LateCloser::Close(int file) {
  if (!started_) Start();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!workers_.empty() && open_ < mostWaiting_) {
      files_.push_back(file);
      ++open_;
      if (files_.size() % std::min(kWakeEvery, mostWaiting_) == 0)
        wake_.notify_one();
      return;
    }
  }
  platform_.Close(file);
}

bool LateCloser::Full() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !workers_.empty() && open_ >= mostWaiting_;
}

void LateCloser::Hurry() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!files_.empty()) wake_.notify_one();
}

bool LateCloser::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (open_ == 0) return false;
  wake_.notify_all();  // those waiting for more files to wake a closer
  closed_.wait(lock, [&] { return open_ == 0; });
  return true;
}

void LateCloser::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return done_ || !files_.empty(); });
    if (files_.empty()) return;
    int file = files_.back();
    files_.pop_back();
    lock.unlock();
    platform_.Close(file);
    lock.lock();
    if (--open_ == 0) closed_.notify_all();
  }
}

}  // namespace gumbit
