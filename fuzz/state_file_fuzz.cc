// Fuzz target: the area state file loader and the area lookup.
//
// Input: one mode byte, one path field (length byte, bytes), then the bytes
// of "GumBit.Dat". The mode can instead take the path from a loaded record
// (raw, filtered, case-flipped, with blanks around it), so lookups hit.
// Checks: the loader takes one record per started 62 bytes, the last one
// completed with zeros; the lookup, with the records streamed from the file
// through the loader, agrees with a plain walk over them in file order by
// their names without any byte of code 32 or less; a record encodes to its
// path (cut or blank-padded to 60 bytes) and its number, low byte first.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/state_file.h"
#include "fuzz_check.h"
#include "memory_platform.h"

namespace {

using gumbit::fuzz::Show;

using gumbit::fuzz::Upper;

std::string FlipCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return std::string(text.substr(b, e - b));
}

// The last case-blind match of the trimmed path, up to and including the
// first record whose name is exactly the path.
std::optional<int16_t> Lookup(const std::vector<std::string>& names,
                              const std::vector<int16_t>& numbers,
                              std::string_view path) {
  const std::string key = Upper(Trim(path));
  std::optional<int16_t> result;
  for (size_t i = 0; i < names.size(); ++i) {
    if (Upper(names[i]) == key) result = numbers[i];
    if (names[i] == path) break;
  }
  return result;
}

std::string ShowNumber(std::optional<int16_t> n) {
  return n ? std::to_string(*n) : std::string("none");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gumbit::fuzz::Cursor in(data, size);
  const uint8_t mode = in.Byte();
  std::string path(in.Field());
  const std::string_view bytes = in.Rest();

  // The records, plainly: one per started 62 bytes, the last one
  // zero-filled; a name loses every byte of code 32 or less.
  const size_t count = (bytes.size() + 61) / 62;
  std::vector<std::string> fields;
  std::vector<std::string> names;
  std::vector<int16_t> numbers;
  for (size_t i = 0; i < count; ++i) {
    std::string raw(bytes.substr(i * 62, 62));
    raw.resize(62, '\0');
    const auto low = static_cast<uint8_t>(raw[60]);
    const auto high = static_cast<uint8_t>(raw[61]);
    const int value = low + 256 * high;
    const auto number = static_cast<int16_t>(value >= 32768 ? value - 65536 : value);
    std::string name;
    for (char c : raw.substr(0, 60))
      if (static_cast<uint8_t>(c) > 32) name += c;
    fields.push_back(raw.substr(0, 60));
    names.push_back(name);
    numbers.push_back(number);
  }

  // Lookup, with a path of the input or one made from a record.
  if (count > 0 && (mode & 7) != 0) {
    const size_t pick = (mode >> 3) % count;
    switch (mode & 7) {
      case 1: path = fields[pick]; break;
      case 2: path = names[pick]; break;
      case 3: path = FlipCase(names[pick]); break;
      case 4: path = "  " + names[pick] + " "; break;
      case 5: path = " " + FlipCase(names[pick]); break;
      case 6: path = names[pick] + path; break;
      default: path = path + names[pick]; break;
    }
  }
  // The file is loaded for the path (and for a second spelling of it, which
  // must not disturb its answer), with reads cut short by the input.
  gumbit::testing::MemoryPlatform platform;
  platform.current["GumBit.Dat"].bytes = std::string(bytes);
  platform.readSize = [mode](size_t n) {
    return (mode & 0x80) != 0 ? 1 + n / 2 : n;
  };
  const gumbit::SavedStates saved =
      gumbit::LoadSavedStates(platform, {path, FlipCase(path)});
  FUZZ_CHECK(saved.size() == count, std::to_string(saved.size()) +
                                        " records of " +
                                        std::to_string(bytes.size()) + " bytes");
  const std::optional<int16_t> got = saved.LookupLastNumber(path);
  if (path.find_first_not_of(' ') == std::string::npos) {
    // Never looked up (an empty area entry): the table keeps no answer.
    FUZZ_CHECK(!got, "blank path " + Show(path) + ": " + ShowNumber(got));
  } else {
    const std::optional<int16_t> want = Lookup(names, numbers, path);
    FUZZ_CHECK(got == want, "path " + Show(path) + ": " + ShowNumber(got) +
                                " want " + ShowNumber(want));
  }

  // Writing: 62 bytes, the path cut or padded to 60 bytes, then the number
  // low byte first.
  const int16_t number = count > 0 ? numbers[0] : static_cast<int16_t>(size);
  const std::string record = gumbit::EncodeStateRecord(path, number);
  FUZZ_CHECK(record.size() == 62, std::to_string(record.size()));
  std::string field = path.substr(0, 60);
  field.resize(60, ' ');
  const auto bits = static_cast<uint16_t>(number);
  FUZZ_CHECK(record.substr(0, 60) == field &&
                 static_cast<uint8_t>(record[60]) == (bits & 0xFF) &&
                 static_cast<uint8_t>(record[61]) == (bits >> 8),
             "path " + Show(path) + " gave " + Show(record));
  return 0;
}
