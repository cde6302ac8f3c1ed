// Fuzz target: the control-file reader on arbitrary bytes.
//
// Checks the lists against a line cutter of its own, written from the
// reader's rules rather than from its code, and the invariants the rest of
// the run relies on: an area list that is empty or ends in one empty entry,
// area entries that end in "\" or "/", names without a to z, NUL, CR, LF or
// Ctrl-Z.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/control_file.h"
#include "fuzz_check.h"

namespace {

using gumbit::fuzz::Show;

constexpr char kCtrlZ = 26;

// The lines of a control file. The file ends at its first Ctrl-Z. A line
// ends at LF, or at CR together with an LF that follows it (NULs between
// them dropped); any byte other than NUL left after the last line end makes
// one more line. NULs are then dropped from every line.
std::vector<std::string> CutLines(std::string_view bytes) {
  std::string_view text = bytes.substr(0, bytes.find(kCtrlZ));
  std::vector<std::string> lines;
  auto keep = [&](std::string_view raw) {
    std::string line;
    for (char c : raw)
      if (c != '\0') line += c;
    lines.push_back(line);
  };
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n') {
      keep(text.substr(start, i - start));
      start = i = i + 1;
    } else if (text[i] == '\r') {
      keep(text.substr(start, i - start));
      size_t j = i + 1;
      while (j < text.size() && text[j] == '\0') ++j;
      start = i = (j < text.size() && text[j] == '\n') ? j + 1 : i + 1;
    } else {
      ++i;
    }
  }
  if (text.find_first_not_of('\0', start) != std::string_view::npos)
    keep(text.substr(start));
  return lines;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool IsMarker(const std::string& line) {
  return line.size() >= 4 && Upper(line[0]) == 'A' && Upper(line[1]) == 'R' &&
         Upper(line[2]) == 'E' && Upper(line[3]) == 'A';
}

gumbit::ControlFile Expected(std::string_view bytes) {
  gumbit::ControlFile out;
  std::vector<std::string> lines = CutLines(bytes);
  size_t i = 0;
  for (; i < lines.size() && !IsMarker(lines[i]); ++i) {
    if (i == 0) continue;  // the heading
    std::string name;
    for (char c : lines[i]) name += Upper(c);
    out.names.push_back(name);
  }
  if (i == lines.size()) return out;  // no marker line
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos ||
        static_cast<unsigned char>(line[first]) <= 32) {
      out.areas.emplace_back();
      continue;
    }
    std::string entry = line;
    if (entry.back() != '\\' && entry.back() != '/') entry += '\\';
    out.areas.push_back(entry);
  }
  out.areas.emplace_back();
  return out;
}

std::string ShowList(const std::vector<std::string>& list) {
  std::string out = "[";
  for (const auto& item : list) out += Show(item) + " ";
  return out + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  gumbit::ControlFile got = gumbit::ParseControlFile(bytes);

  FUZZ_CHECK(got.areas.empty() || got.areas.back().empty(),
             "areas " + ShowList(got.areas));
  for (size_t i = 0; i + 1 < got.areas.size(); ++i) {
    const std::string& area = got.areas[i];
    if (area.empty()) continue;
    FUZZ_CHECK(area.back() == '\\' || area.back() == '/', Show(area));
    size_t first = area.find_first_not_of(' ');
    FUZZ_CHECK(first != std::string::npos &&
                   static_cast<unsigned char>(area[first]) > 32,
               Show(area));
    for (char c : area)
      FUZZ_CHECK(c != '\0' && c != '\r' && c != '\n' && c != kCtrlZ,
                 Show(area));
  }
  for (const std::string& name : got.names)
    for (char c : name)
      FUZZ_CHECK(!(c >= 'a' && c <= 'z') && c != '\0' && c != '\r' &&
                     c != '\n' && c != kCtrlZ,
                 Show(name));

  gumbit::ControlFile want = Expected(bytes);
  FUZZ_CHECK(got.names == want.names,
             "names " + ShowList(got.names) + " want " + ShowList(want.names));
  FUZZ_CHECK(got.areas == want.areas,
             "areas " + ShowList(got.areas) + " want " + ShowList(want.areas));
  return 0;
}
