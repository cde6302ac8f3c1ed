// The late closer keeps at most the files it was allowed waiting, closes
// the rest at once on the caller's thread, and Finish returns only when
// every file handed over is closed.
#include "scan/late_closer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "memory_platform.h"

namespace gumbit::testing {
namespace {

// Counts the closes, by file, and those made on the caller's thread; a
// close on any other thread waits until the gate opens.
class ClosingPlatform : public MemoryPlatform {
 public:
  int Close(int fd) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++closes_[fd];
    if (std::this_thread::get_id() == caller_) {
      ++closedByCaller_;
      return 0;
    }
    ++closersWaiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --closersWaiting_;
    return 0;
  }
  void OpenGate() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until `count` closing threads are held at the gate.
  void AwaitClosersWaiting(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return closersWaiting_ >= count; });
  }
  std::map<int, int> Closes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closes_;
  }
  int ClosedByCaller() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closedByCaller_;
  }

 private:
  const std::thread::id caller_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int closersWaiting_ = 0;
  int closedByCaller_ = 0;
  std::map<int, int> closes_;
};

// Finish, given at most ten seconds: a Finish that waits for ever ends the
// test program with a message instead of hanging it.
bool FinishInTime(LateCloser& closer) {
  std::packaged_task<bool()> task([&] { return closer.Finish(); });
  std::future<bool> finished = task.get_future();
  std::thread finisher(std::move(task));
  if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fprintf(stderr, "LateCloser::Finish still waits after 10 s\n");
    std::_Exit(1);
  }
  finisher.join();
  return finished.get();
}

TEST(LateCloserTest, KeepsAtMostTheFilesAllowedWaitingAndFinishWaitsForAll) {
  struct Case {
    int threads;
    size_t mostWaiting;
  };
  for (const Case& c : {Case{1, 1}, Case{1, 3}, Case{2, 4}, Case{4, 2},
                        Case{2, 9}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " +
                 std::to_string(c.mostWaiting) + " waiting at most");
    ClosingPlatform platform;
    LateCloser closer(platform, c.threads, c.mostWaiting);
    int next = 100;
    // As many files as may be open are handed over, and a thread takes one
    // and is held closing it: it is still open, so there is no room for
    // more, and the rest are closed at once.
    while (next < 100 + static_cast<int>(c.mostWaiting)) closer.Close(next++);
    platform.AwaitClosersWaiting(1);
    constexpr int kPast = 3;
    const int handed = static_cast<int>(c.mostWaiting) + kPast;
    while (next < 100 + handed) closer.Close(next++);
    EXPECT_EQ(platform.ClosedByCaller(), kPast);
    EXPECT_TRUE(closer.Full());
    // The gate opens only a while after Finish began: a Finish that does
    // not wait returns with files still open.
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      platform.OpenGate();
    });
    EXPECT_TRUE(FinishInTime(closer));
    const std::map<int, int> closes = platform.Closes();
    opener.join();
    EXPECT_EQ(closes.size(), static_cast<size_t>(handed));
    for (const auto& [file, times] : closes) EXPECT_EQ(times, 1) << file;
    // Nothing left open: Finish says so at once.
    EXPECT_FALSE(FinishInTime(closer));
    EXPECT_FALSE(closer.Full());
  }
}

// Closers are woken a few files at a time; a file or two too few to wake
// one are closed all the same once Finish is called.
TEST(LateCloserTest, FinishClosesFilesTooFewToWakeACloser) {
  ClosingPlatform platform;
  platform.OpenGate();
  LateCloser closer(platform, 2, 16);
  // Enough files to wake a closer, all closed: the closers sleep again.
  for (int file = 10; file < 14; ++file) closer.Close(file);
  for (int tries = 0; platform.Closes().size() < 4 && tries < 1000; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  closer.Close(7);
  closer.Close(8);
  FinishInTime(closer);
  const std::map<int, int> closes = platform.Closes();
  EXPECT_EQ(closes.size(), 6u);
  EXPECT_EQ(closes.count(7), 1u);
  EXPECT_EQ(closes.count(8), 1u);
  EXPECT_EQ(platform.ClosedByCaller(), 0);
}

TEST(LateCloserTest, WithoutThreadsOrRoomEveryFileClosesAtOnce) {
  struct Case {
    int threads;
    size_t mostWaiting;
  };
  for (const Case& c : {Case{0, 4}, Case{2, 0}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " +
                 std::to_string(c.mostWaiting) + " waiting at most");
    ClosingPlatform platform;
    LateCloser closer(platform, c.threads, c.mostWaiting);
    EXPECT_FALSE(FinishInTime(closer));
    for (int file = 10; file < 15; ++file) closer.Close(file);
    EXPECT_EQ(platform.ClosedByCaller(), 5);
    EXPECT_EQ(platform.Closes().size(), 5u);
    EXPECT_FALSE(FinishInTime(closer));
  }
}

}  // namespace
}  // namespace gumbit::testing
