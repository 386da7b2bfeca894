#include "primitives/signal/SignalMemory.h"

#include "platform/memory/PlatformMemory.h"

#include <new>

namespace {
// A cache line: the widest vector loads of the transforms never straddle two.
constexpr std::align_val_t kAlignment{64};
} // namespace

bool SignalMemoryFits(std::size_t bytes) {
    if (bytes < kSignalCheckedRequestBytes) return true;
    return static_cast<unsigned long long>(bytes) <= PlatformAvailableMemoryBytes();
}

void* SignalAlloc(std::size_t bytes) {
    if (bytes == 0 || !SignalMemoryFits(bytes)) return nullptr;
    return ::operator new(bytes, kAlignment, std::nothrow);
}

void SignalFree(void* block) {
    if (block) ::operator delete(block, kAlignment);
}
