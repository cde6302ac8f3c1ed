// Shared helpers of the fuzz targets: a check that aborts (so libFuzzer
// records the input as a crash, in any build mode), a readable dump of a
// byte string, and the small cursor the targets use to cut their input into
// fields.
#ifndef GUMBIT_FUZZ_FUZZ_CHECK_H_
#define GUMBIT_FUZZ_FUZZ_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <string_view>

namespace gumbit::fuzz {

/// Bytes as C-escaped text, for failure reports.
inline std::string Show(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  out += '"';
  return out;
}

[[noreturn]] inline void Fail(const char* file, int line, const char* what,
                              const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, what,
               detail.c_str());
  std::abort();
}

}  // namespace gumbit::fuzz

// CHECK(condition, detail-expression): detail is only built on failure.
#define FUZZ_CHECK(cond, detail)                                   \
  do {                                                             \
    if (!(cond)) ::gumbit::fuzz::Fail(__FILE__, __LINE__, #cond,   \
                                      std::string(detail));        \
  } while (0)

namespace gumbit::fuzz {

/// Reads the fuzz input front to back; past the end every read gives 0 or
/// an empty field, so any input is valid.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}

  uint8_t Byte() { return at_ < size_ ? static_cast<uint8_t>(data_[at_++]) : 0; }
  /// A field of `Byte()` bytes (fewer when the input ends).
  std::string_view Field() { return Take(Byte()); }
  std::string_view Take(size_t count) {
    size_t n = count < size_ - at_ ? count : size_ - at_;
    std::string_view out(data_ + at_, n);
    at_ += n;
    return out;
  }
  std::string_view Rest() { return Take(size_ - at_); }

 private:
  const char* data_;
  size_t size_;
  size_t at_ = 0;
};

/// A small deterministic generator for piece sizes and the like, seeded
/// from the input so every run of one input does the same.
class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {
    if (state_ == 0) state_ = 1;  // xorshift never leaves 0
  }
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  /// 0 .. bound-1 (0 when bound is 0).
  size_t Below(size_t bound) { return bound == 0 ? 0 : Next() % bound; }

 private:
  uint32_t state_;
};

// a to z made A to Z, as the checks' own upper-casing (independent of the
// program's).
inline std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// The fuzzer's bytes with each 0xFE k pair replaced by listed name k (modulo
// the count), in random letter case, so that names occur often.
inline std::string PlantNames(std::string_view raw,
                              const std::vector<std::string>& names, Rng& rng) {
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (static_cast<uint8_t>(raw[i]) == 0xFE && i + 1 < raw.size() && !names.empty()) {
      std::string name = names[static_cast<uint8_t>(raw[++i]) % names.size()];
      for (char& c : name)
        if (c >= 'A' && c <= 'Z' && (rng.Next() & 1)) c = static_cast<char>(c + 32);
      text += name;
    } else {
      text += raw[i];
    }
  }
  return text;
}

}  // namespace gumbit::fuzz

#endif  // GUMBIT_FUZZ_FUZZ_CHECK_H_
