#include "scan/late_closer.h"

#include <new>

#include "platform/platform.h"
#include "scan/threads.h"

namespace gumbit {
namespace {

// Threads that close deleted messages.
constexpr int kMaxClosers = 4;

}  // namespace

int LateClosers(int processors) {
  return HelpersFor(processors, 1, kMaxClosers);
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
    if (!workers_.empty() && files_.size() < mostWaiting_) {
      files_.push_back(file);
      ++open_;
      wake_.notify_one();
      return;
    }
  }
  platform_.Close(file);
}

bool LateCloser::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (open_ == 0) return false;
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
