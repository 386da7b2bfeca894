/*
 * Counts every heap allocation per thread without locks. Each thread takes a slot from a fixed
 * array at its first allocation and keeps a pointer to it in a thread-local. The allocation entry
 * points only bump that slot's counter; in a plain build these are replaced C allocator functions,
 * under a sanitizer a malloc hook. TAllocationWindow copies every counter at Open and at Close,
 * names the slots from /proc, and reports the per-slot differences. Its vectors are sized once in
 * the constructor, so Open and Close write into them without growing them.
 */
#include "tests/support/allocation/CountingAllocator.h"

#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Set either by clang's __has_feature test or by GCC's __SANITIZE_* macros, so both compilers take
// the hook path under ASan or TSan.
#define PN_COUNT_THROUGH_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PN_COUNT_THROUGH_SANITIZER 1
#endif

namespace {

// One thread's counter. Slots are never given back: a thread that ends keeps
// its count, so a window still sees what it allocated before it ended.
struct TSlot {
    std::atomic<int> Tid{0};
    std::atomic<std::uint64_t> Count{0};
};

constexpr std::size_t MaxSlots = 8192;
TSlot GSlots[MaxSlots];              // the last one counts every thread beyond the others
std::atomic<std::size_t> GUsed{0};   // slots handed out
// constinit makes the pointer constant-initialised, so reading it from inside an allocation needs
// no run-time initialisation of the thread-local.
thread_local constinit TSlot* GMine = nullptr;

TSlot* TakeSlot() {
    // The relaxed fetch_add gives each thread a distinct index; past 8192 every further thread
    // shares the last slot, e.g. index 9000 maps to 8191, whose Tid is that of whichever thread
    // took it last.
    const std::size_t Index = GUsed.fetch_add(1, std::memory_order_relaxed);
    TSlot* Slot = &GSlots[Index < MaxSlots ? Index : MaxSlots - 1];
    // The recorded TID is what the window later uses to find /proc/self/task/TID/comm for this
    // slot.
    Slot->Tid.store(static_cast<int>(::syscall(SYS_gettid)), std::memory_order_relaxed);
    return Slot;
}

inline void CountOne() {
    TSlot* Slot = GMine;
    // A thread's first allocation takes its slot; GMine caches it for all later ones on that
    // thread.
    if (!Slot)
        GMine = Slot = TakeSlot();
    Slot->Count.fetch_add(1, std::memory_order_relaxed);
}

// GUsed keeps growing past MaxSlots when threads share the last slot, so it is capped here.
std::size_t SlotsInUse() { return std::min(GUsed.load(std::memory_order_acquire), MaxSlots); }

std::string ThreadName(int ATid) {
    // comm holds the name and a newline, which getline drops; for a thread that has ended the file
    // cannot be opened, and the empty string comes back.
    std::ifstream In("/proc/self/task/" + std::to_string(ATid) + "/comm");
    std::string Name;
    if (!std::getline(In, Name))
        return {};
    return Name;
}

} // namespace

#if defined(PN_COUNT_THROUGH_SANITIZER)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));

namespace {
void CountingHook(const volatile void*, std::size_t) { CountOne(); }
// The hook is installed by a namespace-scope initialiser, at static initialisation; no free hook
// is given, so frees are not counted.
[[maybe_unused]] const int GHookInstalled = __sanitizer_install_malloc_and_free_hooks(&CountingHook, nullptr);
} // namespace

#else

extern "C" {
// glibc's own allocator entry points; the replacements below count and then forward to these
// rather than to the replaced names.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);

void* malloc(std::size_t ASize) noexcept {
    CountOne();
    return __libc_malloc(ASize);
}

void* calloc(std::size_t ACount, std::size_t ASize) noexcept {
    CountOne();
    return __libc_calloc(ACount, ASize);
}

void* realloc(void* APtr, std::size_t ASize) noexcept {
    // A realloc to 0 frees; every other one may take new memory.
    if (ASize != 0)
        CountOne();
    return __libc_realloc(APtr, ASize);
}

void* memalign(std::size_t AAlignment, std::size_t ASize) noexcept {
    CountOne();
    return __libc_memalign(AAlignment, ASize);
}

void* aligned_alloc(std::size_t AAlignment, std::size_t ASize) noexcept {
    CountOne();
    // Forwards to the same memalign entry point as memalign itself, with the alignment and size
    // unchanged.
    return __libc_memalign(AAlignment, ASize);
}

int posix_memalign(void** AResult, std::size_t AAlignment, std::size_t ASize) noexcept {
    // Alignments that are not a power of two or not a multiple of sizeof(void*) return EINVAL
    // uncounted, e.g. 24 or, with 8-byte pointers, 4; AResult is written only on success.
    if (AAlignment % sizeof(void*) != 0 || (AAlignment & (AAlignment - 1)) != 0)
        return EINVAL;
    CountOne();
    void* Block = __libc_memalign(AAlignment, ASize);
    if (!Block)
        return ENOMEM;
    *AResult = Block;
    return 0;
}

void* valloc(std::size_t ASize) noexcept {
    CountOne();
    return __libc_valloc(ASize);
}

void* pvalloc(std::size_t ASize) noexcept {
    CountOne();
    return __libc_pvalloc(ASize);
}
} // extern "C"

#endif

std::uint64_t AllocationsOfCallingThread() {
    TSlot* Slot = GMine;
    // A thread that has never allocated has no slot and reports 0.
    return Slot ? Slot->Count.load(std::memory_order_relaxed) : 0;
}

int CallingThreadTid() { return static_cast<int>(::syscall(SYS_gettid)); }

std::vector<std::string> LiveThreadNames() {
    std::vector<std::string> Names;
    // Each entry of /proc/self/task is a directory named by a TID, parsed here as a number.
    for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task"))
        Names.push_back(ThreadName(std::stoi(Task.path().filename().string())));
    return Names;
}

TAllocationWindow::TAllocationWindow() {
    // Room for every slot, so that Close allocates nothing before it reads.
    FOpen.assign(MaxSlots, 0);
    FClose.assign(MaxSlots, 0);
    FTids.assign(MaxSlots, 0);
    FOpenNames.assign(MaxSlots, {});
    FNames.assign(MaxSlots, {});
}

void TAllocationWindow::Open() {
    const std::size_t Named = SlotsInUse();
    // Only slots handed out so far are named, but counts are copied for all slots, so a slot taken
    // after Open starts from its 0.
    for (std::size_t I = 0; I < Named; ++I)
        FOpenNames[I] = ThreadName(GSlots[I].Tid.load(std::memory_order_relaxed));
    for (std::size_t I = 0; I < MaxSlots; ++I)
        FOpen[I] = GSlots[I].Count.load(std::memory_order_relaxed);
}

void TAllocationWindow::Close() {
    for (std::size_t I = 0; I < MaxSlots; ++I)
        FClose[I] = GSlots[I].Count.load(std::memory_order_relaxed);
    FSlots = SlotsInUse();
    for (std::size_t I = 0; I < FSlots; ++I) {
        FTids[I] = GSlots[I].Tid.load(std::memory_order_relaxed);
        FNames[I] = ThreadName(FTids[I]);
    }
    // A number the system has handed to a newer thread names that one: an
    // older slot of the same number keeps the name it had at Open.
    for (std::size_t I = 0; I < FSlots; ++I)
        for (std::size_t Later = I + 1; Later < FSlots; ++Later)
            if (FTids[Later] == FTids[I]) {
                // e.g. TID 1234 in slots 2 and 5: slot 2 keeps its Open name, slot 5 keeps the
                // current one.
                FNames[I] = FOpenNames[I];
                break;
            }
}

std::vector<TThreadAllocations> TAllocationWindow::Threads() const {
    std::vector<TThreadAllocations> Result;
    for (std::size_t I = 0; I < FSlots; ++I) {
        // Counters only grow, so this unsigned difference of the two snapshots is the slot's
        // allocations within the window.
        const std::uint64_t Count = FClose[I] - FOpen[I];
        if (Count == 0)
            continue;
        // Prefers the name at Close, then the one at Open, then "(ended)" when neither could be
        // read.
        std::string Name = !FNames[I].empty() ? FNames[I] : !FOpenNames[I].empty() ? FOpenNames[I] : "(ended)";
        Result.push_back({FTids[I], std::move(Name), Count});
    }
    return Result;
}

std::uint64_t TAllocationWindow::CountOf(const std::string& APrefix) const {
    std::uint64_t Sum = 0;
    for (const TThreadAllocations& T : Threads())
        if (T.Name.rfind(APrefix, 0) == 0)
            Sum += T.Count;
    return Sum;
}

std::uint64_t TAllocationWindow::Total() const {
    std::uint64_t Sum = 0;
    // Unlike Threads, slots with no allocations are not skipped; they add zero.
    for (std::size_t I = 0; I < FSlots; ++I)
        Sum += FClose[I] - FOpen[I];
    return Sum;
}
