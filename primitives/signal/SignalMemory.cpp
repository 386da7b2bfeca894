#include "primitives/signal/SignalMemory.h"

#include "platform/memory/PlatformMemory.h"

#include <new>

namespace {
constexpr std::align_val_t kAlignment{32};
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
