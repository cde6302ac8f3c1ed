// Text operations. A text is a std::string of raw bytes (NUL and 255 may both
// occur) in the console's 8-bit character set; only a to z have a letter case.
#ifndef GUMBIT_TEXT_TEXT_H_
#define GUMBIT_TEXT_TEXT_H_

#include <string>
#include <string_view>

namespace gumbit {

/// The one letter-case rule of the program, byte by byte: a to z become A
/// to Z; every other byte (128 to 255 included) stays.
constexpr unsigned char UpperByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A'))
                                : c;
}
/// A control code: a byte below 32. The blank (32) is none, nor are 127
/// and the bytes from 128 on. (A message's file name holding one is no
/// message; the sender's field loses them.)
constexpr bool IsControlCode(unsigned char c) { return c < 32; }
/// A blank or a control code: a byte of 32 or below, what a name or an
/// area path never counts as a byte of its own. 127 is not one.
constexpr bool IsBlankOrControlCode(unsigned char c) {
  return c == ' ' || IsControlCode(c);
}
/// A control code or DEL (127): the bytes a diagnostic shows in caret
/// notation, as no terminal shows them as themselves.
constexpr bool IsControlCodeOrDel(unsigned char c) {
  return IsControlCode(c) || c == 127;
}
/// A blank, a control code or DEL (127): what a command-line argument may
/// be made of and still be nothing the caller meant as a word.
constexpr bool IsBlankControlCodeOrDel(unsigned char c) {
  return c == ' ' || IsControlCodeOrDel(c);
}
/// UpperByte over a whole text.
std::string UpperCase(std::string_view text);
/// Equal length and equal bytes once both are upper-cased.
bool EqualAnyCase(std::string_view a, std::string_view b);
/// Removes blanks (code 32 only, never tabs) at the start.
std::string TrimLeft(std::string_view text);
/// Removes blanks (code 32 only, never tabs) at the end.
std::string TrimRight(std::string_view text);
/// The text without its control codes, the other bytes in order: blanks
/// stay (the sender field of a message).
std::string WithoutControlCodes(std::string_view text);

}  // namespace gumbit

#endif  // GUMBIT_TEXT_TEXT_H_
