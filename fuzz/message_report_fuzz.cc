// Fuzz target: the message check end to end on an in-memory platform, for
// the report it composes and what it does with the files.
//
// Input: two flag bytes, a seed byte, then fields (length byte, bytes): the
// names, the area path, the file name, the log's old bytes (when there is
// a log), a split byte (with two messages), and the message bytes, where
// the pair 0xFE j stands for name j in mixed case.
//
//   flags 1: 1 HEADER, 2 NOKILL, 4 LOG, 8 a log exists, 16 short reads,
//            32 the file is shorter than its size says, 64 two messages,
//            128 the first message is read-only
//   flags 2: low 3 bits the count of names, 8 the log is named in another
//            case, 16 the log is read-only
//
// Every message is checked by the program and by a model written from the
// documented behaviour: the first listed name (list order, a to z without
// regard to case, names without a byte above 32 never match) among the
// bytes read (144 at most with HEADER); the report
//   [first report only] "12-22-2026 10:00:00" LF CR
//   "  Message From: " sender " Containing " name LF CR
//   "    Deleted " area path file name
// with the sender the first 36 bytes read up to their first NUL,
// upper-cased, less codes 0..31;
// the log gets the report and CR LF at its append point (a run of zero
// bytes at its end cut off first, then the first Ctrl-Z of its last 128
// bytes, else its end), never shortened otherwise; the console gets it
// with LF CR, 255 shown as a blank; the file goes unless NOKILL, and only
// after it was closed. A read-only message (without NOKILL) or log stops the
// run with "Path/File access error" at the documented point. The console,
// the log, the files and the removal count must all match the model.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos/stop.h"
#include "files/control_file.h"
#include "fuzz_check.h"
#include "memory_platform.h"
#include "output/console.h"
#include "output/log_file.h"
#include "platform/platform.h"
#include "scan/message_check.h"
#include "scan/scan_types.h"

namespace {

using gumbit::fuzz::Rng;
using gumbit::fuzz::Show;

using gumbit::testing::MemoryFile;
using gumbit::testing::MemoryPlatform;
constexpr int kAreaDirectory = MemoryPlatform::kAreaDirectory;

using gumbit::fuzz::Upper;

void Overlay(std::string& file, size_t at, std::string_view bytes) {
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), '\0');
  std::memcpy(&file[at], bytes.data(), bytes.size());
}

struct Expectation {
  std::string console;
  std::string log;
  bool logOpen = false;
  size_t logAt = 0;
  bool stamped = false;
  int64_t removed = 0;
  int64_t printed = 0;  // console lines
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gumbit::fuzz::Cursor in(data, size);
  const uint8_t flags = in.Byte();
  const uint8_t flags2 = in.Byte();
  Rng rng(in.Byte() * 65537u + flags * 257u + flags2);

  gumbit::RunOptions options;
  options.headerOnly = flags & 1;
  options.noKill = flags & 2;
  options.log = flags & 4;

  // Names as the control-file reader gives them: upper-cased, without the
  // bytes a line cannot hold.
  gumbit::NameList names;
  for (size_t k = flags2 & 7; k > 0; --k) {
    std::string name;
    for (char c : Upper(in.Field()))
      if (c != '\0' && c != '\r' && c != '\n' && c != 26) name += c;
    names.push_back(name);
  }
  const std::string areaPath(in.Field());
  std::string fileName(in.Field().substr(0, 12));
  if (fileName.empty()) fileName = "1.MSG";

  MemoryPlatform platform;
  if (flags & 16) platform.readSize = [&rng](size_t n) { return 1 + rng.Below(n); };
  // A new log gets the spelling the program asks for; an old one keeps its own.
  const std::string logName = (flags & 8) && (flags2 & 8) ? "gumbit.LOG" : "GumBit.Log";
  if (flags & 8)
    platform.current[logName] = MemoryFile{std::string(in.Field()), (flags2 & 16) != 0, 1, 0};

  // The message texts.
  const uint8_t split = (flags & 64) ? in.Byte() : 0;
  const std::string all = gumbit::fuzz::PlantNames(in.Rest(), names, rng);
  std::vector<std::string> messages;
  if (flags & 64) {
    const size_t at = all.size() * split / 256;
    messages = {all.substr(0, at), all.substr(at)};
  } else {
    messages = {all};
  }
  std::vector<std::string> fileNames;
  for (size_t m = 0; m < messages.size(); ++m) {
    std::string nameOfFile = m == 0 ? fileName : fileName + "2";
    MemoryFile file{messages[m], m == 0 && (flags & 128), 200 + m, 0};
    if (flags & 32) {
      // The size claims more than is there: the file shrank after its size
      // was taken; what was read is what counts.
      file.missing = 1 + rng.Below(200);
    }
    platform.area[nameOfFile] = file;
    fileNames.push_back(nameOfFile);
  }

  gumbit::RunCounters counters;
  int64_t screenLines = 0;
  gumbit::Console console(platform, screenLines);
  gumbit::LogFile log(platform);
  const gumbit::ScanContext scan{platform, options, counters, console};
  gumbit::MessageChecker checker(scan, names, log);

  Expectation want;
  if (flags & 8) want.log = platform.current[logName].bytes;
  const std::string before = "names: " + [&] {
    std::string s;
    for (auto& n : names) s += Show(n) + " ";
    return s;
  }() + "area " + Show(areaPath) + " flags " + std::to_string(flags) + "/" +
                             std::to_string(flags2);

  for (size_t m = 0; m < messages.size(); ++m) {
    const std::string& text = messages[m];
    const std::string& name = fileNames[m];
    const std::string where = before + "\nmessage " + std::to_string(m) + " " +
                              Show(name) + ": " + Show(text);
    const bool readOnly = platform.area[name].readOnly;

    // The model.
    const uint64_t claimed = text.size() + platform.area[name].missing;
    const size_t length = static_cast<size_t>(
        options.headerOnly ? std::min<uint64_t>(144, claimed) : claimed);
    const std::string read = Upper(text.substr(0, std::min(length, text.size())));
    size_t found = gumbit::NameMatcher::kNoName;
    for (size_t i = 0; i < names.size() && found == gumbit::NameMatcher::kNoName; ++i) {
      bool visible = false;
      for (char c : names[i])
        if (static_cast<uint8_t>(c) > 32) visible = true;
      if (visible && read.find(names[i]) != std::string::npos) found = i;
    }
    std::string report;
    gumbit::StopCode stop{};
    bool stops = false;
    if (found != gumbit::NameMatcher::kNoName) {
      std::string sender;
      for (char c : read.substr(0, 36)) {
        if (c == '\0') break;  // the field ends at its NUL
        if (static_cast<uint8_t>(c) > 31) sender += c;
      }
      if (!want.stamped) report = std::string("12-22-2026 10:00:00") + "\n\r";
      report += "  Message From: " + sender + " Containing " + names[found] + "\n\r" +
                "    Deleted " + areaPath + name;
      if (options.log && !want.logOpen && (flags & 8) && (flags2 & 16)) {
        stops = true;  // the read-only log refuses to open
        stop = gumbit::StopCode::kPathFileAccessError;
      } else {
        want.stamped = true;
        if (options.log) {
          if (!want.logOpen) {
            want.logOpen = true;
            // A run of zero bytes at the end is cut off first.
            const size_t text = want.log.find_last_not_of('\0');
            want.log.resize(text == std::string::npos ? 0 : text + 1);
            want.logAt = want.log.size();
            const size_t tail = want.log.size() > 128 ? want.log.size() - 128 : 0;
            const size_t mark = want.log.find('\x1A', tail);
            if (mark != std::string::npos) want.logAt = mark;
          }
          Overlay(want.log, want.logAt, report + "\r\n");
          want.logAt += report.size() + 2;
        }
        std::string shown = report + "\n\r";
        std::replace(shown.begin(), shown.end(), '\xFF', ' ');
        want.console += shown;
        ++want.printed;
        if (!options.noKill && readOnly) {
          stops = true;
          stop = gumbit::StopCode::kPathFileAccessError;
        } else {
          ++want.removed;
        }
      }
    }

    // The program.
    bool reported = false;
    bool stopped = false;
    gumbit::StopCode code{};
    try {
      reported = checker.CheckMessage(kAreaDirectory, areaPath, name);
      // With LOG the deletion waits for the batch, settled at once here.
      gumbit::MessageChecker::Settled settled = checker.Settle();
      if (settled.stop)
        gumbit::StopRun(settled.stop->code, settled.stop->site,
                        settled.stop->cause);
    } catch (const gumbit::StopRunError& error) {
      stopped = true;
      code = error.code;
    }
    // The run writes out what is shown before a stop and at its end.
    console.Flush();

    FUZZ_CHECK(stopped == stops && (!stops || code == stop),
               where + "\nstopped " + std::to_string(stopped) + " code " +
                   std::to_string(static_cast<int>(code)));
    FUZZ_CHECK(stops || reported == (found != gumbit::NameMatcher::kNoName),
               where + "\nreported " + std::to_string(reported) + " want name " +
                   std::to_string(found));
    FUZZ_CHECK(platform.console == want.console,
               where + "\nconsole " + Show(platform.console) + "\nwant    " +
                   Show(want.console));
    auto logFile = platform.current.find(logName);
    const std::string logNow = logFile == platform.current.end() ? "" : logFile->second.bytes;
    FUZZ_CHECK(logNow == want.log,
               where + "\nlog  " + Show(logNow) + "\nwant " + Show(want.log));
    FUZZ_CHECK((logFile != platform.current.end()) == ((flags & 8) || want.logOpen),
               where + "\nlog file present " +
                   std::to_string(logFile != platform.current.end()));
    FUZZ_CHECK(platform.current.size() == ((flags & 8) || want.logOpen ? 1u : 0u),
               where + "\nfiles in the current directory: " +
                   std::to_string(platform.current.size()));
    const bool gone = found != gumbit::NameMatcher::kNoName && !stops && !options.noKill;
    FUZZ_CHECK((platform.area.count(name) == 0) == gone,
               where + "\nfile present " + std::to_string(platform.area.count(name)));
    FUZZ_CHECK(counters.messagesRemoved == want.removed,
               where + "\nremoved " + std::to_string(counters.messagesRemoved));
    FUZZ_CHECK(platform.OpenCount() == (log.IsOpen() ? 1u : 0u),
               where + "\nopen files " + std::to_string(platform.OpenCount()));
    FUZZ_CHECK(log.IsOpen() == want.logOpen, where);
    FUZZ_CHECK(screenLines == want.printed,
               where + "\nscreen lines " + std::to_string(screenLines));
    if (stops) break;  // the run ends here
  }
  return 0;
}
