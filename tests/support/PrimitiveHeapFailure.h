// Test kit for the out-of-memory paths of the primitives: runs a call with
// its first, second, ... heap request failing (through the primitives'
// failure hook) until a run makes no more requests than were allowed. Every
// failed run must return -9 and write nothing (or, where the caller allows
// it, fall back and write the full result); under asan a block kept by a
// failed run shows as a leak.
//
// Threads: test thread only; the hook is process-wide.
#pragma once

#include <gtest/gtest.h>

#include "primitives/dispatch/PrimitiveSupport.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Arms the hook for the lifetime of the object; disarms on the way out even
// when an assertion leaves the test.
class TPrimitiveHeapFailure {
public:
    explicit TPrimitiveHeapFailure(std::int32_t successes) { FailPrimitiveHeapAfter(successes); }
    ~TPrimitiveHeapFailure() { FailPrimitiveHeapAfter(-1); }
    TPrimitiveHeapFailure(const TPrimitiveHeapFailure&) = delete;
    TPrimitiveHeapFailure& operator=(const TPrimitiveHeapFailure&) = delete;
    bool Fired() const { return !PrimitiveHeapFailurePending(); }
};

// call() -> PrimitiveStatus; untouched() -> bool. `requests` receives how
// many heap requests the successful run made (so a test can insist that an
// entry allocates at all). `recovered() -> bool`, when given, judges a run
// that succeeded although a request was refused (a fast path whose extra
// memory is refused falls back to the plain one): true when that run wrote
// the result of a run with every request granted; it also restores the
// destination for the next run. Without it every refusal must give -9.
template <class Call, class Untouched, class Recovered = std::nullptr_t>
void ExpectNoMemoryOnEveryHeapRequest(const char* entry, Call call, Untouched untouched,
                                      std::int32_t* requests = nullptr, Recovered recovered = nullptr) {
    for (std::int32_t allowed = 0; allowed < 64; ++allowed) {
        TPrimitiveHeapFailure failure(allowed);
        const PrimitiveStatus status = call();
        if (!failure.Fired()) {
            EXPECT_GE(status, 0) << entry << " with every heap request granted";
            if (requests) *requests = allowed;
            return;
        }
        if constexpr (!std::is_null_pointer_v<Recovered>) {
            if (status == StatusOk) {
                EXPECT_TRUE(recovered()) << entry << ": heap request " << allowed
                                         << " refused, a success with another result";
                continue;
            }
        }
        EXPECT_EQ(status, StatusNoMemory) << entry << ": heap request " << allowed << " failed";
        EXPECT_TRUE(untouched()) << entry << ": wrote with heap request " << allowed << " failed";
    }
    ADD_FAILURE() << entry << " made more than 64 heap requests";
}
