// Reading ahead of the walk changes nothing a run does: boards of thousands
// of messages per area, run with one processor (every message read by the
// walk itself) and with several (read ahead on worker threads), must give
// the same screen, log, state file, files left and exit code, also when the
// run stops halfway through the big area.
#include "scan/read_ahead.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run/run.h"
#include "scan/another_file.h"
#include "test_util.h"

namespace gumbit::testing {
namespace {

// Messages of area "b": past the window of results held ahead; under
// Windows, where each run takes far longer (under wine most of all), only
// enough for several workers to read (the window is not reached there).
#ifdef _WIN32
constexpr int kBigArea = 200;
#else
constexpr int kBigArea = 3000;
#endif
constexpr int kSmallArea = 40;  // messages of areas "a" and "c"

// A board: small area a, big area b, small area c; about one message in
// nine mentions a listed name, some only past the header, some in lower
// case.
void BuildBoard(const TempDir& dir) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 1000;
  };
  for (const char* area : {"a", "b", "c"}) {
    MakeDir(dir / area);
    int count = std::string(area) == "b" ? kBigArea : kSmallArea;
    for (int n = 1; n <= count; ++n) {
      std::string body = "hello " + std::string(next() % 400, 'x') + " end";
      uint32_t roll = next();
      if (roll < 60) body += " bob dunce";
      if (roll >= 60 && roll < 110) body += " Robert of the North";
      std::string from = roll % 7 == 0 ? "Bob Dunce" : "Joe Sysop";
      WriteFile(dir / (std::string(area) + "/" + std::to_string(n) + ".MSG"),
                MakeMessage(from, "All", "Re: things", body));
    }
  }
  WriteFile(dir / "Gumbit.Ctl",
            MakeControl({"Bob Dunce", "Robert"}, {"a", "b", "c"}));
  WriteFile(dir / "GumBit.Dat", MakeRecord("b\\", 100) + MakeRecord("a\\", 5));
}

// The message of area b the walk meets at about the middle (listing order)
// whose number is past the small areas' numbers and that holds a name.
std::string HitHalfway(const TempDir& dir) {
  std::vector<std::string> order;
  if (DIR* d = opendir((dir / "b").c_str())) {
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.') order.push_back(e->d_name);
    closedir(d);
  }
  for (size_t i = order.size() / 2; i < order.size(); ++i) {
    if (std::stoi(order[i]) <= kSmallArea + 100) continue;
    std::string text = ReadFile(dir / ("b/" + order[i]));
    for (char& c : text) c = static_cast<char>(toupper(c));
    if (text.find("BOB DUNCE") != std::string::npos) return order[i];
  }
  return "";
}

// The first message of `area` (by number) that names Bob Dunce.
std::string FirstHitIn(const std::string& area) {
  for (int n = 1; n <= kBigArea; ++n) {
    const std::string name = std::to_string(n) + ".MSG";
    if (!Exists(area + "/" + name)) continue;
    std::string text = ReadFile(area + "/" + name);
    for (char& c : text) c = static_cast<char>(toupper(c));
    if (text.find("BOB DUNCE") != std::string::npos) return name;
  }
  return "";
}

// Runs `action` once, as the walk writes area b's record (b is done).
void OnceBIsDone(TestPlatform& p, std::function<void()> action) {
  auto done = std::make_shared<bool>(false);
  p.beforeWrite = [action, done](std::string_view bytes) {
    if (bytes.size() == 62 && bytes.substr(0, 2) == "b\\" && !*done) {
      *done = true;
      action();
    }
    return 0;
  };
}

// The message's bytes with every listed name made unrecognisable; the
// same length.
std::string WithoutNames(std::string bytes) {
  for (char& c : bytes)
    if (c == 'b' || c == 'B' || c == 'r' || c == 'R') c = 'z';
  return bytes;
}

// Runs `action` once, on the walk's thread, at the walk's first call about
// `name` (opening it, or looking at its entry), whichever comes first: the
// moment the one-by-one walk would come to read it.
void WhenTheWalkComesTo(TestPlatform& p, const std::string& name,
                        std::function<void()> action) {
  const std::thread::id walk = std::this_thread::get_id();
  auto done = std::make_shared<bool>(false);
  auto meet = [=](const std::string& met) {
    if (met != name || *done || std::this_thread::get_id() != walk) return;
    *done = true;
    action();
  };
  p.beforeOpenMessage = [meet](const std::string& met) {
    meet(met);
    return 0;
  };
  p.beforeStatEntry = meet;
}

// As the walk comes to the message, it is deleted and another file of as
// many bytes (`rewrite` of its bytes) takes its name. Where no thread held
// the message open by then, the newer file is given its inode number and
// its times too, as file systems that keep whole seconds and give a freed
// inode number out again at once do: nothing of its status tells it apart.
std::function<void(const TempDir&, const std::string&, TestPlatform&)>
SameLookingReplacement(std::function<std::string(std::string)> rewrite) {
  return [rewrite](const TempDir& dir, const std::string& halfway,
                   TestPlatform& p) {
    struct Swap {
      FileStatus old;
      std::atomic<uint64_t> newInode{0};  // set once `old` is
    };
    auto swap = std::make_shared<Swap>();
    const std::string path = dir / ("b/" + halfway);
    WhenTheWalkComesTo(p, halfway, [=, &p] {
      FileStatus before, after;
      NativePlatform native;
      native.StatEntry(kCurrentDirectory, path, &before);
      const bool numberFree = p.OpenMessagesOf(before.inode) == 0;
      const std::string bytes = ReadFile(path);
      support::RemoveFile(path);
      WriteFile(path, rewrite(bytes));
      native.StatEntry(kCurrentDirectory, path, &after);
      if (!numberFree) return;
      swap->old = before;
      swap->newInode.store(after.inode);
    });
    p.adjustStatus = [swap](FileStatus* status) {
      const uint64_t newInode = swap->newInode.load();
      if (newInode == 0 || status->inode != newInode) return;
      status->inode = swap->old.inode;
      status->modified = swap->old.modified;
      status->modifiedNs = swap->old.modifiedNs;
      status->changedNs = swap->old.changedNs;
    };
  };
}

struct Outcome {
  int exitCode = -1;
  int workerOpens = 0;  // messages opened by threads other than the walk
  std::string console, log, state;
  std::set<std::string> left[3];
};

struct Case {
  const char* label;
  const char* tail;
  const char* stop;  // the stop line's message, nullptr for a full run
  // Disturbs the board and the platform before the run; given the board
  // and the message met halfway.
  std::function<void(const TempDir&, const std::string&, TestPlatform&)> setUp;
  // Takes the message away while the run holds it open, which only
  // systems that let a name go while its file is open allow.
  bool whileHeldOpen = false;
  // The message halfway goes as the walk comes to it. With a listing made
  // ahead (of area b, as there always is with workers) the walk cannot
  // tell it went after the walk came to the area, not before: it lists the
  // area again and goes on, as one processor does where the message went
  // before the run.
  bool goneAsTheWalkComes = false;
};

// How a run with workers keeps what they read for the walk.
struct Workers {
  int processors;
  bool ownTables;  // each worker a table of open files of its own
  bool readsWait = false;  // every read waits for the disk: more workers
};

Outcome RunCase(const Case& row, Workers workers) {
  TempDir dir;
  BuildBoard(dir);
  const std::string halfway = HitHalfway(dir);
  EXPECT_FALSE(halfway.empty());
  TestPlatform platform;
  platform.processors = workers.processors;
  platform.ownFileTables = workers.ownTables;
  platform.readsWaitForDisk = workers.readsWait;
  if (row.setUp) row.setUp(dir, halfway, platform);
  Outcome out;
  out.exitCode = RunIn(dir.path(), row.tail, platform);
  out.console = platform.console;
  out.log = ReadFile(dir / "GumBit.Log");
  out.state = ReadFile(dir / "GumBit.Dat");
  int i = 0;
  for (const char* area : {"a", "b", "c"}) out.left[i++] = ListNames(dir / area);
  return out;
}

TEST(ReadAheadTest, SameRunWithOneProcessorAndWithMany) {
  const Case rows[] = {
      {"full run", "CLEAR LOG", nullptr, nullptr},
      {"full run, stored numbers, NOKILL", "NOKILL LOG", nullptr, nullptr},
      {"full run, HEADER", "CLEAR HEADER", nullptr, nullptr},
      {"read-only message halfway", "CLEAR LOG", "Path/File access error",
       [](const TempDir& dir, const std::string& halfway, TestPlatform&) {
         MakeReadOnly(dir / ("b/" + halfway));
       }},
      {"message vanishes before it is opened", "CLEAR LOG", "File not found",
       [](const TempDir& dir, const std::string& halfway, TestPlatform& p) {
         std::string path = dir / ("b/" + halfway);
         p.beforeOpenMessage = [path, halfway](const std::string& name) {
           if (name == halfway) support::RemoveFile(path);
           return 0;
         };
       },
       false, true},
      {"message vanishes before it is deleted", "CLEAR LOG", "File not found",
       [](const TempDir& dir, const std::string& halfway, TestPlatform& p) {
         std::string path = dir / ("b/" + halfway);
         p.beforeRemove = [path, halfway](const std::string& name) {
           if (name == halfway) support::RemoveFile(path);
           return 0;
         };
       },
       true},
      {"another file in the message's place", "CLEAR LOG", "File not found",
       [](const TempDir& dir, const std::string& halfway, TestPlatform& p) {
         std::string path = dir / ("b/" + halfway);
         p.beforeRemove = [path, halfway](const std::string& name) {
           if (name == halfway) {
             PutAnotherFileInPlace(path);
           }
           return 0;
         };
       },
       true},
      // The same, earlier: another file takes the name as the report goes
      // to the log, before the deletion's checks begin, and once the report
      // is out; a message read ahead was closed by its worker, so the walk
      // must make sure that what it opens again is the file that was read.
      {"another file in the place as the report is logged", "CLEAR LOG",
       "File not found",
       [](const TempDir& dir, const std::string& halfway, TestPlatform& p) {
         std::string path = dir / ("b/" + halfway);
         OnceBeforeWriting(p, "Deleted b\\" + halfway,
                           [path] { PutAnotherFileInPlace(path); });
       },
       true},
      {"another file in the place once the report is out", "CLEAR LOG",
       "File not found",
       [](const TempDir& dir, const std::string& halfway, TestPlatform& p) {
         std::string path = dir / ("b/" + halfway);
         OnceAfterShowing(p, "Deleted b\\" + halfway,
                          [path] { PutAnotherFileInPlace(path); });
       },
       true},
#ifndef _WIN32
      // The deletion moves the message aside before it looks at it: a file
      // that takes the name then stays, and the message goes.
      {"another file in the place once the message is aside", "CLEAR LOG",
       nullptr,
       [](const TempDir& dir, const std::string& halfway, TestPlatform& p) {
         std::string path = dir / ("b/" + halfway);
         p.afterRemovalStep = [path, halfway](
                                  const TestPlatform::RemovalStep& step,
                                  int result) {
           if (step.from == halfway && result == 0) PutAnotherFileInPlace(path);
         };
       }},
      // Where the file system renames only by replacing, the file found in
      // the message's place gets its name back by a link.
      {"another file in the message's place, no rename without replacing",
       "CLEAR LOG", "File not found",
       [](const TempDir& dir, const std::string& halfway, TestPlatform& p) {
         std::string path = dir / ("b/" + halfway);
         p.beforeRemove = [path, halfway](const std::string& name) {
           if (name == halfway) PutAnotherFileInPlace(path);
           return 0;
         };
         p.beforeRemovalStep = [](const TestPlatform::RemovalStep& step) {
           return step.step == "rename-noreplace" ? EINVAL : 0;
         };
       },
       true},
#endif
      // Every message holds a name: more than a worker may keep open for
      // the walk, so the walk opens some again to delete them.
      {"every message holds a name", "CLEAR LOG", nullptr,
       [](const TempDir& dir, const std::string&, TestPlatform&) {
         WriteFile(dir / "Gumbit.Ctl",
                   MakeControl({"Bob Dunce", "Hello"}, {"a", "b", "c"}));
       }},
      // A worker out of open files (it holds messages for the walk) leaves
      // those messages to the walk, which has files to spare.
      {"workers out of open files", "CLEAR LOG", nullptr,
       [](const TempDir&, const std::string&, TestPlatform& p) {
         const std::thread::id walk = std::this_thread::get_id();
         p.beforeOpenMessage = [walk](const std::string& name) {
           bool worker = std::this_thread::get_id() != walk;
           return worker && std::stoi(name) % 3 == 0 ? EMFILE : 0;
         };
       }},
      // What a worker met is not the walk's: the message briefly missing as
      // a worker opened it (a program rewriting it by deleting and
      // creating), or a read that failed there, and fine again by the time
      // the walk comes to it.
      {"failures met by workers only", "CLEAR LOG", nullptr,
       [](const TempDir&, const std::string& halfway, TestPlatform& p) {
         const std::thread::id walk = std::this_thread::get_id();
         p.beforeOpenMessage = [walk, halfway](const std::string& name) {
           if (std::this_thread::get_id() == walk) return 0;
           if (name == halfway) return ENOENT;
           return std::stoi(name) % 5 == 0 ? EIO : 0;
         };
       }},
      // As the walk comes to the message, another file, not naming anybody,
      // has taken its name and its inode number (as file systems that
      // give a freed number out again at once do); the bytes are as many.
      {"another file with the message's inode number", "CLEAR LOG", nullptr,
       [](const TempDir& dir, const std::string& halfway, TestPlatform& p) {
         const std::string path = dir / ("b/" + halfway);
         auto oldInode = std::make_shared<std::atomic<uint64_t>>(0);
         auto newInode = std::make_shared<std::atomic<uint64_t>>(0);
         WhenTheWalkComesTo(p, halfway, [=] {
           FileStatus before, after;
           NativePlatform native;
           native.StatEntry(kCurrentDirectory, path, &before);
           const std::string bytes = ReadFile(path);
           support::RemoveFile(path);
           WriteFile(path, WithoutNames(bytes));
           native.StatEntry(kCurrentDirectory, path, &after);
           oldInode->store(before.inode);
           newInode->store(after.inode);
         });
         p.adjustStatus = [=](FileStatus* status) {
           if (newInode->load() != 0 && status->inode == newInode->load())
             status->inode = oldInode->load();
         };
       }},
      // As the walk comes to it, the message is rewritten in place, to as
      // many bytes that name nobody.
      {"the message changed in place", "CLEAR LOG", nullptr,
       [](const TempDir& dir, const std::string& halfway, TestPlatform& p) {
         const std::string path = dir / ("b/" + halfway);
         WhenTheWalkComesTo(p, halfway, [=] {
           WriteFile(path, WithoutNames(ReadFile(path)));
         });
       }},
      // ... or to bytes that name somebody else, who is reported instead.
      {"the message changed in place to name another", "CLEAR LOG", nullptr,
       [](const TempDir& dir, const std::string& halfway, TestPlatform& p) {
         const std::string path = dir / ("b/" + halfway);
         WhenTheWalkComesTo(p, halfway, [=] {
           std::string bytes = WithoutNames(ReadFile(path));
           bytes.replace(0, 6, "Robert");
           WriteFile(path, bytes);
         });
       }},
      // A newer file in the message's place that nothing of its status
      // tells apart: only its bytes, read again, decide.
      {"a same-looking file in the place, naming nobody", "CLEAR LOG",
       nullptr, SameLookingReplacement(WithoutNames)},
      {"a same-looking file in the place, naming another", "CLEAR LOG",
       nullptr, SameLookingReplacement([](std::string bytes) {
         bytes = WithoutNames(bytes);
         bytes.replace(0, 6, "Robert");
         return bytes;
       })},
      {"the message gone as the walk comes to it", "CLEAR LOG",
       "File not found",
       [](const TempDir& dir, const std::string& halfway, TestPlatform& p) {
         const std::string path = dir / ("b/" + halfway);
         WhenTheWalkComesTo(p, halfway, [=] { support::RemoveFile(path); });
       },
       false, true},
      // One directory walked twice in a run, on a system that takes a
      // deleted file's name away only at its last close: what the first
      // pass deleted is gone for the second. Where such a close is left
      // to another thread, it is held up until the walk lists again.
      {"one directory listed twice, names going at the last close",
       "CLEAR LOG", nullptr,
       [](const TempDir& dir, const std::string&, TestPlatform& p) {
         WriteFile(dir / "Gumbit.Ctl",
                   MakeControl({"Bob Dunce", "Robert"}, {"a", "b", "./b", "c"}));
         p.namesGoAtLastClose = true;
         struct Gate {
           std::mutex mutex;
           std::condition_variable listed;
           int listings = 0;
           bool open = false;
         };
         auto gate = std::make_shared<Gate>();
         const std::thread::id walk = std::this_thread::get_id();
         p.afterListDirectory = [gate] {
           std::lock_guard<std::mutex> lock(gate->mutex);
           ++gate->listings;
           gate->listed.notify_all();
         };
         // (After the last area nothing is listed again: the first close
         // that waits in vain opens the gate for good.)
         p.beforeNameGoes = [gate, walk] {
           if (std::this_thread::get_id() == walk) return;
           std::unique_lock<std::mutex> lock(gate->mutex);
           const int seen = gate->listings;
           if (!gate->listed.wait_for(lock, std::chrono::seconds(2), [&] {
                 return gate->open || gate->listings > seen;
               }))
             gate->open = true;
         };
       }},
      // Areas listed ahead: what the walk finds when it comes to area c is
      // what is there once b is done (its record is being written), not
      // what was there when c was listed.
      {"area c gone once b is done", "CLEAR LOG", nullptr,
       [](const TempDir& dir, const std::string&, TestPlatform& p) {
         auto done = std::make_shared<bool>(false);
         p.beforeWrite = [&dir, done](std::string_view bytes) {
           if (bytes.size() == 62 && bytes.substr(0, 2) == "b\\" && !*done) {
             *done = true;
             support::MoveOver(dir / "c", dir / "c-gone");
           }
           return 0;
         };
       }},
      {"new mail in area c once b is done", "CLEAR LOG", nullptr,
       [](const TempDir& dir, const std::string&, TestPlatform& p) {
         auto done = std::make_shared<bool>(false);
         p.beforeWrite = [&dir, done](std::string_view bytes) {
           if (bytes.size() == 62 && bytes.substr(0, 2) == "b\\" && !*done) {
             *done = true;
             WriteFile(dir / "c/900.MSG", MakeMessage("Bob Dunce", "", "", ""));
             support::RemoveFile(dir / "c/3.MSG");
           }
           return 0;
         };
       }},
      // A message of area c goes once b is done, and c's times do not
      // move (a file system that keeps whole seconds, the message gone in
      // the second of the directory's last change): the listing made ahead
      // cannot tell, the walk meets the message missing.
      {"a message of c goes once b is done, c's times standing", "CLEAR LOG",
       nullptr,
       [](const TempDir& dir, const std::string&, TestPlatform& p) {
         const std::string gone = dir / ("c/" + FirstHitIn(dir / "c"));
         FileStatus c;
         NativePlatform().StatEntry(kCurrentDirectory, dir / "c", &c);
         OnceBIsDone(p, [gone] { support::RemoveFile(gone); });
         p.adjustStatus = [c](FileStatus* status) {
           if (!status->directory || status->inode != c.inode) return;
           status->modified = c.modified;
           status->modifiedNs = c.modifiedNs;
           status->changedNs = c.changedNs;
         };
       }},
#ifndef _WIN32
      // Area c is a link, re-pointed from c1 to c2 once b is done: the walk
      // searches c2, and leaves c1 as it was.
      {"area c a link re-pointed once b is done", "CLEAR LOG", nullptr,
       [](const TempDir& dir, const std::string&, TestPlatform& p) {
         support::MoveOver(dir / "c", dir / "c1");
         MakeDir(dir / "c2");
         for (int n = 1; n <= kSmallArea; n += 2)
           WriteFile(dir / ("c2/" + std::to_string(n) + ".MSG"),
                     MakeMessage(n % 3 ? "Joe Sysop" : "Bob Dunce", "", "", ""));
         support::MakeSymbolicLink("c1", dir / "c");
         const std::string c = dir / "c", next = dir / "c.next";
         OnceBIsDone(p, [c, next] {
           support::MakeSymbolicLink("c2", next);
           support::MoveOver(next, c);
         });
       }},
#endif
      {"area c cannot be opened", "CLEAR LOG", "Path/File access error",
       [](const TempDir&, const std::string&, TestPlatform& p) {
         p.beforeOpenDirectory = [](const std::string& path) {
           const bool c = path == "c/" || path == "c\\";  // as the system gets it
           return c ? EACCES : 0;
         };
       }},
      // Helpers that run out of memory stop helping and hand their work
      // back: the walk does it as one processor does. (The walk is the
      // thread that sets the board up.)
      {"helpers out of memory as they open messages", "CLEAR LOG", nullptr,
       [](const TempDir&, const std::string&, TestPlatform& p) {
         const std::thread::id walk = std::this_thread::get_id();
         p.beforeOpenMessage = [walk](const std::string&) -> int {
           if (std::this_thread::get_id() != walk) throw std::bad_alloc();
           return 0;
         };
       }},
      {"helpers out of memory now and then as they read", "CLEAR NOKILL LOG",
       nullptr,
       [](const TempDir&, const std::string&, TestPlatform& p) {
         const std::thread::id walk = std::this_thread::get_id();
         auto reads = std::make_shared<std::atomic<int>>(0);
         p.beforeRead = [walk, reads](int) -> int {
           if (std::this_thread::get_id() != walk && ++*reads % 97 == 0)
             throw std::bad_alloc();
           return 0;
         };
       }},
      {"listers out of memory as they list", "CLEAR LOG", nullptr,
       [](const TempDir&, const std::string&, TestPlatform& p) {
         const std::thread::id walk = std::this_thread::get_id();
         p.beforeListDirectory = [walk](int) -> int {
           if (std::this_thread::get_id() != walk) throw std::bad_alloc();
           return 0;
         };
       }},
      // The walk itself out of memory: the run stops, as every stop does.
      {"the walk out of memory at the 40th log entry", "CLEAR LOG",
       "Out of string space",
       [](const TempDir&, const std::string&, TestPlatform& p) {
         auto entries = std::make_shared<int>(0);
         p.beforeWrite = [entries](std::string_view bytes) -> int {
           bool logEntry = bytes.size() != 62;
           if (logEntry && ++*entries == 40) throw std::bad_alloc();
           return 0;
         };
       }},
      {"a name out of range halfway", "CLEAR", "Overflow",
       [](const TempDir& dir, const std::string&, TestPlatform&) {
         WriteFile(dir / "b/40000.MSG", MakeMessage("Bob Dunce", "", "", ""));
       }},
      {"disk full at the 40th log entry", "CLEAR LOG", "Disk full",
       [](const TempDir&, const std::string&, TestPlatform& p) {
         auto entries = std::make_shared<int>(0);
         p.beforeWrite = [entries](std::string_view bytes) {
           bool logEntry = bytes.size() != 62;
           return logEntry && ++*entries == 40 ? ENOSPC : 0;
         };
       }},
  };
  // Workers that keep what they read open for the walk, and workers that
  // cannot (the walk then opens each message that holds a name again);
  // Windows has no tables of open files of a thread's own.
  const Workers withWorkers[] = {
      {2, true},
      {8, true},
#ifndef _WIN32
      {8, false},
      {2, true, true},
#endif
  };
  for (const Case& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.whileHeldOpen && !support::NamesGoWhileOpen()) continue;
    Outcome one = RunCase(row, Workers{1, true});
    if (row.stop) {
      EXPECT_EQ(one.exitCode, kExitStopped);
      EXPECT_NE(one.console.find(std::string("\r\n") + row.stop + " in module"),
                std::string::npos)
          << Readable(one.console);
      // Halfway: the big area was partly done, the last one not begun.
      EXPECT_LT(one.left[1].size(), static_cast<size_t>(kBigArea));
      EXPECT_GT(one.left[1].size(), static_cast<size_t>(kBigArea) / 3);
      EXPECT_EQ(one.left[2].size(), static_cast<size_t>(kSmallArea));
    } else {
      EXPECT_EQ(one.exitCode, kExitDone);
    }
    if (row.goneAsTheWalkComes) {
      Case goneBefore = row;
      goneBefore.setUp = [](const TempDir& dir, const std::string& halfway,
                            TestPlatform&) {
        support::RemoveFile(dir / ("b/" + halfway));
      };
      one = RunCase(goneBefore, Workers{1, true});
      EXPECT_EQ(one.exitCode, kExitDone);
    }
    for (const Workers& workers : withWorkers) {
      SCOPED_TRACE(std::to_string(workers.processors) + " processors" +
                   (workers.ownTables ? "" : ", one table of open files") +
                   (workers.readsWait ? ", reads wait for the disk" : ""));
      Outcome many = RunCase(row, workers);
      EXPECT_EQ(many.exitCode, one.exitCode);
      EXPECT_EQ(many.console, one.console);
      EXPECT_EQ(many.log, one.log);
      EXPECT_EQ(many.state, one.state);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(many.left[i], one.left[i]);
    }
  }
}

#ifdef __linux__
// True when some thread of this process has a file open whose path (as
// the system names it: a deleted file's with " (deleted)" after it) `is`,
// in whichever table of open files (Linux lists them per thread).
bool OpenInThisProcess(const std::function<bool(const std::string&)>& is) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  bool found = false;
  while (struct dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.' || found) continue;
    std::string fds = std::string("/proc/self/task/") + task->d_name + "/fd";
    DIR* d = opendir(fds.c_str());
    if (d == nullptr) continue;  // the thread has ended
    while (struct dirent* fd = readdir(d)) {
      if (fd->d_name[0] == '.') continue;
      char target[4096];
      ssize_t n = readlink((fds + "/" + fd->d_name).c_str(), target,
                           sizeof target);
      if (n > 0 && is(std::string(target, static_cast<size_t>(n))))
        found = true;
    }
    closedir(d);
  }
  closedir(tasks);
  return found;
}

// A message read ahead is deleted by name once the entry is checked to be
// the file that was read; that check means something only while the file
// is still open (its inode cannot go to a newer file), so every message
// must be open somewhere in the process as it is deleted: also with LOG,
// where a batch of deletions waits past the end of its area (and the
// worker that read a message holds it until then).
TEST(ReadAheadTest, EveryMessageIsOpenAsItIsDeleted) {
  if (!support::EntryExists("/proc/self/task")) GTEST_SKIP();
  for (const char* tail : {"CLEAR", "CLEAR LOG"})
  for (int processors : {1, 2, 8}) {
    SCOPED_TRACE(std::string(tail) + ", " + std::to_string(processors));
    TempDir dir;
    BuildBoard(dir);
    const std::string board = support::RealPath(dir.path());
    TestPlatform platform;
    platform.processors = processors;
    int deleted = 0;
    int closed = 0;
    // Areas are walked one at a time, so the name in one of them is the
    // message being deleted.
    platform.beforeRemove = [&](const std::string& name) {
      ++deleted;
      bool open = false;
      for (const char* area : {"/a/", "/b/", "/c/"}) {
        const std::string path = board + area + name;
        open = open || OpenInThisProcess([&](const std::string& file) {
                 return file == path;
               });
      }
      if (!open) ++closed;
      return 0;
    };
    EXPECT_EQ(RunIn(dir.path(), tail, platform), kExitDone);
    EXPECT_GT(deleted, 300);
    EXPECT_EQ(closed, 0);
  }
}

// Nothing of an area stays open once the walk has gone on to the next:
// the messages workers kept for the walk and those waiting for their late
// close are closed at once, off the walk's way, and no thread's table
// keeps a copy of them (also not those of workers started halfway, while
// reads wait for the disk). Left open, they would stay so until the run
// ends; with NOKILL, where every message found stays, a dry run over many
// areas would run out of open files.
TEST(ReadAheadTest, NothingOfAnAreaStaysOpenOnceTheWalkGoesOn) {
  if (!support::EntryExists("/proc/self/task")) GTEST_SKIP();
  const Workers setups[] = {{8, true}, {8, false}, {2, true, true}};
  for (const char* tail : {"CLEAR", "CLEAR NOKILL"})
  for (const Workers& workers : setups) {
    SCOPED_TRACE(std::string(tail) + ", " +
                 std::to_string(workers.processors) + " processors" +
                 (workers.ownTables ? "" : ", one table of open files") +
                 (workers.readsWait ? ", reads wait for the disk" : ""));
    TempDir dir;
    BuildBoard(dir);
    // 1.MSG only in c, where it is the walk's first message and names
    // somebody, so that the walk itself looks at it.
    support::RemoveFile(dir / "a/1.MSG");
    support::RemoveFile(dir / "b/1.MSG");
    WriteFile(dir / "c/1.MSG",
              MakeMessage("Joe Sysop", "All", "Re: things", "bob dunce"));
    const std::string areaB = support::RealPath(dir.path()) + "/b/";
    auto inB = [&](const std::string& file) {
      return file.compare(0, areaB.size(), areaB) == 0;
    };
    TestPlatform platform;
    platform.processors = workers.processors;
    platform.ownFileTables = workers.ownTables;
    platform.readsWaitForDisk = workers.readsWait;
    const std::thread::id walk = std::this_thread::get_id();
    bool looked = false, open = true;
    // There the walk waits (a few seconds at most) for the last of b's
    // files to close: the closes run on without it.
    auto atC = [&](const std::string& name) {
      if (name != "1.MSG" || std::this_thread::get_id() != walk || looked)
        return;
      looked = true;
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while ((open = OpenInThisProcess(inB)) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    platform.beforeOpenMessage = [&](const std::string& name) {
      atC(name);
      return 0;
    };
    platform.beforeStatEntry = atC;
    EXPECT_EQ(RunIn(dir.path(), tail, platform), kExitDone);
    EXPECT_TRUE(looked);
    EXPECT_FALSE(open);
  }
}
#endif

#ifndef _WIN32
// A worker reads only the very directory the walk lists: when another
// directory has taken the area's path by the time a worker opens it, the
// worker reads nothing there and the walk reads its own directory's
// messages, as with one processor. (Windows keeps an open directory from
// being renamed.)
TEST(ReadAheadTest, WorkersReadOnlyTheDirectoryTheWalkLists) {
  Outcome one, many;
  for (int processors : {1, 8}) {
    SCOPED_TRACE(processors);
    TempDir dir;
    BuildBoard(dir);
    // The decoy holds b's names, none of them naming anybody.
    MakeDir(dir / "decoy");
    for (int n = 1; n <= kBigArea; ++n)
      WriteFile(dir / ("decoy/" + std::to_string(n) + ".MSG"),
                MakeMessage("Joe Sysop", "All", "Re: things", "nobody here"));
    TestPlatform platform;
    platform.processors = processors;
    // b's first opening lists it; at its second (a worker's) the decoy
    // takes its path.
    // Workers open it at once on several threads: one of them swaps.
    auto openings = std::make_shared<std::atomic<int>>(0);
    const std::string b = dir / "b", real = dir / "b.real",
                      decoy = dir / "decoy";
    platform.beforeOpenDirectory = [=](const std::string& path) {
      std::string area = path;
      while (!area.empty() && (area.back() == '/' || area.back() == '\\'))
        area.pop_back();
      const bool isB = area == "b" || (area.size() >= 2 &&
                                       area.compare(area.size() - 2, 2, "/b") == 0);
      if (isB && ++*openings == 2) {
        support::MoveOver(b, real);
        support::MoveOver(decoy, b);
      }
      return 0;
    };
    Outcome& out = processors == 1 ? one : many;
    out.exitCode = RunIn(dir.path(), "CLEAR LOG", platform);
    out.console = platform.console;
    out.log = ReadFile(dir / "GumBit.Log");
    out.state = ReadFile(dir / "GumBit.Dat");
    out.left[1] = ListNames(*openings >= 2 ? real : b);
    if (processors > 1) {
      EXPECT_GE(*openings, 2);
    }
  }
  EXPECT_EQ(many.exitCode, one.exitCode);
  EXPECT_EQ(many.console, one.console);
  EXPECT_EQ(many.log, one.log);
  EXPECT_EQ(many.state, one.state);
  EXPECT_EQ(many.left[1], one.left[1]);
}
#endif

// With several processors the workers do read: each opens the very
// directory the walk lists and reads messages of it, on every platform;
// with one, the walk reads every message itself and no thread is started.
TEST(ReadAheadTest, WorkersReadWithSeveralProcessorsOnly) {
  for (int processors : {1, 4}) {
    SCOPED_TRACE(processors);
    TempDir dir;
    BuildBoard(dir);
    TestPlatform platform;
    platform.processors = processors;
    const std::thread::id walk = std::this_thread::get_id();
    std::atomic<int> byWorkers{0}, byWalk{0};
    platform.beforeOpenMessage = [&](const std::string&) {
      ++(std::this_thread::get_id() == walk ? byWalk : byWorkers);
      return 0;
    };
    EXPECT_EQ(RunIn(dir.path(), "CLEAR NOKILL", platform), kExitDone);
    if (processors == 1) {
      EXPECT_EQ(byWorkers.load(), 0);
      EXPECT_GE(byWalk.load(), kBigArea);
    } else {
      EXPECT_GT(byWorkers.load(), kBigArea / 2);
      EXPECT_LT(byWalk.load(), kBigArea / 2);
    }
  }
}

// An area of a nightly run: messages `first` to `last`, GumBit.Dat
// remembering `lastSeen`, so that only those above it are checked. Areas
// are numbered apart, so that a message's name tells its area.
struct NightlyArea {
  const char* name;
  int first, last;
  int16_t lastSeen;
  int NewMessages() const { return last - lastSeen; }
};

// The messages of a nightly board that name Bob Dunce.
bool NamesBob(int number) { return number % 9 == 0; }

// A board of `areas` as a nightly run finds it (no CLEAR): every area
// remembered in GumBit.Dat, one message in nine naming Bob Dunce.
void BuildNightlyBoard(const TempDir& dir,
                       const std::vector<NightlyArea>& areas) {
  std::string state;
  std::vector<std::string> names;
  for (const NightlyArea& area : areas) {
    MakeDir(dir / area.name);
    for (int n = area.first; n <= area.last; ++n)
      WriteFile(dir / (std::string(area.name) + "/" + std::to_string(n) + ".MSG"),
                MakeMessage(NamesBob(n) ? "Bob Dunce" : "Joe Sysop", "All",
                            "Re: things", "hello " + std::string(n % 50, 'x')));
    state += MakeRecord(std::string(area.name) + "\\", area.lastSeen);
    names.push_back(area.name);
  }
  WriteFile(dir / "Gumbit.Ctl", MakeControl({"Bob Dunce"}, names));
  WriteFile(dir / "GumBit.Dat", state);
}

// The area of `areas` that message `number` is in, if it is one of the
// area's new messages (numbered above the number remembered).
const NightlyArea* NewIn(const std::vector<NightlyArea>& areas, int number) {
  for (const NightlyArea& area : areas)
    if (number > area.lastSeen && number <= area.last) return &area;
  return nullptr;
}

// How long a test waits for a thread to do what it is to do: far longer
// than it ever takes, so that only a thread that never does it (the fault)
// makes the wait run out.
constexpr auto kLongWait = std::chrono::seconds(20);

// Waits under `lock` until `done`, at most kLongWait; once a wait has run
// out (*timedOut), no wait waits any more, so that the run ends soon.
template <typename Done>
void WaitUntil(std::unique_lock<std::mutex>& lock,
               std::condition_variable& changed, bool* timedOut, Done done) {
  if (!*timedOut && !changed.wait_for(lock, kLongWait, done)) *timedOut = true;
}

// True where a thread can have a table of open files of its own (asked on
// a thread of its own, which ends with it).
bool WorkersHaveTablesOfTheirOwn() {
  bool own = false;
  std::thread([&own] { own = NativePlatform().UseOwnFileTable() == 0; }).join();
  return own;
}

// A nightly run (no CLEAR, GumBit.Dat remembering a number in every area)
// over areas of ordinary size: the workers read the new messages ahead of
// the walk, and the walk takes what they read (and deletes the hits they
// hold for it without opening them again). A plan that took in the
// message remembered would match none of the walk's messages, and the walk
// would read every one itself.
//
// Whether a worker or the walk comes first to a message is the
// scheduler's matter; so that it is not the test's, the walk, opening one
// of an area's new messages itself (it came to it before any worker
// started on it), waits there until every other new message of the area
// is open: from then on every message of the area is a worker's, and the
// walk has read at most one of each area. Where nothing is read ahead,
// that wait runs out.
TEST(ReadAheadTest, WorkersReadAheadOnANightlyRun) {
  // More new messages in each area than a lister reads with its listing.
  const std::vector<NightlyArea> areas = {
      {"a", 1, 150, 40}, {"b", 1001, 1300, 1080}, {"c", 2001, 2120, 2030}};
  int newMessages = 0;
  for (const NightlyArea& area : areas) newMessages += area.NewMessages();
  TempDir dir;
  BuildNightlyBoard(dir, areas);
  TestPlatform platform;
  platform.processors = 4;
  const std::thread::id walk = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  std::map<const NightlyArea*, std::set<int>> opened;  // new messages
  int byWalk = 0, byWorkers = 0, reopenedByWalk = 0;
  bool timedOut = false;
  platform.beforeOpenMessage = [&](const std::string& name) {
    const int number = std::stoi(name);
    const NightlyArea* area = NewIn(areas, number);
    if (area == nullptr) return 0;
    std::unique_lock<std::mutex> lock(mutex);
    const bool first = opened[area].insert(number).second;
    changed.notify_all();
    if (std::this_thread::get_id() != walk) {
      ++byWorkers;
      return 0;
    }
    // A message a worker read: the walk deletes the hits the worker holds
    // for it without opening them again.
    if (!first) {
      ++reopenedByWalk;
      return 0;
    }
    ++byWalk;
    WaitUntil(lock, changed, &timedOut, [&] {
      return opened[area].size() == static_cast<size_t>(area->NewMessages());
    });
    return 0;
  };
  EXPECT_EQ(RunIn(dir.path(), "LOG", platform), kExitDone);
  EXPECT_FALSE(timedOut);
  EXPECT_LE(byWalk, static_cast<int>(areas.size()));
  // Without tables of their own (Windows) the workers hold nothing for the
  // walk, which reads each hit again itself.
  if (WorkersHaveTablesOfTheirOwn()) {
    EXPECT_EQ(reopenedByWalk, 0);
  }
  EXPECT_GE(byWorkers, newMessages - static_cast<int>(areas.size()));
  // The run did what a nightly run does: new messages naming Bob Dunce
  // went, older ones stayed.
  for (const NightlyArea& area : areas) {
    std::set<std::string> left;
    for (int n = area.first; n <= area.last; ++n)
      if (n <= area.lastSeen || !NamesBob(n))
        left.insert(std::to_string(n) + ".MSG");
    EXPECT_EQ(ListNames(dir / area.name), left) << area.name;
  }
}

// Two workers reading an area while reads wait for the disk, made to start
// the extra workers whatever the scheduler does. A worker judges whether
// reads wait after every 64 of its reads, so once the two have read the
// area's first kJudged new messages (past 2 x 64) one of them has judged,
// and the walk, going on past those, starts the extra ones. The gate sees
// to the rest: the two wait before any later message until an extra
// worker has opened one (there are messages left for it), and the walk,
// should it read one of the first kJudged itself (it came to it before
// any worker started on it), waits there until the others are open: so
// the workers read all of them but one. Where no extra worker starts, the
// two workers' wait runs out.
class ExtraWorkersGate {
 public:
  static constexpr int kJudged = 150;

  /// The area's new messages are numbered from `firstNew` to `lastNew`
  /// (no other area has those numbers); `walk` is the walk's thread, and
  /// `workers` the workers there are before any extra one.
  ExtraWorkersGate(int firstNew, int lastNew, std::thread::id walk,
                   size_t workers = 2)
      : firstNew_(firstNew), lastNew_(lastNew), walk_(walk),
        workers_(workers) {}

  /// Before the open of message `number` on the calling thread.
  void BeforeOpen(int number) {
    if (number < firstNew_ || number > lastNew_) return;
    const bool first = number < firstNew_ + kJudged;
    std::unique_lock<std::mutex> lock(mutex_);
    if (first) firstOpened_.insert(number);
    if (std::this_thread::get_id() == walk_) {
      changed_.notify_all();
      if (first)
        WaitUntil(lock, changed_, &timedOut_, [&] {
          return firstOpened_.size() == static_cast<size_t>(kJudged);
        });
      return;
    }
    readers_.insert(std::this_thread::get_id());
    changed_.notify_all();
    if (!first)
      WaitUntil(lock, changed_, &timedOut_,
                [&] { return readers_.size() > workers_; });
  }
  /// The workers that opened a new message of the area.
  size_t Readers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return readers_.size();
  }
  bool TimedOut() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timedOut_;
  }

 private:
  const int firstNew_, lastNew_;
  const std::thread::id walk_;
  const size_t workers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int> firstOpened_;  // of the first kJudged, by any thread
  std::set<std::thread::id> readers_;
  bool timedOut_ = false;
};

// Where reads wait for the disk, more workers than processors read (so
// that more reads are in flight); where they are served from memory, one
// per processor. The same run either way (see the table above).
TEST(ReadAheadTest, MoreWorkersReadWhileReadsWaitForTheDisk) {
  for (bool readsWait : {false, true}) {
    SCOPED_TRACE(readsWait ? "reads wait" : "reads from memory");
    TempDir dir;
    BuildBoard(dir);
    TestPlatform platform;
    platform.processors = 2;
    platform.readsWaitForDisk = readsWait;
    platform.readsFromMemory = !readsWait;
    const std::thread::id walk = std::this_thread::get_id();
    std::mutex mutex;
    std::set<std::thread::id> readers;
    // Where reads wait, the extra workers start whatever the scheduler
    // does; b's messages past the small areas' numbers are b's alone.
    ExtraWorkersGate gate(kSmallArea + 1, kBigArea, walk);
    // Messages of the big area only (the small ones are read with their
    // listing, on the threads that list ahead).
    platform.beforeOpenMessage = [&](const std::string& name) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (std::this_thread::get_id() != walk && std::stoi(name) > kSmallArea)
          readers.insert(std::this_thread::get_id());
      }
      if (readsWait) gate.BeforeOpen(std::stoi(name));
      return 0;
    };
    EXPECT_EQ(RunIn(dir.path(), "CLEAR NOKILL", platform), kExitDone);
    if (readsWait) {
      EXPECT_GT(readers.size(), 2u);
      EXPECT_LE(readers.size(), static_cast<size_t>(2 * ReadAhead::kWaitingFactor));
    } else {
      EXPECT_LE(readers.size(), 2u);
    }
  }
}

// Where reads wait for the disk, the extra workers start within an area of
// ordinary size (250 new messages on a nightly run), not only in areas of
// thousands, however many workers share the area's reads.
TEST(ReadAheadTest, MoreWorkersStartWithinAnAreaOfOrdinarySize) {
  for (int processors : {2, 8, 16}) {
    SCOPED_TRACE(std::to_string(processors) + " processors");
    const std::vector<NightlyArea> areas = {{"b", 1, 300, 50}};
    TempDir dir;
    BuildNightlyBoard(dir, areas);
    TestPlatform platform;
    platform.processors = processors;
    platform.readsWaitForDisk = true;
    const size_t workers = static_cast<size_t>(ReadAheadWorkers(processors));
    ExtraWorkersGate gate(51, 300, std::this_thread::get_id(), workers);
    platform.beforeOpenMessage = [&](const std::string& name) {
      gate.BeforeOpen(std::stoi(name));
      return 0;
    };
    EXPECT_EQ(RunIn(dir.path(), "LOG", platform), kExitDone);
    EXPECT_FALSE(gate.TimedOut());
    EXPECT_GT(gate.Readers(), workers);
    EXPECT_LE(gate.Readers(), workers * ReadAhead::kWaitingFactor);
  }
}

}  // namespace
}  // namespace gumbit::testing
