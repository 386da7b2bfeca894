/*
 * Holds both registries and the resolved stream of this thread's delivery, and implements stream
 * queries and registry lookups. Every Register routine for stream types goes through
 * FindStreamType, which finds or appends, so name, colour and send function may be registered in
 * any order and still land in one entry per GUID. The converter registry has its own search, which
 * returns -1 instead of appending. The display-name and registered tests only read.
 */
#include "framework/PNPinsRegistry.h"

std::vector<TPNStreamTypeEntry> StreamTypeRegistry;
std::vector<TPNTypeConverterEntry> TypeConverterRegistry;
// Starts empty on each thread, so TPNHandlerStream queries as usual until a TPNResolvedStreamScope
// publishes something.
thread_local constinit TPNResolvedStream ResolvedDeliveryStream;

IPtr<IPNBasicStream> QueryStream(IInterface* AHandler, const TGUID& AStreamID) {
    void* Out = nullptr;
    // Both S_OK and a non-null result are required; Adopt takes over the reference that
    // QueryInterface already added, so nothing is counted twice.
    if (AHandler && AHandler->QueryInterface(AStreamID, &Out) == S_OK && Out)
        return IPtr<IPNBasicStream>::Adopt(static_cast<IPNBasicStream*>(Out));
    return nullptr;
}

void TPNHandlerStream::Query(IPNStream* Handler, const TGUID& AStreamID) {
    // FHeld owns the counted reference and FStream borrows it for as long as this object lives.
    FHeld = QueryStream(Handler, AStreamID);
    FStream = FHeld.Get();
}

// Linear search returning the first match; on a miss it appends an entry holding only ID (empty
// name, no colour, no send function), and that index then stays valid.
Integer FindStreamType(const TGUID& ID) {
    for (size_t I = 0; I < StreamTypeRegistry.size(); ++I)
        if (StreamTypeRegistry[I].ID == ID)
            return static_cast<Integer>(I);
    TPNStreamTypeEntry Entry;
    Entry.ID = ID;
    StreamTypeRegistry.push_back(Entry);
    return static_cast<Integer>(StreamTypeRegistry.size() - 1);
}

// A GUID that only got a send function still has an empty name and counts as unregistered here.
bool StreamTypeRegistered(const TGUID& ID) {
    for (const TPNStreamTypeEntry& Entry : StreamTypeRegistry)
        if (Entry.ID == ID)
            return !Entry.Name.empty();
    return false;
}

void RegisterStreamTypeName(const TGUID& ID, const std::string& AName) {
    StreamTypeRegistry[FindStreamType(ID)].Name = AName;
}

void RegisterStreamType(const TGUID& ID, const std::string& AName, TColor AColor, Single AThickness) {
    // Overwrites name, colour and thickness but keeps any send function already set.
    TPNStreamTypeEntry& Entry = StreamTypeRegistry[FindStreamType(ID)];
    Entry.Name = AName;
    Entry.HasColor = true;
    Entry.Color = AColor;
    Entry.Thickness = AThickness;
}

void RegisterStreamTypeSendFunction(const TGUID& ID, TPNGlobalSubmit AFunction) {
    StreamTypeRegistry[FindStreamType(ID)].SendFunction = AFunction;
}

Integer FindTypeConverter(const TGUID& InputID, const TGUID& OutputID) {
    for (size_t I = 0; I < TypeConverterRegistry.size(); ++I)
        if (TypeConverterRegistry[I].InputID == InputID && TypeConverterRegistry[I].OutputID == OutputID)
            return static_cast<Integer>(I);
    return -1;
}

void RegisterTypeConverter(const TGUID& InputID, const TGUID& OutputID, TPNFormatConverterClass AClass) {
    Integer Index = FindTypeConverter(InputID, OutputID);
    // Replacing in place keeps the pair's index.
    if (Index >= 0)
        TypeConverterRegistry[Index].ConverterClass = AClass;
    else
        TypeConverterRegistry.push_back({InputID, OutputID, AClass});
}

TPNFormatConverterClass GetTypeConverterClass(const TGUID& InputID, const TGUID& OutputID) {
    Integer Index = FindTypeConverter(InputID, OutputID);
    return Index >= 0 ? TypeConverterRegistry[Index].ConverterClass : nullptr;
}

std::string StreamTypeIDToString(const TGUID& ID) { return GUIDToString(ID); }

std::string GetStreamTypeDisplayName(const TGUID& ID) {
    if (ID.IsNull())
        return "NIL ID";
    // The first entry wins, and its name is returned even when it is still empty.
    for (const TPNStreamTypeEntry& Entry : StreamTypeRegistry)
        if (Entry.ID == ID)
            return Entry.Name;
    return StreamTypeIDToString(ID);
}

TPNNotifyResult SendToDataStream(TPNPin*, IPNStream* Handler, PDataTypeID DataTypeID,
                                 const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State) {
    // The sender is not used; the stream is borrowed, so a running delivery to this handler
    // answers without a query.
    TPNHandlerStream Stream(Handler, IPNDataStream::IID);
    if (!Stream)
        return {};
    return Stream->DispatchData(DataTypeID, Operation, State);
}
