/*
 * Registers the buffer stream types with the framework at start-up and keeps a table of element
 * size and buffer factory per stream type. Initialization walks a fixed type table twice: first
 * names, colours and thicknesses, then send routines. It then fills the buffer-type table and
 * registers each converter class with its input and output pair. Finalization only empties the
 * buffer-type table; nothing registered with the framework is undone here.
 */
#include "streaming/DFStreamTypesRegistry.h"

#include <optional>

#include "streaming/DFSimpleDataBufferTyped.h"
#include "streaming/DFStreamTypesConverters.h"

std::vector<TDFPNStreamTypeEntry> BufferStreamTypes;

void RegisterBufferStreamType(const TGUID& ID, std::int32_t SampleSize, TDFPNCreateBufferFunction CreateFunction,
                              TDFPNUpdateBufferFunction UpdateFunction) {
    TDFPNStreamTypeEntry* Entry = nullptr;
    // This is a linear search over a small vector. An entry is appended only when no match exists,
    // so each ID occurs at most once.
    for (TDFPNStreamTypeEntry& E : BufferStreamTypes)
        if (E.ID == ID)
            Entry = &E;
    if (!Entry) {
        // Appending can reallocate the vector, so a pointer from FindBufferStreamType stays valid
        // only until the next new ID is added or finalization runs.
        Entry = &BufferStreamTypes.emplace_back();
        Entry->ID = ID;
        Entry->SampleSize = SampleSize;
    }
    // The routines are replaced on every call, while SampleSize is set only when the entry is
    // first made.
    Entry->CreateFunction = CreateFunction;
    Entry->UpdateFunction = UpdateFunction;
}

const TDFPNStreamTypeEntry* FindBufferStreamType(const TGUID& ID) {
    for (const TDFPNStreamTypeEntry& E : BufferStreamTypes)
        if (E.ID == ID)
            return &E;
    return nullptr;
}

namespace {

struct TBufferStreamType {
    TGUID ID;
    const char* Name;
    // The byte layout is 0x00BBGGRR, so Blue below is 0xFF0000 and Red is 0x0000FF.
    std::optional<std::uint32_t> Color; // 0x00BBGGRR; none: name only
    Single Thickness;
    // Universal buffer and User control are the only table entries that get no send routine.
    Boolean Send; // DFStreamSubmit as send routine
};

constexpr std::uint32_t Blue = 0xFF0000, Red = 0x0000FF, Fuchsia = 0xFF00FF, Aqua = 0xFFFF00, Silver = 0xC0C0C0,
                        Teal = 0x808000;

// In registration order.
const TBufferStreamType BufferStreamTypeTable[] = {
    {IPNDFBinaryStream::IID, "DF binary buffer", Blue, 2.0f, true},
    {IPNDFRealStream::IID, "DF real buffer", Red, 2.0f, true},
    {IPNDFIntegerStream::IID, "DF integer buffer", Fuchsia, 2.0f, true},
    {IPNDFComplexStream::IID, "DF complex buffer", Aqua, 2.0f, true},
    {DFUniversalBufferStreamID, "DF Universal buffer", Silver, 2.0f, false},
    {IPNDFChannelStream::IID, "DF Generic buffer", Silver, 2.0f, true},
    {DFPairedBuffersStreamID, "DF Paired Buffers", Silver, 3.0f, true},
    {IPNDFStringStream::IID, "DF String", Teal, 2.0f, true},
    {IPNDFRealMatrixStream::IID, "DF Real Matrix", Red, 3.0f, true},
    {DFUserControlStreamID, "User control", std::nullopt, 0.0f, false},
};

// Each table row instantiates this template, giving one plain function pointer per buffer class to
// match TDFPNCreateBufferFunction.
template <class B> IPtr<IDFData> CreateBufferOf(Cardinal ACount) { return B::CreateSize(ACount); }
void UpdateNothing() {}

struct TBufferTableEntry {
    TGUID ID;
    std::int32_t SampleSize;
    TDFPNCreateBufferFunction Create;
};
// Sample sizes are bytes per element: 1 for the channel and binary block buffers, 4 for integer, 8
// for real and 16 for complex. Only these five types get a factory.
const TBufferTableEntry BufferTable[] = {
    {IPNDFChannelStream::IID, 1, &CreateBufferOf<TDFBlockBuffer>},
    {IPNDFBinaryStream::IID, 1, &CreateBufferOf<TDFBlockBuffer>},
    {IPNDFRealStream::IID, 8, &CreateBufferOf<TDFRealBuffer>},
    {IPNDFIntegerStream::IID, 4, &CreateBufferOf<TDFIntegerBuffer>},
    {IPNDFComplexStream::IID, 16, &CreateBufferOf<TDFComplexBuffer>},
};

struct TConverterEntry {
    TGUID InputID;
    TGUID OutputID;
    const TClassInfo* Class;
};

} // namespace

void DFStreamTypesInitialization() {
    for (const TBufferStreamType& T : BufferStreamTypeTable) {
        // The one entry without a colour (User control) is registered by name only.
        if (T.Color)
            RegisterStreamType(T.ID, T.Name, MakeColor(*T.Color), T.Thickness);
        else
            RegisterStreamTypeName(T.ID, T.Name);
    }
    for (const TBufferStreamType& T : BufferStreamTypeTable)
        if (T.Send)
            RegisterStreamTypeSendFunction(T.ID, &DFStreamSubmit);
    for (const TBufferTableEntry& E : BufferTable)
        RegisterBufferStreamType(E.ID, E.SampleSize, E.Create, &UpdateNothing);
    const TConverterEntry Converters[] = {
        {IPNDFIntegerStream::IID, IPNDFBinaryStream::IID, &TDFPNIntToBinaryFormatConverter::StaticClass()},
        {IPNDFRealStream::IID, IPNDFBinaryStream::IID, &TDFPNRealToBinaryFormatConverter::StaticClass()},
        {IPNDFComplexStream::IID, IPNDFBinaryStream::IID, &TDFPNComplexToBinaryFormatConverter::StaticClass()},
        {IPNDFIntegerStream::IID, IPNDFRealStream::IID, &TDFPNIntToRealFormatConverter::StaticClass()},
        {IPNDateTimeStream::IID, IPNDFStringStream::IID, &TDFPNTimeToStringFormatConverter::StaticClass()},
        {IPNIntegerStream::IID, IPNDFStringStream::IID, &TDFPNIntegerToStringFormatConverter::StaticClass()},
        {IPNRealStream::IID, IPNDFStringStream::IID, &TDFPNRealToStringFormatConverter::StaticClass()},
        {IPNDFRealStream::IID, IPNDFRealMatrixStream::IID, &TDFPNRealToRealMatrixFormatConverter::StaticClass()},
    };
    for (const TConverterEntry& C : Converters) {
        // Each class is registered with the framework before it is named as the converter for its
        // pair.
        RegisterClass(*C.Class);
        RegisterTypeConverter(C.InputID, C.OutputID, C.Class);
    }
}

void DFStreamTypesFinalization() { BufferStreamTypes.clear(); }
