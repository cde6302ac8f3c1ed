// The command line as the program's arguments give it.
//
//   - the only argument, in any letter case, being --help, -help, help, -h,
//     -?, /? or /h: the usage text;
//   - the only argument being --version or -V (any letter case): the version;
//   - an argument of blanks and control bytes only: passed over;
//   - any other argument that is not made of the five words (letter case
//     ignored): refused, so that a mistyped word ("nokil", "nokil,log",
//     "--dry-run") or a stray path can never start a deleting run. An
//     argument is made of the words when it holds one, and every letter,
//     digit and byte of 128 and above of it lies inside an occurrence of
//     one (occurrences may overlap or abut: "NOKILLOG"); blanks, control
//     bytes, DEL and ASCII punctuation may stand between them ("-nokill",
//     "nokill,log", "/LOG");
//   - otherwise: a run, on the arguments joined with single blanks, each CR
//     and LF inside an argument read as a blank (the words are searched
//     there as substrings, see options.h).
#ifndef GUMBIT_RUN_COMMAND_LINE_H_
#define GUMBIT_RUN_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace gumbit {

/// Exit code of a refused command line (nothing read, nothing written).
constexpr int kExitRefused = 2;

enum class CommandAction { kRun, kUsage, kVersion, kRefuse };

struct Command {
  CommandAction action = CommandAction::kRun;
  std::string tail;     // kRun: the arguments joined with single blanks
  std::string refused;  // kRefuse: the first argument refused
};

Command ReadCommandLine(const std::vector<std::string>& arguments);

/// The line for standard error (without its line break) naming a refused
/// argument and the five words.
std::string RefusalLine(std::string_view argument);

/// The text --help prints.
std::string_view UsageText();

}  // namespace gumbit

#endif  // GUMBIT_RUN_COMMAND_LINE_H_
