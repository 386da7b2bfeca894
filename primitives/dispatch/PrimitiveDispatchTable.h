// The primitive table: one typed slot per row of PrimitiveEntries.inc, filled
// once at start-up with an optional library's export or the built-in of the
// same name, and the binder that fills it.
//
// Every numeric primitive is called through its slot of the process-wide
// table `Primitives` (`Primitives.ippsCopy_8u(src, dst, n)`); a slot has the
// entry's exact prototype. A slot whose built-in is not written yet and that
// no library supplies stays null; `ippsSVD_64f_D2L` has no built-in at all.
//
// Ownership: the table is plain data; it holds no library handles. The
// loaders (CBIPPSLoader, CBIPPILoader) own the handles and must keep a
// library loaded while slots point into it.
// Threads: the binding runs once during start-up on the main thread, before
// any caller exists; afterwards the table is read-only and any thread calls
// through it without a lock.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The binding steps, in start-up order.
enum class PrimitiveBindStep : std::uint8_t {
    SignalLibraries,  // LoadSignalLibraries: the core library's entry
    SampleArithmetic, // BindSampleArithmeticPrimitives
    ColorTwist,       // BindColorTwistPrimitives
    ImageBasic,       // BindImageBasicPrimitives
    ImageProcessing,  // BindImageProcessingPrimitives
    Resize,           // BindResizePrimitives
    Signal,           // BindSignalPrimitives
    Norm,             // BindNormPrimitive
};

// Whether a slot has a built-in and how it is bound (see PrimitiveEntries.inc).
enum class PrimitiveBuiltinState : std::uint8_t {
    Builtin,
    Pending,
    NoBuiltin,
    Forced,
    ForcedPending
};

// What a slot was bound to.
enum class PrimitiveSource : std::uint8_t {
    NoEntry,       // null: no library export and no built-in
    BuiltIn,       // the built-in implementation
    SignalLibrary, // an export of the signal library
    CoreLibrary,   // an export of the core library
    ImageLibrary,  // an export of the image library
    ColourLibrary, // an export of the colour library
};
const char* PrimitiveSourceName(PrimitiveSource source);

// The slots, generated from the list. Members are named after their entries;
// the second slot of a name bound twice carries its step as suffix.
struct PrimitiveDispatchTable {
#define PN_ENTRY(State, Step, Entry, Result, Params) Result(*Entry) Params = nullptr;
#define PN_ENTRY_AGAIN(State, Step, Entry, Slot, Result, Params) Result(*Slot) Params = nullptr;
#include "primitives/dispatch/PrimitiveEntries.inc"
#undef PN_ENTRY
#undef PN_ENTRY_AGAIN
};

namespace primitive_table_detail {
constexpr std::size_t CountRows(bool countSecondSlots) {
    std::size_t rows = 0;
#define PN_ENTRY(...) ++rows;
#define PN_ENTRY_AGAIN(...) rows += countSecondSlots ? 1 : 0;
#include "primitives/dispatch/PrimitiveEntries.inc"
#undef PN_ENTRY
#undef PN_ENTRY_AGAIN
    return rows;
}
} // namespace primitive_table_detail

inline constexpr std::size_t kPrimitiveSlotCount = primitive_table_detail::CountRows(true);
inline constexpr std::size_t kPrimitiveEntryNameCount = primitive_table_detail::CountRows(false);
static_assert(kPrimitiveSlotCount == 532, "the table has 532 slots");
static_assert(kPrimitiveEntryNameCount == 528, "the slots carry 528 distinct entry names");
static_assert(sizeof(PrimitiveDispatchTable) == kPrimitiveSlotCount * sizeof(void (*)()),
              "the table is nothing but its slots");

// Static description of one slot, in list order.
struct PrimitiveSlotInfo {
    const char* entry; // export and built-in name
    const char* slot;  // member name
    PrimitiveBindStep step;
    PrimitiveBuiltinState state;
};
const std::array<PrimitiveSlotInfo, kPrimitiveSlotCount>& PrimitiveSlots();

// Index of the slot with this member name, or kPrimitiveSlotCount.
std::size_t PrimitiveSlotIndex(const char* slotName);

// The address a slot holds, as an untyped entry address (null for a null slot).
using PrimitiveEntryAddress = void (*)();
PrimitiveEntryAddress PrimitiveSlotAddress(const PrimitiveDispatchTable& table, std::size_t index);

// The built-in a slot receives, or null when it has none yet.
PrimitiveEntryAddress PrimitiveBuiltinAddress(std::size_t index);

// The libraries the binder looks entries up in; null handles are absent.
struct PrimitiveLibraryHandles {
    void* signal = nullptr;
    void* core = nullptr;
    void* image = nullptr;
    void* colour = nullptr;
};

// Where each slot of a table came from.
using PrimitiveSourceTable = std::array<PrimitiveSource, kPrimitiveSlotCount>;

// Binding rule for every slot of one step: the export of the entry's name
// from the library its prefix selects (ipps: signal; ippi: image, then
// colour; ippGetCpuType: core), else the built-in; Forced slots always take
// the built-in. With forceBuiltins no library is consulted. Never fails.
void BindPrimitiveStep(PrimitiveDispatchTable& table, PrimitiveSourceTable& sources,
                       PrimitiveBindStep step, const PrimitiveLibraryHandles& libraries,
                       bool forceBuiltins);

// Runs every step on `table` in start-up order.
void BindAllPrimitiveSteps(PrimitiveDispatchTable& table, PrimitiveSourceTable& sources,
                           const PrimitiveLibraryHandles& libraries, bool forceBuiltins);

// Looks an entry name up in the library its prefix selects; `from` tells
// which library answered. Null when none has it.
void* ResolvePrimitiveEntry(const PrimitiveLibraryHandles& libraries, const char* entry,
                            PrimitiveSource& from);

// How many slots of a source table came from each source.
struct PrimitiveSourceCounts {
    std::size_t none = 0;
    std::size_t builtIn = 0;
    std::size_t signalLibrary = 0;
    std::size_t coreLibrary = 0;
    std::size_t imageLibrary = 0;
    std::size_t colourLibrary = 0;
};
PrimitiveSourceCounts CountPrimitiveSources(const PrimitiveSourceTable& sources);

// ---- The process-wide table and its start-up steps -------------------------

// The table every caller uses. Before start-up every slot holds a stand-in
// that ends the program with a message naming the entry and the start-up
// call to make (ProgramStartup, or PrimitivesStartup for a program of the
// primitives alone); start-up replaces each with its entry, or null where
// neither a library nor a built-in has one.
extern PrimitiveDispatchTable Primitives;

// What each slot of `Primitives` was bound to.
const PrimitiveSourceTable& PrimitiveSources();

// Test switch: when set before the binding steps run, every slot of
// `Primitives` receives its built-in even where a library is loaded.
void SetForceBuiltinPrimitives(bool force);
bool ForceBuiltinPrimitives();

// Start-up binding steps of the process-wide table, each run once, in this
// order, after LoadSignalLibraries and LoadImageLibraries; BindNormPrimitive
// runs later in start-up.
void BindSampleArithmeticPrimitives();
void BindColorTwistPrimitives();
void BindImageBasicPrimitives();
void BindImageProcessingPrimitives();
void BindResizePrimitives();
void BindSignalPrimitives();
void BindNormPrimitive();
// The six steps from BindSampleArithmeticPrimitives to BindSignalPrimitives,
// in their start-up order.
void BindPrimitivesInLinkOrder();

// Binds `Primitives` for one step with the libraries the loaders hold
// (LoadSignalLibraries uses this for its own slot).
void BindProcessPrimitiveStep(PrimitiveBindStep step);
