// Names between the program's bytes and the 16-bit units of a system that
// keeps its names in UTF-16 (Windows).
//
// The bytes are WTF-8: UTF-8, where a lone surrogate unit (which such a
// system allows in a name) is written as its own three-byte sequence. So
// every name the system lists comes back to the very same units when the
// program hands it back, whatever it holds. Bytes that are not UTF-8 (a
// control file written in an old 8-bit character set) stand for the
// character of the same code in ISO 8859-1, one byte each; such a name
// reaches the system, but the system never lists it back in those bytes.
#ifndef GUMBIT_PLATFORM_WIDE_NAMES_H_
#define GUMBIT_PLATFORM_WIDE_NAMES_H_

#include <string>
#include <string_view>

namespace gumbit {

std::u16string WideFromBytes(std::string_view bytes);
std::string BytesFromWide(std::u16string_view wide);

}  // namespace gumbit

#endif  // GUMBIT_PLATFORM_WIDE_NAMES_H_
