#include "run/command_line.h"

#include <algorithm>

#include "output/diagnostic.h"
#include "text/text.h"

namespace gumbit {
namespace {

constexpr std::string_view kWords[] = {"CLEAR", "NOKILL", "HEADER", "LOG",
                                       "RESET"};
constexpr std::string_view kHelpForms[] = {"--HELP", "-HELP", "HELP", "-H",
                                           "-?",     "/?",    "/H"};
constexpr std::string_view kVersionForms[] = {"--VERSION", "-V"};

template <size_t N>
bool IsOneOf(const std::string& upper, const std::string_view (&forms)[N]) {
  return std::find(std::begin(forms), std::end(forms), upper) !=
         std::end(forms);
}

// Blanks and control bytes only: nothing the caller can have meant as a word.
bool IsBlankOrControlOnly(std::string_view argument) {
  return std::all_of(argument.begin(), argument.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 32 || u == 127;
  });
}

bool HoldsAWord(const std::string& upper) {
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&upper](std::string_view word) {
                       return upper.find(word) != std::string::npos;
                     });
}

}  // namespace

Command ReadCommandLine(const std::vector<std::string>& arguments) {
  Command command;
  if (arguments.size() == 1) {
    const std::string only = UpperCase(arguments[0]);
    if (IsOneOf(only, kHelpForms)) {
      command.action = CommandAction::kUsage;
      return command;
    }
    if (IsOneOf(only, kVersionForms)) {
      command.action = CommandAction::kVersion;
      return command;
    }
  }
  for (const std::string& argument : arguments) {
    if (IsBlankOrControlOnly(argument)) continue;
    if (!HoldsAWord(UpperCase(argument))) {
      command.action = CommandAction::kRefuse;
      command.refused = argument;
      return command;
    }
    if (!command.tail.empty()) command.tail += ' ';
    // An argument can hold line ends (a file with DOS line ends read by the
    // shell); each is a blank, so the tail goes on past it.
    for (char c : argument) command.tail += c == '\r' || c == '\n' ? ' ' : c;
  }
  return command;
}

std::string RefusalLine(std::string_view argument) {
  return ComposeDiagnostic(
      argument,
      "not an option; the words are CLEAR, NOKILL, HEADER, LOG and RESET "
      "(nothing was done; see gumbit --help)");
}

std::string_view UsageText() {
  return "usage: gumbit [CLEAR] [NOKILL] [HEADER] [LOG] [RESET]\n"
         "       gumbit --help | --version\n"
         "\n"
         "Run in the directory that holds Gumbit.Ctl. Every new *.MSG message "
         "of the\n"
         "listed areas that mentions a listed name is reported and deleted. "
         "GumBit.Dat\n"
         "keeps for each area its highest message number less the messages "
         "reported\n"
         "there; the next run checks only the messages above that number. "
         "The first\n"
         "run (no GumBit.Dat yet) checks every message.\n"
         "\n"
         "  CLEAR   check every message, not only those above the stored "
         "numbers\n"
         "  NOKILL  report (and log) matches, but delete nothing\n"
         "  HEADER  search only the first 144 bytes (from, to, subject)\n"
         "  LOG     also write the reports to GumBit.Log\n"
         "  RESET   only count new messages and store the highest numbers\n"
         "\n"
         "The words may be given in any letter case and are found anywhere in "
         "an\n"
         "argument, also inside other words (CATALOG means LOG). An argument "
         "that\n"
         "holds none of the words (\"nokil\", \"--dry-run\", \"C:\\FIDO\") is "
         "refused:\n"
         "nothing is read or written, and the exit status is 2.\n"
         "\n"
         "  --help     this text (also -h, -help, help, -?, /?, /h), as the "
         "only argument\n"
         "  --version  the version (also -V), as the only argument\n"
         "\n"
         "Exit status: 0 done, 1 stopped on a failure, 2 no Gumbit.Ctl found "
         "or an\n"
         "argument refused. More in the manual: man gumbit\n";
}

}  // namespace gumbit
