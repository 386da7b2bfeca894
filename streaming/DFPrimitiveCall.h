// Calls into the process-wide primitive table for the buffers. A slot that
// neither a library nor a built-in filled raises EAbstractError instead of
// jumping through null. Statuses are returned for the few callers that read
// them.
//
// Threads: the table is read-only after start-up.
#pragma once

#include <utility>

#include "platform/core/PlatformExceptions.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"

template <class R, class... P, class... A> R CallPrimitive(R (*Slot)(P...), A&&... Args) {
    if (!Slot)
        throw EAbstractError("Primitive not available");
    return Slot(std::forward<A>(Args)...);
}
