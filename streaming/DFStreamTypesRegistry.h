// Unit DFStreamTypes, start-up registrations: the buffer stream types with
// their names, colours, thicknesses and send routine, the buffer-type table
// (element size and buffer factory per stream type) and the eight buffer and
// text converters.
//
// Threads: initialization and finalization once each, on the main thread,
// after the framework's standard types are registered / before the
// framework's shut-down. The table is read-only in between.
#pragma once

#include <vector>

#include "streaming/DFStreamTypes.h"

using TDFPNCreateBufferFunction = IPtr<IDFData> (*)(Cardinal ACount);
using TDFPNUpdateBufferFunction = void (*)();

struct TDFPNStreamTypeEntry {
    TGUID ID;
    std::int32_t SampleSize = 0; // bytes per element
    TDFPNCreateBufferFunction CreateFunction = nullptr;
    TDFPNUpdateBufferFunction UpdateFunction = nullptr;
};

// In registration order.
extern std::vector<TDFPNStreamTypeEntry> BufferStreamTypes;

// Appends an entry for a new ID; an existing entry keeps its SampleSize and
// takes the new routines.
void RegisterBufferStreamType(const TGUID& ID, std::int32_t SampleSize, TDFPNCreateBufferFunction CreateFunction,
                              TDFPNUpdateBufferFunction UpdateFunction);
// The entry of ID, or null.
const TDFPNStreamTypeEntry* FindBufferStreamType(const TGUID& ID);

void DFStreamTypesInitialization();
// Empties the buffer-type table.
void DFStreamTypesFinalization();
