/*
 * Byte-wise helpers that read a view and hand back a new string or a yes or no, leaving the
 * caller's text as it was; letter case and control codes follow the inline rules of the header.
 */
#include "text/text.h"

namespace gumbit {

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(UpperByte(static_cast<unsigned char>(c)));
  return out;
}

bool EqualAnyCase(std::string_view a, std::string_view b) {
  // Upper-casing never changes a length, so unequal sizes settle it.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperByte(static_cast<unsigned char>(a[i])) !=
        UpperByte(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string TrimLeft(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return std::string(text.substr(start));
}

std::string TrimRight(std::string_view text) {
  // A text of blanks only brings this to 0 and gives an empty string.
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::string WithoutControlCodes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!IsControlCode(static_cast<unsigned char>(c))) out.push_back(c);
  return out;
}

}  // namespace gumbit
