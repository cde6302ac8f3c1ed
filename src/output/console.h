// Console output: every line the program shows goes through PrintLine.
//
// Texts carry their inner line breaks as kEol, line feed then carriage
// return; PrintLine adds one more kEol and counts one screen line. The
// screen is 25 rows by 80 columns, counted from 1. Byte 255 is shown as a
// blank; every other byte, NUL included, is written unchanged.
//
// Text is gathered and written out in one piece by Flush, which the run
// calls before every change that must not get ahead of the screen (the
// deletion of a message, a stop) and at the end; clearing the screen and
// placing the cursor write out what is gathered first. Text that standard
// output does not take is lost; the console remembers the first refusal,
// so that a run whose screen is its only record can stop before a
// deletion the screen did not show.
#ifndef GUMBIT_OUTPUT_CONSOLE_H_
#define GUMBIT_OUTPUT_CONSOLE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace gumbit {

class Platform;

/// The program's two-byte line break: LF (10), then CR (13).
inline constexpr std::string_view kEol{"\n\r", 2};
constexpr int kScreenRows = 25;

class Console {
 public:
  /// `screenLines` is the run's screen-line counter, raised by PrintLine.
  Console(Platform& platform, int64_t& screenLines)
      : platform_(platform), screenLines_(screenLines) {}

  /// Shows `line` + kEol and raises the counter by 1.
  void PrintLine(std::string_view line);
  /// Sounds BEL; the cursor does not move.
  void SoundBell();
  void ClearScreen();
  void PlaceCursor(int row, int column);
  /// Writes out everything shown so far: 0, or the first error standard
  /// output gave since the run began (what it refused is lost).
  int Flush();

 private:
  /// Appends the bytes with 255 shown as a blank.
  void Append(std::string_view text);

  Platform& platform_;
  int64_t& screenLines_;
  std::string buffer_;  // shown and not yet written out
  int error_ = 0;       // the first refusal of standard output
};

}  // namespace gumbit

#endif  // GUMBIT_OUTPUT_CONSOLE_H_
