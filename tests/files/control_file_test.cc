#include "files/control_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace gumbit {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// One parser case, with `what` as its label in a failure. `bytes` is a std::string so that it can
// hold NUL bytes; a literal containing one needs the s suffix, because a plain literal would end
// at its first NUL.
struct Row {
  const char* what;
  std::string bytes;
  Lines names;
  // Every entry the run visits; whenever a marker line was seen this ends
  // with one extra, always empty, entry.
  Lines areas;
};

// Both lists are compared whole and in order, so a missing, extra or swapped entry fails. Printing
// the bytes in escaped form keeps cases apart that differ only in a CR, LF or NUL.
void Check(const Row& row) {
  SCOPED_TRACE(std::string(row.what) + ": " +
               ::testing::PrintToString(row.bytes));
  const ControlFile control = ParseControlFile(row.bytes);
  EXPECT_EQ(control.names, row.names);
  EXPECT_EQ(control.areas, row.areas);
  // The parser's decision, and the one every later step asks again.
  for (const std::string& area : control.areas)
    EXPECT_EQ(IsBlankArea(area), area.empty()) << area;
}

// CR LF is one line end, and so is a CR or LF alone, while LF CR is two. NUL bytes do not count
// even between CR and LF, so that pair still ends just one line. Ctrl-Z ends the file, but the
// bytes before it on the same line still form a line: "Bob Du" is kept as a name.
TEST(ControlFileTest, LineRules) {
  const Row rows[] = {
      {"the layout of the help text",
       "Gumbits\r\nBob Dunce\r\nRobert Dunce\r\nAreas\r\nF:\\QUILLAMY\\\r\n"
       "F:\\General\\\r\n",
       {"BOB DUNCE", "ROBERT DUNCE"},
       {"F:\\QUILLAMY\\", "F:\\General\\", ""}},
      {"empty file", "", {}, {}},
      {"only a Ctrl-Z", "\x1a", {}, {}},
      {"lone CR line ends", "Gumbits\rBob\rAreas\rF:\\A\r", {"BOB"},
       {"F:\\A\\", ""}},
      {"bare LF line ends", "Gumbits\nBob\nAreas\nF:\\A\n", {"BOB"},
       {"F:\\A\\", ""}},
      {"mixed line ends", "Gumbits\r\nBob\rJoe\nAreas\r\nF:\\A\rF:\\B\n",
       {"BOB", "JOE"}, {"F:\\A\\", "F:\\B\\", ""}},
      {"CR CR gives an empty line", "Areas\r\rF:\\A\r", {}, {"", "F:\\A\\", ""}},
      {"CR LF LF: the second LF ends an empty line",
       "Areas\r\nF:\\A\r\n\nF:\\B\r\n", {}, {"F:\\A\\", "", "F:\\B\\", ""}},
      {"LF CR is two line ends", "Areas\nF:\\A\n\rF:\\B", {},
       {"F:\\A\\", "", "F:\\B\\", ""}},
      {"NUL bytes are dropped wherever they stand",
       "Gum\0bits\r\nB\0ob\r\nAr\0eas\r\n\0F:\\\0A\0\r\n"s, {"BOB"},
       {"F:\\A\\", ""}},
      {"NUL between CR and LF", "Gumbits\r\0\nBob\r\n"s, {"BOB"}, {}},
      {"Ctrl-Z ends the file in the name section",
       "Gumbits\r\nBob\r\n\x1aJoe\r\nAreas\r\nF:\\A\r\n", {"BOB"}, {}},
      {"Ctrl-Z in the middle of a name",
       "Gumbits\r\nBob Du\x1ance\r\nAreas\r\n", {"BOB DU"}, {}},
      {"Ctrl-Z in the middle of an area line",
       "Areas\r\nF:\\Ge\x1aneral\\\r\nF:\\B\r\n", {}, {"F:\\Ge\\", ""}},
      {"Ctrl-Z right after the last line end", "Areas\r\nF:\\A\r\n\x1a\r\n",
       {}, {"F:\\A\\", ""}},
      {"last line without a line end", "Gumbits\r\nBob\r\nAreas\r\nF:\\A", {"BOB"},
       {"F:\\A\\", ""}},
      {"an extra line end at the end gives one more, empty, area line",
       "Areas\r\nF:\\General\\\r\n\r\n", {}, {"F:\\General\\", "", ""}},
      {"two extra line ends", "Areas\r\nF:\\General\\\r\n\r\n\r\n", {},
       {"F:\\General\\", "", "", ""}},
      {"marker line with nothing after it", "Gumbits\r\nBob\r\nAreas\r\n", {"BOB"},
       {""}},
      {"marker line as line 1", "Areas\r\nBob\r\nF:\\A\r\n", {},
       {"Bob\\", "F:\\A\\", ""}},
      {"no marker line: every line after the first is a name",
       "Gumbits\r\nbob\r\nJoe Area\r\nF:\\A\\", {"BOB", "JOE AREA", "F:\\A\\"}, {}},
      {"only a heading", "Gumbits\r\n", {}, {}},
      {"LF-ended lines after a marker on line 1",
       "AREAS\nF:\\A\n", {}, {"F:\\A\\", ""}},
  };
  for (const Row& row : rows) Check(row);
}

TEST(ControlFileTest, NulBytesAtTheEndStartNoLine) {
  // Each gives the same tables as the file without its NUL bytes.
  const std::string plain = "Gumbits\r\nBob Dunce\r\nAreas\r\na1\r\n";
  // A NUL alone opens no line: `plain` already yields "a1\" and the closing empty entry, and
  // trailing NULs add nothing. With CR LF after the NUL there is one more empty area, made by the
  // line end, and with "Joe" after it the text makes the line.
  const Row rows[] = {
      {"a NUL after the last line end", plain + "\0"s, {"BOB DUNCE"},
       {"a1\\", ""}},
      {"several NULs after the last line end", plain + "\0\0\0"s,
       {"BOB DUNCE"}, {"a1\\", ""}},
      {"NULs before a Ctrl-Z", plain + "\0\0\x1a"s + "more\r\n",
       {"BOB DUNCE"}, {"a1\\", ""}},
      {"a NUL after a lone CR at the very end",
       "Gumbits\r\nBob Dunce\r\nAreas\r\na1\r\0"s, {"BOB DUNCE"},
       {"a1\\", ""}},
      {"a NUL after a bare LF at the end", "Gumbits\nBob\n\0"s, {"BOB"}, {}},
      {"a NUL after the last name", "Gumbits\r\nBob\r\n\0"s, {"BOB"}, {}},
      {"only NULs", "\0\0"s, {}, {}},
      {"a NUL before an extra line end still gives the empty line",
       plain + "\0\r\n"s, {"BOB DUNCE"}, {"a1\\", "", ""}},
      {"a NUL before a last line without a line end",
       "Gumbits\r\nBob\r\n\0Joe"s, {"BOB", "JOE"}, {}},
  };
  for (const Row& row : rows) Check(row);
}

// Only the first four bytes decide. "Areanna Smith" begins with a, r, e, a, so it ends the name
// section and turns "Bob" into an area, while "Arena" has n in fourth place and stays a name. Once
// a marker has been found the check is over, and a later "AREAS" is stored as a path.
TEST(ControlFileTest, MarkerLine) {
  const Row rows[] = {
      {"any letter case", "Gumbits\r\nBob\r\naReA\r\nF:\\A\r\n", {"BOB"},
       {"F:\\A\\", ""}},
      {"whatever follows the four letters",
       "Gumbits\r\nBob\r\nArea 51 is not a name\r\nF:\\A\r\n", {"BOB"},
       {"F:\\A\\", ""}},
      {"a name beginning with the four letters is a marker",
       "Gumbits\r\nAreanna Smith\r\nBob\r\n", {}, {"Bob\\", ""}},
      {"\" Areas\" with a leading blank is a name",
       "Gumbits\r\n Areas\r\nF:\\A\r\n", {" AREAS", "F:\\A"}, {}},
      {"a tab before the word makes a name", "Gumbits\r\n\tAreas\r\n",
       {"\tAREAS"}, {}},
      {"three letters are no marker", "Gumbits\r\nAre\r\n", {"ARE"}, {}},
      {"A R E N is no marker", "Gumbits\r\nArena\r\n", {"ARENA"}, {}},
      {"a second marker-like line is an area line",
       "Gumbits\r\nAreas\r\nAREAS\r\narea51\r\n", {},
       {"AREAS\\", "area51\\", ""}},
  };
  for (const Row& row : rows) Check(row);
  // The marker line itself is kept as read, the first one only.
  EXPECT_EQ(ParseControlFile("Gumbits\r\nBob\r\naReA 51 \r\nAREAS\r\n").marker,
            "aReA 51 ");
  // A path written on the marker line itself lands in `marker`, not in `areas`; MarkerLineAsArea
  // later works from that field.
  EXPECT_EQ(ParseControlFile("Areas/General\nBob\n").marker, "Areas/General");
  EXPECT_EQ(ParseControlFile("Gumbits\r\nBob\r\n").marker, "");
}

// A backslash is added unless the last byte is already a backslash or a slash. Nothing is trimmed
// first, so a trailing blank hides the separator before it and "/srv/fido/ " gets a backslash too.
// The first byte that is not a blank decides whether the line is usable: a control code there
// leaves an empty entry, which still holds its place, so "F:\C\" stays third.
TEST(ControlFileTest, AreaLines) {
  // The literal with \x01 is split in two because the F after it would otherwise be read as a
  // further hex digit of the escape.
  const Row rows[] = {
      {"a path ending in a backslash is stored unchanged",
       "Areas\r\nF:\\General\\\r\n", {}, {"F:\\General\\", ""}},
      {"a backslash is added", "Areas\r\nF:\\General\r\n", {},
       {"F:\\General\\", ""}},
      {"a trailing blank gets a backslash after it", "Areas\r\nF:\\General\\ \r\n",
       {}, {"F:\\General\\ \\", ""}},
      {"leading blanks are kept", "Areas\r\n  F:\\General\\\r\n", {},
       {"  F:\\General\\", ""}},
      {"leading blanks kept and a backslash added", "Areas\r\n  F:\\General\r\n",
       {}, {"  F:\\General\\", ""}},
      {"a path ending in / gets nothing", "Areas\r\n/srv/fido/general/\r\n", {},
       {"/srv/fido/general/", ""}},
      {"a path without an ending separator", "Areas\r\n/srv/fido/general\r\n", {},
       {"/srv/fido/general\\", ""}},
      {"a blank after the / gets a backslash", "Areas\r\n/srv/fido/ \r\n", {},
       {"/srv/fido/ \\", ""}},
      {"a one-byte path", "Areas\r\nx\r\n", {}, {"x\\", ""}},
      {"a lone backslash", "Areas\r\n\\\r\n", {}, {"\\", ""}},
      {"a first byte above 127 is accepted", "Areas\r\n\xe9t\xe9\r\n", {},
       {"\xe9t\xe9\\", ""}},
      {"a tab inside the path is kept", "Areas\r\nF:\\My\tMail\r\n", {},
       {"F:\\My\tMail\\", ""}},
      {"a tab-led line leaves an empty entry", "Areas\r\nF:\\A\r\n\tF:\\B\r\nF:\\C\r\n",
       {}, {"F:\\A\\", "", "F:\\C\\", ""}},
      {"blanks then a tab leave an empty entry",
       "Areas\r\nF:\\A\r\n  \tF:\\B\r\nF:\\C\r\n", {}, {"F:\\A\\", "", "F:\\C\\", ""}},
      {"a control code first leaves an empty entry",
       "Areas\r\nF:\\A\r\n\x01" "F:\\B\r\nF:\\C\r\n", {},
       {"F:\\A\\", "", "F:\\C\\", ""}},
      {"an empty line leaves an empty entry", "Areas\r\nF:\\A\r\n\r\nF:\\C\r\n", {},
       {"F:\\A\\", "", "F:\\C\\", ""}},
      {"a line of blanks leaves an empty entry", "Areas\r\nF:\\A\r\n   \r\nF:\\C\r\n",
       {}, {"F:\\A\\", "", "F:\\C\\", ""}},
  };
  for (const Row& row : rows) Check(row);
  // Entries of blanks only count as blank; a tab or another byte does not.
  EXPECT_TRUE(IsBlankArea("   "));
  // IsBlankArea would not recognise a tab-led line stored as it was read. The parser's empty entry
  // in its place is what makes such a line count as blank afterwards.
  EXPECT_FALSE(IsBlankArea(" \t"));
  EXPECT_FALSE(IsBlankArea("  x"));
}

TEST(ControlFileTest, NamesAreUpperCasedAndUntrimmed) {
  const Row rows[] = {
      {"blanks on both sides stay", "Gumbits\r\n  Bob Dunce \r\n", {"  BOB DUNCE "},
       {}},
      {"tabs stay", "Gumbits\r\n\tbob\t\r\n", {"\tBOB\t"}, {}},
      {"only a to z change", "Gumbits\r\nren\xe9 {x}\r\n", {"REN\xe9 {X}"}, {}},
      {"names keep file order", "Gumbits\r\nzed\r\nAmy\r\nbob\r\n",
       {"ZED", "AMY", "BOB"}, {}},
      {"the heading is never a name", "Bob Dunce\r\nJoe\r\n", {"JOE"}, {}},
  };
  for (const Row& row : rows) Check(row);
}

// A marker line counts as a forgotten marker's first area when the
// directory it names holds a file the directory search finds for "*.MSG",
// one it keeps apart for a control code in its name included; hidden
// names, directories and other names do not count.
TEST(ControlFileTest, MarkerLineNamingADirectoryOfMessages) {
  // What is created in a new directory, and whether MarkerLineAsArea must then return a value for
  // it.
  struct Case {
    const char* what;
    std::vector<std::string> files, directories;
    bool counts;
  };
  // "7.msg" shows that the pattern ignores letter case, and "7.MSGX" that the extension must end
  // after MSG.
  std::vector<Case> cases = {
      {"a message", {"README.TXT", "7.msg"}, {}, true},
      {"no message", {"7.MSGX", "7.txt"}, {}, false},
      {"only a hidden one", {".7.MSG"}, {}, false},
      {"only a directory", {}, {"7.MSG"}, false},
      {"nothing at all", {}, {}, false},
  };
  // Windows allows no control codes in file names, so this case joins the table only where such a
  // file can be created.
  if (testing::support::BackslashInNames())
    cases.push_back({"only one whose name holds a control code",
                     {"5\x1a.MSG"}, {}, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own directory, as a message left over from one case would make the next
    // one count.
    testing::TempDir dir;
    for (const std::string& name : c.files) testing::WriteFile(dir / name, "x");
    for (const std::string& name : c.directories) testing::MakeDir(dir / name);
    ControlFile control;
    control.marker = dir.path();
    // One empty entry is what the parser gives for a marker line with nothing after it. The list
    // must not be empty here, because an empty one means that no marker line was seen.
    control.areas = {""};
    NativePlatform platform;
    // Only the presence of a result is compared, not the path it holds.
    EXPECT_EQ(MarkerLineAsArea(platform, control).has_value(), c.counts);
  }
  // A missing directory; a control file without a marker line (no area
  // list) even where the directory holds a message.
  NativePlatform platform;
  ControlFile control;
  // A directory that does not exist has to give an empty result, not an exception, which would
  // fail the test.
  control.marker = "/nonexistent/gumbit";
  control.areas = {""};
  EXPECT_FALSE(MarkerLineAsArea(platform, control));
  testing::TempDir dir;
  testing::WriteFile(dir / "1.MSG", "x");
  control.marker = dir.path();
  EXPECT_TRUE(MarkerLineAsArea(platform, control));
  // The same marker and directory gave a result just above, so the emptied area list alone must
  // make the difference.
  control.areas.clear();
  EXPECT_FALSE(MarkerLineAsArea(platform, control));
}

}  // namespace
}  // namespace gumbit
