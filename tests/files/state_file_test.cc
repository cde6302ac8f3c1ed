#include "files/state_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "memory_platform.h"
#include "test_util.h"

namespace gumbit {
namespace {

using namespace std::string_literals;

std::string Blanks(size_t n) { return std::string(n, ' '); }

// Blanks trimmed, a to z upper-cased.
std::string UpperCaseForTest(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// A path of exactly `length` bytes ending in a backslash.
std::string PathOfLength(size_t length) {
  std::string path = "F:\\";
  while (path.size() < length - 1) path.push_back('a' + path.size() % 26);
  path.push_back('\\');
  return path;
}

TEST(StateFileTest, EncodeStateRecord) {
  struct Row {
    std::string path;
    int16_t number;
    std::string expected;
  };
  const Row rows[] = {
      {"F:\\General\\", 117, "F:\\General\\" + Blanks(49) + "\x75\x00"s},
      {"", 0, Blanks(60) + "\x00\x00"s},
      {"", -2, Blanks(60) + "\xfe\xff"s},
      {"F:\\A\\", 0x1234, "F:\\A\\" + Blanks(55) + "\x34\x12"},
      {"F:\\A\\", 32767, "F:\\A\\" + Blanks(55) + "\xff\x7f"},
      {"F:\\A\\", -32768, "F:\\A\\" + Blanks(55) + "\x00\x80"s},
      {"F:\\A\\", -1, "F:\\A\\" + Blanks(55) + "\xff\xff"},
      {"F:\\A\\", 256, "F:\\A\\" + Blanks(55) + "\x00\x01"s},
      // Stored byte for byte: blanks, tabs and high bytes inside stay.
      {" F:\\My\tMail \\", 1,
       " F:\\My\tMail \\" + Blanks(47) + "\x01\x00"s},
      {"\xff\xe9\0x"s, 2, "\xff\xe9\0x"s + Blanks(56) + "\x02\x00"s},
      // 60 bytes: no padding; 61 and more: the first 60.
      {PathOfLength(60), 5, PathOfLength(60) + "\x05\x00"s},
      {PathOfLength(61), 5, PathOfLength(61).substr(0, 60) + "\x05\x00"s},
      {PathOfLength(200), 5, PathOfLength(200).substr(0, 60) + "\x05\x00"s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.path) + " " +
                 std::to_string(row.number));
    const std::string record = EncodeStateRecord(row.path, row.number);
    EXPECT_EQ(record.size(), kRecordSize);
    EXPECT_EQ(record, row.expected);
  }
}

// "GumBit.Dat" holding these bytes, loaded for these area paths.
SavedStates LoadFile(const std::string& file,
                     const std::vector<std::string>& areaPaths) {
  testing::MemoryPlatform platform;
  platform.current["GumBit.Dat"].bytes = file;
  return LoadSavedStates(platform, areaPaths);
}

TEST(StateFileTest, AFileCutAnywhereLoadsItsCutRecordCompletedWithZeros) {
  // Two records whose bytes are all non-zero, so a number read from a cut
  // record can only come from the bytes that are there, the missing ones
  // taken as zero.
  const std::string file = EncodeStateRecord("F:\\First\\", 0x1234) +
                           EncodeStateRecord("G:\\Second\\", -0x0102);
  ASSERT_EQ(file.size(), 124u);
  // What a record's name loads as when `length` of its 62 bytes are there.
  auto expected = [](size_t length, size_t nameSize, int16_t whole,
                     int16_t lowByteOnly) -> std::optional<int16_t> {
    if (length < nameSize) return std::nullopt;  // the name itself is cut
    if (length <= kAreaNameSize) return 0;
    if (length == kRecordSize - 1) return lowByteOnly;
    return whole;
  };
  for (size_t length = 0; length <= file.size(); ++length) {
    SCOPED_TRACE(length);
    const SavedStates saved =
        LoadFile(file.substr(0, length), {"F:\\First\\", "G:\\Second\\", "F"});
    EXPECT_EQ(saved.size(), (length + kRecordSize - 1) / kRecordSize);
    EXPECT_EQ(saved.LookupLastNumber("F:\\First\\"),
              expected(length, 9, 0x1234, 0x0034));
    EXPECT_EQ(saved.LookupLastNumber("G:\\Second\\"),
              expected(length < kRecordSize ? 0 : length - kRecordSize, 10,
                       -0x0102, 0x00FE));
    // One byte of the first record: the zeros that complete it are lost
    // like padding.
    EXPECT_EQ(saved.LookupLastNumber("F"),
              length == 1 ? std::optional<int16_t>(0) : std::nullopt);
  }
}

using Records = std::vector<std::pair<std::string, int16_t>>;

// The records as the loader takes them: encoded, written, loaded.
SavedStates Load(const Records& records,
                 const std::vector<std::string>& areaPaths) {
  std::string file;
  for (const auto& [path, number] : records) file += EncodeStateRecord(path, number);
  return LoadFile(file, areaPaths);
}

std::optional<int16_t> Lookup(const Records& records, const std::string& path) {
  return Load(records, {path}).LookupLastNumber(path);
}

TEST(StateFileTest, LoadedNamesLoseEveryByteUpToBlank) {
  // An area is found by its record's name without any byte of code 32 or
  // less (padding, and blanks or tabs inside the path alike), and a
  // zero-completed partial record loses its NUL bytes as well.
  const Records records = {{"F:\\General\\", 1},
                           {"", 2},
                           {"  F:\\My Mail\t\\", 3},
                           {"\x01\xff\x7f", 4}};
  const SavedStates states =
      Load(records, {"F:\\MyMail\\", "\xff\x7f", "F:\\General\\"});
  EXPECT_EQ(states.size(), 4u);
  EXPECT_EQ(states.LookupLastNumber("F:\\MyMail\\"), std::optional<int16_t>(3));
  EXPECT_EQ(states.LookupLastNumber("\xff\x7f"), std::optional<int16_t>(4));
  EXPECT_EQ(states.LookupLastNumber("F:\\General\\"), std::optional<int16_t>(1));
  // A lone byte that is kept, wherever it stands among blanks and zeros.
  for (size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{55}, size_t{56},
                    size_t{59}}) {
    for (char kept : {'!', '\x7f', '\x80', '\xa1', '\xff'}) {
      std::string field(60, at % 2 ? ' ' : '\0');
      field[at] = kept;
      SCOPED_TRACE(::testing::PrintToString(field));
      SavedStates one({std::string(1, kept)});
      one.Add(field, 9);
      EXPECT_EQ(one.LookupLastNumber(std::string(1, kept)),
                std::optional<int16_t>(9));
    }
  }
  SavedStates blank({"x"});
  blank.Add(std::string(30, ' ') + std::string(30, '\x01'), 1);
  EXPECT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank.LookupLastNumber("x"), std::nullopt);
  const SavedStates partial = LoadFile("F:\\A\\", {"F:\\A\\"});
  EXPECT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial.LookupLastNumber("F:\\A\\"), std::optional<int16_t>(0));
}

TEST(StateFileTest, LookupLastNumber) {
  struct Row {
    const char* what;
    Records records;
    std::string path;
    std::optional<int16_t> expected;
  };
  const std::string path60 = PathOfLength(60);
  const std::string path61 = PathOfLength(61);
  const Row rows[] = {
      {"no records", {}, "F:\\A\\", std::nullopt},
      {"exact", {{"F:\\General\\", 117}}, "F:\\General\\", 117},
      {"negative number", {{"F:\\General\\", -2}}, "F:\\General\\", -2},
      {"not there", {{"F:\\General\\", 117}}, "F:\\Other\\", std::nullopt},
      {"another letter case", {{"F:\\General\\", 117}}, "f:\\GENERAL\\", 117},
      {"only a to z fold", {{"F:\\REN\xc9\\", 9}}, "F:\\ren\xe9\\", std::nullopt},
      {"the path's leading blanks are trimmed", {{"F:\\General\\", 117}},
       "  F:\\General\\", 117},
      {"the path's trailing blanks are trimmed", {{"F:\\General\\", 117}},
       "F:\\General\\  ", 117},
      {"an area with leading blanks finds its own record",
       {{"  F:\\General\\", 117}}, "  F:\\General\\", 117},
      {"a trailing blank inside the path is never found",
       {{"F:\\General \\", 117}}, "F:\\General \\", std::nullopt},
      {"a blank inside a stored path is filtered", {{"F:\\My Mail\\", 5}},
       "F:\\My Mail\\", std::nullopt},
      {"a tab inside a stored path is filtered", {{"F:\\My\tMail\\", 5}},
       "F:\\My\tMail\\", std::nullopt},
      {"the filtered name is what is found", {{"F:\\My Mail\\", 5}},
       "F:\\MyMail\\", 5},
      {"60 bytes are found", {{path60, 60}}, path60, 60},
      {"61 bytes are never found", {{path61, 61}}, path61, std::nullopt},
      {"blank records never match", {{"", 1}, {"F:\\A\\", 2}, {"", 3}},
       "F:\\A\\", 2},
      {"the last case-blind match wins without an exact one",
       {{"f:\\a\\", 1}, {"F:\\B\\", 2}, {"f:\\A\\", 3}}, "F:\\A\\", 3},
      {"the first exact match ends the search",
       {{"F:\\A\\", 1}, {"F:\\A\\", 2}}, "F:\\A\\", 1},
      {"case-blind matches before the exact one count",
       {{"f:\\a\\", 1}, {"F:\\A\\", 2}, {"f:\\a\\", 3}}, "F:\\A\\", 2},
      {"case-blind matches after the exact one do not",
       {{"F:\\A\\", 1}, {"f:\\a\\", 2}}, "F:\\A\\", 1},
      {"two cases, the first path", {{"F:\\Mail\\", 10}, {"F:\\MAIL\\", 20}},
       "F:\\Mail\\", 10},
      {"two cases, the second path", {{"F:\\Mail\\", 10}, {"F:\\MAIL\\", 20}},
       "F:\\MAIL\\", 20},
      {"two cases, a third spelling", {{"F:\\Mail\\", 10}, {"F:\\MAIL\\", 20}},
       "f:\\mail\\", 20},
      {"two cases, reversed", {{"F:\\MAIL\\", 20}, {"F:\\Mail\\", 10}},
       "F:\\Mail\\", 10},
      {"leading blanks: never exact, the last case-blind match",
       {{"F:\\A\\", 1}, {"f:\\a\\", 2}}, " F:\\A\\", 2},
      {"records beyond those of the last run still match",
       {{"F:\\A\\", 1}, {"F:\\B\\", 2}, {"F:\\C\\", 3}, {"F:\\D\\", 4}},
       "F:\\D\\", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ": " + ::testing::PrintToString(row.path));
    EXPECT_EQ(Lookup(row.records, row.path), row.expected);
  }
}

TEST(StateFileTest, LookupOverManyRecords) {
  // Many records of one name in two spellings: the answer is the last
  // case-blind match before (and including) the first exact match.
  std::vector<std::pair<std::string, int16_t>> records;
  for (int16_t i = 0; i < 300; ++i)
    records.emplace_back(i == 200 ? "F:\\Exact\\" : (i % 2 ? "f:\\exact\\" : "F:\\EXACT\\"), i);
  // All four spellings are areas of one run, each with its own answer.
  const SavedStates states =
      Load(records, {"F:\\Exact\\", "f:\\exact\\", "F:\\EXACT\\", "F:\\eXACT\\"});
  EXPECT_EQ(states.LookupLastNumber("F:\\Exact\\"), std::optional<int16_t>(200));
  EXPECT_EQ(states.LookupLastNumber("f:\\exact\\"), std::optional<int16_t>(1));
  EXPECT_EQ(states.LookupLastNumber("F:\\EXACT\\"), std::optional<int16_t>(0));
  EXPECT_EQ(states.LookupLastNumber("F:\\eXACT\\"), std::optional<int16_t>(299));
}

// The number's two bytes read the same on every machine: low byte first,
// each byte unsigned (a signed char would turn 0x80 in the low byte into
// -128), the pair two's complement; name bytes of 128 and more stay.
TEST(StateFileTest, LoadFixedBytes) {
  struct Row {
    std::string number;
    int16_t expected;
  };
  const Row rows[] = {
      {"\x75\x00"s, 117},   {"\xfe\xff", -2},      {"\xff\xff", -1},
      {"\xff\x7f", 32767},  {"\x00\x80"s, -32768}, {"\x80\x00"s, 128},
      {"\x01\x80", -32767}, {"\x80\xff", -128},    {"\xff\x00"s, 255},
  };
  const std::string name = "\xff\x80\xe9" + std::string(57, '\xff');
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.number));
    const SavedStates saved = LoadFile(name + row.number, {name});
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.LookupLastNumber(name),
              std::optional<int16_t>(row.expected));
    EXPECT_EQ(EncodeStateRecord(name, row.expected), name + row.number);
  }
}

// A plain walk over all records in file order, the way the lookup is told:
// a record's name without its bytes of code 32 or less, compared.
std::optional<int16_t> Walk(const Records& records, const std::string& path) {
  std::string key = UpperCaseForTest(path);
  std::optional<int16_t> found;
  for (const auto& [areaName, number] : records) {
    std::string name;
    for (char c : areaName)
      if (static_cast<unsigned char>(c) > 32) name.push_back(c);
    if (UpperCaseForTest(name) == key) found = number;
    if (name == path) break;
  }
  return found;
}

TEST(StateFileTest, LoadStreamsTheFileRecordByRecord) {
  // Far more records than one read takes, the interesting ones around the
  // places where reads end, a cut last record, and reads that end inside
  // records.
  const std::vector<std::string> areas = {"F:\\A\\", "f:\\a\\", "F:\\B\\",
                                          "F:\\Last\\", "F:\\None\\", "",
                                          "  F:\\A\\"};
  Records records;
  for (int i = 0; i < 10000; ++i) {
    std::string name = "junk" + std::to_string(i);
    if (i == 4095) name = "f:\\A\\";
    if (i == 8191) name = "f:\\a\\";
    if (i == 4096) name = "F:\\A\\";
    if (i == 4097 || i == 9000) name = "F:\\a\\";
    if (i == 7) name = "F:\\B\\";
    if (i == 8192) name = "f:\\b\\";
    records.emplace_back(name, static_cast<int16_t>(i));
  }
  std::string file;
  for (const auto& [name, number] : records)
    file += EncodeStateRecord(name, number);
  file += "F:\\Last\\";  // cut: its number is 0
  records.emplace_back("F:\\Last\\", 0);
  testing::TempDir dir;
  testing::WriteFile(dir / "GumBit.Dat", file);
  for (size_t maxRead : {size_t{0}, size_t{1000}, size_t{61}}) {
    SCOPED_TRACE(maxRead);
    testing::TestPlatform platform;
    platform.maxRead = maxRead;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const SavedStates saved = LoadSavedStates(platform, areas);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(saved.size(), records.size());
    for (const std::string& area : areas) {
      if (area.empty()) continue;
      SCOPED_TRACE(area);
      EXPECT_EQ(saved.LookupLastNumber(area), Walk(records, area));
    }
    EXPECT_EQ(saved.LookupLastNumber("F:\\A\\"), std::optional<int16_t>(4096));
    EXPECT_EQ(saved.LookupLastNumber("f:\\a\\"), std::optional<int16_t>(8191));
    EXPECT_EQ(saved.LookupLastNumber("  F:\\A\\"), std::optional<int16_t>(9000));
    EXPECT_EQ(saved.LookupLastNumber("F:\\B\\"), std::optional<int16_t>(7));
    EXPECT_EQ(saved.LookupLastNumber("F:\\Last\\"), std::optional<int16_t>(0));
    EXPECT_EQ(saved.LookupLastNumber("F:\\None\\"), std::nullopt);
  }
}

TEST(StateFileTest, RecallOfRecordTellsWhetherTheRecordIsFoundAgain) {
  // Each path's own record, written and loaded again, is found exactly when
  // RecallOfRecord says so; where not, it tells why.
  struct Row {
    std::string path;
    RecordRecall recall;
  };
  const Row rows[] = {
      {"F:\\General\\", RecordRecall::kFound},
      {"areas/General/", RecordRecall::kFound},
      {PathOfLength(60), RecordRecall::kFound},
      {PathOfLength(61), RecordRecall::kTooLong},
      {PathOfLength(200), RecordRecall::kTooLong},
      {"   F:\\General\\", RecordRecall::kFound},  // leading blanks trimmed
      // Leading blanks count in the 60 bytes a record keeps.
      {"  " + PathOfLength(58), RecordRecall::kFound},
      {"   " + PathOfLength(58), RecordRecall::kTooLong},
      {"F:\\My Mail\\", RecordRecall::kBlank},
      {"F:\\Local \\", RecordRecall::kBlank},  // a line's trailing blank
      {"F:\\Tab\there\\", RecordRecall::kControlCode},
      {"\tF:\\Tab\\", RecordRecall::kControlCode},
      {"F:\\a\x01" "b\\", RecordRecall::kControlCode},
      {"F:\\a\0b\\"s, RecordRecall::kControlCode},
      {"F:\\\xff\x7f\\", RecordRecall::kFound},
      // The first of them is named.
      {"F:\\a\tb c\\", RecordRecall::kControlCode},
      {"F:\\a b\tc\\", RecordRecall::kBlank},
      // Both: the blank is named, also where it lies past the 60 bytes.
      {"F:\\My Mail\\" + PathOfLength(60), RecordRecall::kBlank},
      {PathOfLength(60) + " x\\", RecordRecall::kBlank},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(RecallOfRecord(row.path), row.recall);
    EXPECT_EQ(Lookup({{row.path, 7}}, row.path).has_value(),
              row.recall == RecordRecall::kFound);
  }
}

}  // namespace
}  // namespace gumbit
