// The platform implementation this build uses, by its class, for code that
// extends it (the tests' capturing platform). The build compiles exactly
// one implementation; this header names the same one.
#ifndef GUMBIT_PLATFORM_NATIVE_PLATFORM_H_
#define GUMBIT_PLATFORM_NATIVE_PLATFORM_H_

#ifdef _WIN32
#include "platform/win32_platform.h"
namespace gumbit {
using NativePlatform = Win32Platform;
}  // namespace gumbit
#else
#include "platform/posix_platform.h"
namespace gumbit {
using NativePlatform = PosixPlatform;
}  // namespace gumbit
#endif

#endif  // GUMBIT_PLATFORM_NATIVE_PLATFORM_H_
