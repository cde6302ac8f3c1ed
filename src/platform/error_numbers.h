// Error numbers of the platform interface that not every system defines.
// Where the C library has the number, it is that number; elsewhere it is
// one of the platform's own, above every number the C library uses, and
// only that platform's implementation reports it.
#ifndef GUMBIT_PLATFORM_ERROR_NUMBERS_H_
#define GUMBIT_PLATFORM_ERROR_NUMBERS_H_

#include <cerrno>

namespace gumbit {

/// The user's disk quota is used up.
#ifdef EDQUOT
constexpr int kErrorQuotaExceeded = EDQUOT;
#else
constexpr int kErrorQuotaExceeded = 4001;
#endif

/// No medium in the drive: the drive is not ready.
#ifdef ENOMEDIUM
constexpr int kErrorNoMedium = ENOMEDIUM;
#else
constexpr int kErrorNoMedium = 4002;
#endif

/// The medium is of a kind the system cannot read.
#ifdef EMEDIUMTYPE
constexpr int kErrorWrongMedium = EMEDIUMTYPE;
#else
constexpr int kErrorWrongMedium = 4003;
#endif

}  // namespace gumbit

#endif  // GUMBIT_PLATFORM_ERROR_NUMBERS_H_
