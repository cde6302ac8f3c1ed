#include "run/options.h"

#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace gumbit {
namespace {

using namespace std::string_literals;

// The five flags as one text, in the order the words are looked for:
// C(lear) N(oKill) H(eader) L(og) R(eset), "-" for a flag not set.
std::string Flags(const RunOptions& o) {
  std::string s = "-----";
  if (o.clear) s[0] = 'C';
  if (o.noKill) s[1] = 'N';
  if (o.headerOnly) s[2] = 'H';
  if (o.log) s[3] = 'L';
  if (o.reset) s[4] = 'R';
  return s;
}

TEST(OptionsTest, WordsAnywhereInTheTail) {
  struct Row {
    std::string tail;
    const char* flags;
  };
  const Row rows[] = {
      {"", "-----"},
      {"   ", "-----"},
      {"no options here", "-----"},
      {"CLEAR", "C----"},
      {"clear", "C----"},
      {"cLeAr", "C----"},
      {"nokill log", "-N-L-"},
      {"CLEAR NOKILL HEADER LOG RESET", "CNHLR"},
      {"reset log header nokill clear", "CNHLR"},
      // Inside longer words and paths.
      {"NUCLEAR", "C----"},
      {"CATALOG", "---L-"},
      {"C:\\LOGS\\TODAY", "---L-"},
      {"/var/logs/fido", "---L-"},
      {"PRESET", "----R"},
      {"NOKILLHEADER", "-NH--"},
      {"NOKILLOG", "-N-L-"},  // the two words share the L
      {"RESETCLEAR", "C---R"},
      // Near misses.
      {"CLEA", "-----"},
      {"CLE AR", "-----"},
      {"NO KILL", "-----"},
      {"HEAD", "-----"},
      {"L O G", "-----"},
      // Leading blanks go; tabs stay and are ordinary bytes.
      {"      LOG", "---L-"},
      {"\tLOG", "---L-"},
      {"LO\tG", "-----"},
      {"RE\x09SET", "-----"},
      // The tail ends at the first CR or NUL.
      {"CLEAR\rLOG", "C----"},
      {"CLEAR\0LOG"s, "C----"},
      {"\rCLEAR", "-----"},
      {"\0CLEAR"s, "-----"},
      {"   \r CLEAR", "-----"},
      {"LOG\nRESET", "---LR"},  // a line feed does not end it
      // Only a to z change case; other bytes are left alone.
      {"\xe9LOG\xff", "---L-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.tail));
    EXPECT_EQ(Flags(ParseOptions(row.tail)), row.flags);
  }
}

TEST(OptionsTest, NormalisedTail) {
  struct Row {
    std::string tail, normalised;
  };
  const Row rows[] = {
      {"", ""},
      {"   ", ""},
      {"  clear log  ", "CLEAR LOG  "},         // trailing blanks stay
      {"  \tab c", "\tAB C"},                   // blanks before a tab go, the tab stays
      {" \t nokill", "\t NOKILL"},
      {"log\r reset", "LOG"},
      {"a\0b"s, "A"},
      {"x\ny\tz", "X\nY\tZ"},
      {"\xe9\xc9{}`@[]", "\xe9\xc9{}`@[]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.tail));
    EXPECT_EQ(NormaliseCommandTail(row.tail), row.normalised);
  }
}

TEST(CommandLineTest, HelpVersionRefusalOrRun) {
  using Args = std::vector<std::string>;
  struct Row {
    Args args;
    CommandAction action;
    std::string tailOrRefused;
  };
  const CommandAction kRun = CommandAction::kRun, kUsage = CommandAction::kUsage,
                      kVersion = CommandAction::kVersion,
                      kRefuse = CommandAction::kRefuse;
  const Row rows[] = {
      // Help and version, in any letter case, only as the only argument.
      {{"--help"}, kUsage, ""},       {{"--Help"}, kUsage, ""},
      {{"-help"}, kUsage, ""},        {{"help"}, kUsage, ""},
      {{"HELP"}, kUsage, ""},         {{"-h"}, kUsage, ""},
      {{"-H"}, kUsage, ""},           {{"-?"}, kUsage, ""},
      {{"/?"}, kUsage, ""},           {{"/h"}, kUsage, ""},
      {{"/H"}, kUsage, ""},           {{"--version"}, kVersion, ""},
      {{"--VERSION"}, kVersion, ""},  {{"-V"}, kVersion, ""},
      {{"-v"}, kVersion, ""},
      // Among other arguments the forms are arguments like any other, and
      // none of them holds a word.
      {{"help", "log"}, kRefuse, "help"},
      {{"/?", "nokill"}, kRefuse, "/?"},
      {{"--help", "log"}, kRefuse, "--help"},
      {{"log", "-h"}, kRefuse, "-h"},
      // Every argument must hold one of the five words, with a dash or
      // without: typos, other programs' options and paths are refused.
      {{"nokil"}, kRefuse, "nokil"},
      {{"nokll"}, kRefuse, "nokll"},
      {{"dryrun"}, kRefuse, "dryrun"},
      {{"C:\\FIDO"}, kRefuse, "C:\\FIDO"},
      {{"helpme"}, kRefuse, "helpme"},
      {{"a-n"}, kRefuse, "a-n"},
      {{"--dry-run"}, kRefuse, "--dry-run"},
      {{"-n"}, kRefuse, "-n"},
      {{"  -n"}, kRefuse, "  -n"},
      {{"--no-kill"}, kRefuse, "--no-kill"},
      {{"-"}, kRefuse, "-"},
      {{"--"}, kRefuse, "--"},
      {{"nokill", "--quiet", "-x"}, kRefuse, "--quiet"},
      {{"log", "nokil"}, kRefuse, "nokil"},
      {{"LO G"}, kRefuse, "LO G"},
      {{"NO\nKILL"}, kRefuse, "NO\nKILL"},
      // Each argument as given: the words are not searched across arguments.
      {{"-NO", "KILL"}, kRefuse, "-NO"},
      {{"--nokill"}, kRun, "--nokill"},
      {{"-LOG"}, kRun, "-LOG"},
      {{"--NoKill", "-reset"}, kRun, "--NoKill -reset"},
      {{"nokill", "log"}, kRun, "nokill log"},
      // Every letter, digit and byte of 128 and above must lie inside one of
      // the words; blanks, control bytes, DEL and ASCII punctuation may
      // stand between them, and words may overlap or abut.
      {{"NOKILLOG"}, kRun, "NOKILLOG"},
      {{"CLEARLOG"}, kRun, "CLEARLOG"},
      {{"nokill,log"}, kRun, "nokill,log"},
      {{"NOKILL+LOG"}, kRun, "NOKILL+LOG"},
      {{"/LOG"}, kRun, "/LOG"},
      {{"-nokill"}, kRun, "-nokill"},
      {{"(clear)!~{reset}"}, kRun, "(clear)!~{reset}"},
      {{"\x1b" "LOG\x7f"}, kRun, "\x1b" "LOG\x7f"},
      {{"HEADERESET"}, kRun, "HEADERESET"},
      {{"nokil,log"}, kRefuse, "nokil,log"},
      {{"no-kill-log"}, kRefuse, "no-kill-log"},
      {{"dryrun+log"}, kRefuse, "dryrun+log"},
      {{"nokil_clear"}, kRefuse, "nokil_clear"},
      {{"test-catalog"}, kRefuse, "test-catalog"},
      {{"-catalog"}, kRefuse, "-catalog"},
      {{"HEADERS"}, kRefuse, "HEADERS"},
      {{"LOG2"}, kRefuse, "LOG2"},
      {{"2LOG"}, kRefuse, "2LOG"},
      {{"LOG\xc3\xa9"}, kRefuse, "LOG\xc3\xa9"},
      {{"/srv/logs"}, kRefuse, "/srv/logs"},
      {{"NUCLEAR"}, kRefuse, "NUCLEAR"},
      {{"nokill", "log", "PRESET"}, kRefuse, "PRESET"},
      {{}, kRun, ""},
      // Blanks and control bytes only: passed over, not joined.
      {{""}, kRun, ""},
      {{"log", "", "   ", "\t", "\r\n", "\x1a\x7f", "clear"}, kRun, "log clear"},
      // Line ends inside an argument are blanks, so the tail goes on past
      // them (a file of words with DOS line ends given as arguments).
      {{"LOG\r\nNOKILL\r\n"}, kRun, "LOG  NOKILL  "},
      {{"-\rCLEAR"}, kRun, "- CLEAR"},
      {{"-x\rCLEAR"}, kRefuse, "-x\rCLEAR"},
      {{"clear\nlog", "reset\r"}, kRun, "clear log reset "},
      {{"CLEAR\tLOG"}, kRun, "CLEAR\tLOG"},
      {{"CLEAR\tjunk"}, kRefuse, "CLEAR\tjunk"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    Command command = ReadCommandLine(row.args);
    EXPECT_EQ(command.action, row.action);
    EXPECT_EQ(row.action == kRefuse ? command.refused : command.tail,
              row.tailOrRefused);
  }
}

TEST(CommandLineTest, WordsOnSeparateDosLinesAllCount) {
  // What the shell makes of $(cat opts) with quotes, opts saved with CR LF.
  Command command = ReadCommandLine({"LOG\r\nNOKILL\r\nHEADER\r\n"});
  ASSERT_EQ(command.action, CommandAction::kRun);
  const RunOptions options = ParseOptions(command.tail);
  EXPECT_TRUE(options.log);
  EXPECT_TRUE(options.noKill);
  EXPECT_TRUE(options.headerOnly);
  // Unquoted, the shell splits at LF and leaves the CR on each word.
  command = ReadCommandLine({"LOG\r", "NOKILL\r"});
  ASSERT_EQ(command.action, CommandAction::kRun);
  EXPECT_TRUE(ParseOptions(command.tail).noKill);
}

TEST(CommandLineTest, RefusalLineAndUsageText) {
  EXPECT_EQ(RefusalLine("--dry-run"),
            "gumbit: --dry-run: not an option; the words are CLEAR, NOKILL, "
            "HEADER, LOG and RESET (nothing was done; see gumbit --help)");
  EXPECT_EQ(RefusalLine("-\x1b[2J").rfind("gumbit: -^[[2J: ", 0), 0u);
  const std::string usage(UsageText());
  for (const char* needed :
       {"CLEAR", "NOKILL", "HEADER", "LOG", "RESET", "C:\\FIDO\") is refused",
        "--help", "--version", "no GumBit.Dat yet) checks every message",
        "man gumbit"})
    EXPECT_NE(usage.find(needed), std::string::npos) << needed;
  // 80 columns at most on every line.
  size_t start = 0;
  for (size_t end; (end = usage.find('\n', start)) != std::string::npos;
       start = end + 1)
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
}

}  // namespace
}  // namespace gumbit
