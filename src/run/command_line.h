// The command line as the program's arguments give it.
//
//   - the only argument, in any letter case, being --help, -help, help, -h,
//     -?, /? or /h: the usage text;
//   - the only argument being --version or -V (any letter case): the version;
//   - any argument that begins with "-" and holds none of the five words
//     (each argument as given, letter case ignored): refused, so that a
//     mistyped option ("--dry-run", "-n") can never start a deleting run;
//   - anything else: a run, on the arguments joined with single blanks (the
//     words are searched there as substrings, see options.h).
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
