// Message numbers, read from the names the directory search finds: the
// number a name stands for (its numeric value without the last four
// characters, rounded halves to even; outside 16 bits the run stops with
// "Overflow"), and the order the walk takes an area's names in.
#ifndef GUMBIT_SCAN_MESSAGE_NUMBER_H_
#define GUMBIT_SCAN_MESSAGE_NUMBER_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace gumbit {

/// The number a found file name stands for.
int16_t MessageNumberOf(std::string_view foundName);
/// The same number; nothing where MessageNumberOf stops with "Overflow".
std::optional<int16_t> TryMessageNumberOf(std::string_view foundName);
/// The same number before its 16-bit range is checked: the order of the
/// walk, so a name outside the range sorts to its end (or start) and stops
/// the run only when the walk reaches it.
double MessageOrderOf(std::string_view foundName);

}  // namespace gumbit

#endif  // GUMBIT_SCAN_MESSAGE_NUMBER_H_
