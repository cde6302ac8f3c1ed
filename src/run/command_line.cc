#include "run/command_line.h"

#include <algorithm>
#include <cstddef>
#include <vector>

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
    return IsBlankControlCodeOrDel(static_cast<unsigned char>(c));
  });
}

// A letter, a digit or a byte of 128 and above: what a word is made of.
// Blanks, control bytes, DEL and ASCII punctuation may stand between words.
bool IsWordByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c >= 128;
}

// True when the argument (upper-cased) holds one of the five words, and
// every letter, digit and byte of 128 and above of it lies inside an
// occurrence of one of them (occurrences may overlap or abut): NOKILL,LOG
// and -clear are words; nokil,log, CATALOG and LOG2 are not.
bool MadeOfWords(const std::string& upper) {
  std::vector<bool> inWord(upper.size(), false);
  bool any = false;
  for (std::string_view word : kWords) {
    for (size_t at = upper.find(word); at != std::string::npos;
         at = upper.find(word, at + 1)) {
      any = true;
      std::fill(inWord.begin() + static_cast<std::ptrdiff_t>(at),
                inWord.begin() + static_cast<std::ptrdiff_t>(at + word.size()),
                true);
    }
  }
  if (!any) return false;
  for (size_t i = 0; i < upper.size(); ++i)
    if (!inWord[i] && IsWordByte(static_cast<unsigned char>(upper[i])))
      return false;
  return true;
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
    if (!MadeOfWords(UpperCase(argument))) {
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
         "The words may be given in any letter case, joined (NOKILLLOG) or set "
         "apart by\n"
         "punctuation (nokill,log  -clear  /LOG). Every letter and digit of an "
         "argument\n"
         "must belong to one of the words: any other argument (\"nokil\", "
         "\"nokil,log\",\n"
         "\"catalog\", \"--dry-run\", \"C:\\FIDO\") is refused: nothing is "
         "read or\n"
         "written, and the exit status is 2.\n"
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
