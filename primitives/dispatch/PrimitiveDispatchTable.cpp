/*
 * Expands the rows of PrimitiveEntries.inc several times, always in the same order. Row position
 * is therefore the one index shared by the slot enumeration, the process table Primitives, the
 * constant row data kSlots and the source table gSources. Until a step binds it, each slot of
 * Primitives holds a stub that reports the missing start-up call and ends the program. Binding a
 * step looks up each of its rows' exports in the library chosen by the name, unless built-ins are
 * forced. When that lookup is skipped or fails, it stores the row's built-in or null and records
 * where the slot came from.
 */
#include "primitives/dispatch/PrimitiveDispatchTable.h"

#include "platform/core/PlatformStartupCheck.h"
#include "platform/loader/LibraryLoader.h"
#include "primitives/dispatch/CBIPPILoader.h"
#include "primitives/dispatch/CBIPPSLoader.h"
#include "primitives/dispatch/PrimitiveBuiltins.h"

#include <cstring>
#include <string>

namespace {

// Every slot's index, by member name, in list order.
enum SlotIndex : std::size_t {
// Each row adds one enumerator, counting from 0, so the value is the row's position. A repeated
// row is keyed by its member name Slot, so two rows naming the same member would not compile.
#define PN_ENTRY(State, Step, Entry, Result, Params) kSlotOf_##Entry,
#define PN_ENTRY_AGAIN(State, Step, Entry, Slot, Result, Params) kSlotOf_##Slot,
#include "primitives/dispatch/PrimitiveEntries.inc"
#undef PN_ENTRY
#undef PN_ENTRY_AGAIN
};

// Declared here so that the stubs below can call it; the index lets it name the slot through
// kSlots.
[[noreturn]] void CalledBeforeStartup(std::size_t index);

// What a slot of the process-wide table holds until start-up binds it: a
// function of the slot's exact type that names the entry and the start-up
// call and ends the program (a primitive answers with status codes only, so
// a call that cannot run must not return one).
template <std::size_t Index, class Slot> struct UnboundEntry;
// Each instantiation takes the slot's own parameters and never returns, so R needs no value. Index
// keeps stubs for slots of the same type apart, so each stub reports its own slot.
template <std::size_t Index, class R, class... A> struct UnboundEntry<Index, R (*)(A...)> {
    static R Call(A...) { CalledBeforeStartup(Index); }
};

} // namespace

// One stub per row, in list order, initialising the table's members by position.
PrimitiveDispatchTable Primitives = {
#define PN_ENTRY(State, Step, Entry, Result, Params)                                               \
    &UnboundEntry<kSlotOf_##Entry, decltype(PrimitiveDispatchTable::Entry)>::Call,
#define PN_ENTRY_AGAIN(State, Step, Entry, Slot, Result, Params)                                   \
    &UnboundEntry<kSlotOf_##Slot, decltype(PrimitiveDispatchTable::Slot)>::Call,
#include "primitives/dispatch/PrimitiveEntries.inc"
#undef PN_ENTRY
#undef PN_ENTRY_AGAIN
};

namespace {

// The built-in a row names: its function where one exists, else null. The
// function is converted to the slot's exact type, so a built-in whose
// signature differs from the row's prototype does not compile.
#define PN_BUILTIN_Builtin(Entry) builtin::Entry
#define PN_BUILTIN_Forced(Entry) builtin::Entry
// Pending, NoBuiltin and ForcedPending rows have no built-in. A ForcedPending slot is always bound
// to null and recorded as NoEntry, because forced rows skip the lookup.
#define PN_BUILTIN_Pending(Entry) nullptr
#define PN_BUILTIN_NoBuiltin(Entry) nullptr
#define PN_BUILTIN_ForcedPending(Entry) nullptr

// For a plain row the export sought and the member name are the same. A repeated row seeks export
// Entry for member Slot, and PrimitiveSlotIndex finds it only by Slot.
constexpr std::array<PrimitiveSlotInfo, kPrimitiveSlotCount> kSlots = {{
#define PN_ENTRY(State, Step, Entry, Result, Params)                                               \
    {#Entry, #Entry, PrimitiveBindStep::Step, PrimitiveBuiltinState::State},
#define PN_ENTRY_AGAIN(State, Step, Entry, Slot, Result, Params)                                   \
    {#Entry, #Slot, PrimitiveBindStep::Step, PrimitiveBuiltinState::State},
#include "primitives/dispatch/PrimitiveEntries.inc"
#undef PN_ENTRY
#undef PN_ENTRY_AGAIN
}};

// Calls visit(index, slot, builtin) for every slot of the table, with the
// slot as a typed reference and the row's built-in converted to its type.
template <class Table, class Visit> void ForEachSlot(Table& table, Visit&& visit) {
    // Incremented once per row as the rows expand, so it matches the enumerators and the kSlots
    // positions.
    std::size_t index = 0;
#define PN_ENTRY(State, Step, Entry, Result, Params)                                               \
    PN_ENTRY_AGAIN(State, Step, Entry, Entry, Result, Params)
// For a row without a built-in, this yields a null pointer of the slot's type.
#define PN_ENTRY_AGAIN(State, Step, Entry, Slot, Result, Params)                                   \
    visit(index++, table.Slot,                                                                     \
          static_cast<decltype(PrimitiveDispatchTable::Slot)>(PN_BUILTIN_##State(Entry)));
#include "primitives/dispatch/PrimitiveEntries.inc"
#undef PN_ENTRY
#undef PN_ENTRY_AGAIN
}

// Forced rows never look up an export; any other row does, unless the process-wide force flag is
// set.
bool IsForced(PrimitiveBuiltinState state) {
    return state == PrimitiveBuiltinState::Forced || state == PrimitiveBuiltinState::ForcedPending;
}

// Example: "ippGetCpuType" matches neither "ipps" nor "ippi", because its fourth character is 'G'.
bool HasPrefix(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// One source per slot, in row order, written only by the process-level bind.
PrimitiveSourceTable gSources{};
// Read at each bind, so changing it affects only the steps bound afterwards.
bool gForceBuiltins = false;

void CalledBeforeStartup(std::size_t index) {
    StartupMissing(std::string("the primitive ") + kSlots[index].slot + " was called",
                   "PrimitivesStartup() (primitives/dispatch/PrimitiveStartup.h) in a program that uses the "
                   "primitives alone");
}

} // namespace

// A value outside the enumeration gives "unknown".
const char* PrimitiveSourceName(PrimitiveSource source) {
    switch (source) {
    case PrimitiveSource::NoEntry:
        return "none";
    case PrimitiveSource::BuiltIn:
        return "built-in";
    case PrimitiveSource::SignalLibrary:
        return "signal library";
    case PrimitiveSource::CoreLibrary:
        return "core library";
    case PrimitiveSource::ImageLibrary:
        return "image library";
    case PrimitiveSource::ColourLibrary:
        return "colour library";
    }
    return "unknown";
}

const std::array<PrimitiveSlotInfo, kPrimitiveSlotCount>& PrimitiveSlots() {
    return kSlots;
}

// Compares slot (member) names, not export names. When no row matches, it returns kSlots.size(),
// which callers must test before indexing.
std::size_t PrimitiveSlotIndex(const char* slotName) {
    for (std::size_t i = 0; i < kSlots.size(); ++i)
        if (std::strcmp(kSlots[i].slot, slotName) == 0) return i;
    return kSlots.size();
}

// Visits every row and keeps the current pointer of the one at index; an index past the end gives
// null.
PrimitiveEntryAddress PrimitiveSlotAddress(const PrimitiveDispatchTable& table, std::size_t index) {
    PrimitiveEntryAddress address = nullptr;
    ForEachSlot(table, [&](std::size_t i, auto slot, auto) {
        if (i == index) address = reinterpret_cast<PrimitiveEntryAddress>(slot);
    });
    return address;
}

// The local table serves only to drive ForEachSlot; what is read is the row's converted built-in.
// The result is null for a row without one or for an index past the end.
PrimitiveEntryAddress PrimitiveBuiltinAddress(std::size_t index) {
    PrimitiveEntryAddress address = nullptr;
    const PrimitiveDispatchTable table;
    ForEachSlot(table, [&](std::size_t i, auto, auto builtinEntry) {
        if (i == index) address = reinterpret_cast<PrimitiveEntryAddress>(builtinEntry);
    });
    return address;
}

// The name picks the libraries: "ipps" the signal library only, "ippi" image then colour, exactly
// "ippGetCpuType" the core library. Any other name finds nothing and leaves from as NoEntry.
void* ResolvePrimitiveEntry(const PrimitiveLibraryHandles& libraries, const char* entry,
                            PrimitiveSource& from) {
    from = PrimitiveSource::NoEntry;
    void* address = nullptr;
    if (HasPrefix(entry, "ipps")) {
        if ((address = platform::FindLibraryExport(libraries.signal, entry)))
            from = PrimitiveSource::SignalLibrary;
    } else if (HasPrefix(entry, "ippi")) {
        if ((address = platform::FindLibraryExport(libraries.image, entry)))
            from = PrimitiveSource::ImageLibrary;
        else if ((address = platform::FindLibraryExport(libraries.colour, entry)))
            from = PrimitiveSource::ColourLibrary;
    } else if (std::strcmp(entry, "ippGetCpuType") == 0) {
        if ((address = platform::FindLibraryExport(libraries.core, entry)))
            from = PrimitiveSource::CoreLibrary;
    }
    return address;
}

void BindPrimitiveStep(PrimitiveDispatchTable& table, PrimitiveSourceTable& sources,
                       PrimitiveBindStep step, const PrimitiveLibraryHandles& libraries,
                       bool forceBuiltins) {
    ForEachSlot(table, [&](std::size_t index, auto& slot, auto builtinEntry) {
        const PrimitiveSlotInfo& info = kSlots[index];
        // Each row belongs to exactly one step, so binding every step once sets every slot once.
        if (info.step != step) return;
        using Slot = std::remove_reference_t<decltype(slot)>;
        if (!forceBuiltins && !IsForced(info.state)) {
            PrimitiveSource from;
            if (void* exported = ResolvePrimitiveEntry(libraries, info.entry, from)) {
                // The export's address is taken to have the slot's exact signature; only the name
                // links the two.
                slot = reinterpret_cast<Slot>(exported);
                sources[index] = from;
                return;
            }
        }
        // Reached when the row is forced, the force flag is set, or no library has the export; a
        // null built-in is recorded as NoEntry.
        slot = builtinEntry;
        sources[index] = builtinEntry ? PrimitiveSource::BuiltIn : PrimitiveSource::NoEntry;
    });
}

void BindAllPrimitiveSteps(PrimitiveDispatchTable& table, PrimitiveSourceTable& sources,
                           const PrimitiveLibraryHandles& libraries, bool forceBuiltins) {
    // Binds all eight steps in a fixed order on the given table, without touching gSources or the
    // loaders.
    for (PrimitiveBindStep step :
         {PrimitiveBindStep::SignalLibraries, PrimitiveBindStep::SampleArithmetic,
          PrimitiveBindStep::ColorTwist, PrimitiveBindStep::ImageBasic,
          PrimitiveBindStep::ImageProcessing, PrimitiveBindStep::Resize, PrimitiveBindStep::Signal,
          PrimitiveBindStep::Norm})
        BindPrimitiveStep(table, sources, step, libraries, forceBuiltins);
}

// Each slot adds to exactly one count; a value outside the enumeration adds to none.
PrimitiveSourceCounts CountPrimitiveSources(const PrimitiveSourceTable& sources) {
    PrimitiveSourceCounts counts;
    for (PrimitiveSource source : sources) {
        switch (source) {
        case PrimitiveSource::NoEntry:
            ++counts.none;
            break;
        case PrimitiveSource::BuiltIn:
            ++counts.builtIn;
            break;
        case PrimitiveSource::SignalLibrary:
            ++counts.signalLibrary;
            break;
        case PrimitiveSource::CoreLibrary:
            ++counts.coreLibrary;
            break;
        case PrimitiveSource::ImageLibrary:
            ++counts.imageLibrary;
            break;
        case PrimitiveSource::ColourLibrary:
            ++counts.colourLibrary;
            break;
        }
    }
    return counts;
}

const PrimitiveSourceTable& PrimitiveSources() {
    return gSources;
}

void SetForceBuiltinPrimitives(bool force) {
    gForceBuiltins = force;
}
bool ForceBuiltinPrimitives() {
    return gForceBuiltins;
}

// Reads all four handles at this moment, so a library loaded after a step is bound is not used for
// that step's slots.
void BindProcessPrimitiveStep(PrimitiveBindStep step) {
    const PrimitiveLibraryHandles libraries{SignalLibraryHandle(), CoreLibraryHandle(),
                                            ImageLibraryHandle(), ColourLibraryHandle()};
    BindPrimitiveStep(Primitives, gSources, step, libraries, gForceBuiltins);
}

void BindSampleArithmeticPrimitives() {
    BindProcessPrimitiveStep(PrimitiveBindStep::SampleArithmetic);
}
void BindColorTwistPrimitives() {
    BindProcessPrimitiveStep(PrimitiveBindStep::ColorTwist);
}
void BindImageBasicPrimitives() {
    BindProcessPrimitiveStep(PrimitiveBindStep::ImageBasic);
}
void BindImageProcessingPrimitives() {
    BindProcessPrimitiveStep(PrimitiveBindStep::ImageProcessing);
}
void BindResizePrimitives() {
    BindProcessPrimitiveStep(PrimitiveBindStep::Resize);
}
void BindSignalPrimitives() {
    BindProcessPrimitiveStep(PrimitiveBindStep::Signal);
}
void BindNormPrimitive() {
    BindProcessPrimitiveStep(PrimitiveBindStep::Norm);
}
// Binds six steps in this order; SignalLibraries is bound by LoadSignalLibraries and Norm by
// BindNormPrimitive.
void BindPrimitivesInLinkOrder() {
    BindSampleArithmeticPrimitives();
    BindColorTwistPrimitives();
    BindImageBasicPrimitives();
    BindImageProcessingPrimitives();
    BindResizePrimitives();
    BindSignalPrimitives();
}
