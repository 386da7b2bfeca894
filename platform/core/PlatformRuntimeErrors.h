// The runtime's own error classes: range checks, exhausted memory, interface
// casts, integer division by zero and file-stream failures. Buffers raise
// them with the system's messages ("Index out of range = %u", "Out of
// memory", ...).
//
// Ownership: exceptions are values. Threads: no shared state.
#pragma once

#include "platform/core/PlatformExceptions.h"

#define PN_RUNTIME_ERROR_CLASS(Name, Base)                                                         \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
        const char* ClassName() const override { return #Name; }                                  \
    };

PN_RUNTIME_ERROR_CLASS(ERangeError, Exception)     // index, channel, row or column out of range
PN_RUNTIME_ERROR_CLASS(EOutOfMemory, Exception)    // "Out of memory"
PN_RUNTIME_ERROR_CLASS(EIntfCastError, Exception)  // interface cast of an unsupported object
PN_RUNTIME_ERROR_CLASS(EDivByZero, Exception)      // integer division by zero
PN_RUNTIME_ERROR_CLASS(EFCreateError, EStreamError) // a file could not be created
PN_RUNTIME_ERROR_CLASS(EFOpenError, EStreamError)   // a file could not be opened

#undef PN_RUNTIME_ERROR_CLASS

// Messages of the runtime errors above.
inline constexpr const char* SOutOfMemory = "Out of memory";
inline constexpr const char* SIntfCastError = "Interface not supported";
inline constexpr const char* SDivByZero = "Division by zero";
inline constexpr const char* SReadError = "Stream read error";
