#include "platform/wide_names.h"

#include <cstdint>

namespace gumbit {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point of the well-formed sequence at `pos`, and its length in
// `length`; 0 as the length when the bytes there are not one. Surrogate
// code points are accepted alone (WTF-8), never written where a four-byte
// sequence belongs: a pair always comes as four bytes.
uint32_t Decode(std::string_view bytes, size_t pos, size_t* length) {
  *length = 0;
  const auto at = [&](size_t i) {
    return static_cast<unsigned char>(bytes[pos + i]);
  };
  const size_t left = bytes.size() - pos;
  const unsigned char lead = at(0);
  if (lead < 0x80) {
    *length = 1;
    return lead;
  }
  size_t need = 0;
  uint32_t code = 0;
  uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
    code = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    code = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (left < need) return 0;
  for (size_t i = 1; i < need; ++i) {
    if (!IsContinuation(at(i))) return 0;
    code = (code << 6) | (at(i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF) return 0;
  *length = need;
  return code;
}

void Append(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::u16string WideFromBytes(std::string_view bytes) {
  std::u16string wide;
  wide.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    size_t length = 0;
    uint32_t code = Decode(bytes, pos, &length);
    if (length == 0) {
      // Not UTF-8: the byte's own code.
      wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[pos]));
      ++pos;
      continue;
    }
    pos += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      wide += static_cast<char16_t>(0xD800 + (code >> 10));
      wide += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      wide += static_cast<char16_t>(code);
    }
  }
  return wide;
}

std::string BytesFromWide(std::u16string_view wide) {
  std::string bytes;
  bytes.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t unit = wide[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() &&
        wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      uint32_t low = wide[++i];
      Append(bytes, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      Append(bytes, unit);  // a lone surrogate as its own sequence
    }
  }
  return bytes;
}

}  // namespace gumbit
