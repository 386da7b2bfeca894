/*
 * Formats printf-style text into a std::string in two passes: it measures the length on a copy of
 * the arguments, then writes into a string of exactly that size.
 */
#include "platform/core/PlatformExceptions.h"

#include <cstdarg>
#include <cstdio>

std::string Format(const char* AFormat, ...) {
    va_list Args;
    va_start(Args, AFormat);
    va_list Copy;
    va_copy(Copy, Args);
    int Length = std::vsnprintf(nullptr, 0, AFormat, Copy);
    va_end(Copy);
    // A format error gives a negative length and an empty result; the size + 1 below lets
    // vsnprintf put its terminating null in the string's own terminator slot.
    std::string Result(Length > 0 ? static_cast<size_t>(Length) : 0, '\0');
    if (Length > 0)
        std::vsnprintf(Result.data(), Result.size() + 1, AFormat, Args);
    va_end(Args);
    return Result;
}
