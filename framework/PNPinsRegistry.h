// Unit PNPins, stream types and registries. A stream type is the GUID of a
// stream interface. The stream-type registry gives a GUID a display name, an
// optional colour and line thickness and an optional global send routine; the
// converter registry maps an (input, output) pair of stream types to a format
// converter class. Both are filled during start-up, in registration order,
// never shrink while the system runs (an entry keeps its index) and are
// emptied by the framework's shut-down. Readers keep indices, not addresses.
//
// Stream interfaces have no methods beyond IPNBasicStream::DispatchData, so a
// stream interface is declared as a GUID carrier (struct with IID only) and a
// query for any stream interface yields the handler's IPNBasicStream:
//     IPtr<IPNBasicStream> S = QueryStream(Handler, IPNDataStream::IID);
// Submit routines use the borrowed form, which a fan-out's delivery answers
// without a query:
//     if (TPNHandlerStream S(Handler, IPNDataStream::IID); S) S->DispatchData(...);
//
// Threads: registration only during start-up on the main thread (no lock);
// lookups from any thread afterwards.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/PNPinsOperations.h"

class TPNPin;

struct IPNStream : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{2BFF1BE1-1698-4CFA-A427-9E0801C5B357}");
};

using PDataTypeID = const TGUID*;

struct IPNBasicStream : IPNStream {
    static constexpr TGUID IID = MakeGUID("{561B072C-4191-49C6-9F22-21791EF977D9}");
    virtual TPNNotifyResult DispatchData(PDataTypeID DataTypeID,
                                         const IPtr<IPNNotifyOperation>& Operation,
                                         TPNNotifyState State) = 0;
};

// The data stream type through which buffers travel (a GUID carrier).
struct IPNDataStream {
    static constexpr TGUID IID = MakeGUID("{CFDF94D7-5134-49D9-AC65-902BBC1CD140}");
};

// The handler's stream interface for AStreamID, or null when it lacks it.
IPtr<IPNBasicStream> QueryStream(IInterface* AHandler, const TGUID& AStreamID);

// The stream interface resolved for the delivery running on this thread: the
// receiving pin Handler answers *ID with Stream, its own interface. A pin's
// answers are fixed after construction, so a fan-out resolves them once per
// delivery plan and publishes the one of each delivery (TPNResolvedStreamScope)
// for the submit routine's TPNHandlerStream, which then asks nothing.
struct TPNResolvedStream {
    const IPNStream* Handler = nullptr;
    const TGUID* ID = nullptr;
    IPNBasicStream* Stream = nullptr;
};
extern thread_local constinit TPNResolvedStream ResolvedDeliveryStream;

// Publishes each delivery's resolved stream (Publish) while the scope lives;
// the enclosing fan-out's delivery gets its own back afterwards.
class TPNResolvedStreamScope {
public:
    TPNResolvedStreamScope() : FSaved(ResolvedDeliveryStream) {}
    ~TPNResolvedStreamScope() { ResolvedDeliveryStream = FSaved; }
    TPNResolvedStreamScope(const TPNResolvedStreamScope&) = delete;
    TPNResolvedStreamScope& operator=(const TPNResolvedStreamScope&) = delete;
    // Handler answers *AID with AStream; nothing is known when AStream is null.
    void Publish(const IPNStream* AHandler, const TGUID* AID, IPNBasicStream* AStream) {
        ResolvedDeliveryStream = AStream ? TPNResolvedStream{AHandler, AID, AStream} : TPNResolvedStream{};
    }

private:
    TPNResolvedStream FSaved;
};

// The handler's stream interface for AStreamID, borrowed for the life of this
// object (the caller keeps Handler alive), or null when it lacks it. The
// running delivery's resolved stream answers without a query or reference
// counting; any other handler or stream is queried and counted as usual.
class TPNHandlerStream {
public:
    TPNHandlerStream(IPNStream* Handler, const TGUID& AStreamID) {
        const TPNResolvedStream& R = ResolvedDeliveryStream;
        if (Handler && R.Handler == Handler && SameGUID(*R.ID, AStreamID))
            FStream = R.Stream;
        else
            Query(Handler, AStreamID);
    }
    IPNBasicStream* Get() const { return FStream; }
    IPNBasicStream* operator->() const { return FStream; }
    explicit operator bool() const { return FStream != nullptr; }

private:
    void Query(IPNStream* Handler, const TGUID& AStreamID);
    // Two 8-byte compares instead of the field-by-field one.
    static bool SameGUID(const TGUID& A, const TGUID& B) {
        static_assert(sizeof(TGUID) == 16);
        std::uint64_t X[2], Y[2];
        std::memcpy(X, &A, 16);
        std::memcpy(Y, &B, 16);
        return ((X[0] ^ Y[0]) | (X[1] ^ Y[1])) == 0;
    }

    IPNBasicStream* FStream = nullptr;
    IPtr<IPNBasicStream> FHeld; // the counted reference of a query
};

using TPNGlobalSubmit = TPNNotifyResult (*)(TPNPin* Sender, IPNStream* Handler,
                                            PDataTypeID DataTypeID,
                                            const IPtr<IPNNotifyOperation>& Operation,
                                            TPNNotifyState State);

// Class reference of a format converter; its parameterless virtual
// constructor (TClassInfo::Create) builds a ready converter. Null: none.
using TPNFormatConverterClass = const TClassInfo*;

struct TPNStreamTypeEntry {
    TGUID ID;
    std::string Name;              // empty until registered
    Boolean HasColor = false;
    TColor Color = TColor{};       // 0x00BBGGRR
    Single Thickness = 0.0f;
    TPNGlobalSubmit SendFunction = nullptr;
};

struct TPNTypeConverterEntry {
    TGUID InputID;
    TGUID OutputID;
    TPNFormatConverterClass ConverterClass = nullptr;
};

extern std::vector<TPNStreamTypeEntry> StreamTypeRegistry;
extern std::vector<TPNTypeConverterEntry> TypeConverterRegistry;

// Index of the entry of ID; appends a zeroed entry when there is none.
Integer FindStreamType(const TGUID& ID);
// Whether ID has been registered with a name (by the start-up of the part
// that defines it). Never adds an entry.
bool StreamTypeRegistered(const TGUID& ID);
void RegisterStreamTypeName(const TGUID& ID, const std::string& AName);
void RegisterStreamType(const TGUID& ID, const std::string& AName, TColor AColor, Single AThickness);
void RegisterStreamTypeSendFunction(const TGUID& ID, TPNGlobalSubmit AFunction);
// Index of the pair, or -1.
Integer FindTypeConverter(const TGUID& InputID, const TGUID& OutputID);
// Replaces the class of a registered pair in place, or appends the pair.
void RegisterTypeConverter(const TGUID& InputID, const TGUID& OutputID, TPNFormatConverterClass AClass);
TPNFormatConverterClass GetTypeConverterClass(const TGUID& InputID, const TGUID& OutputID);
// "{208F9564-3C20-4C97-BB77-2FC5AE6E4194}": braced, upper-case digits.
std::string StreamTypeIDToString(const TGUID& ID);
// "NIL ID" for the null GUID; the registered name (even empty) of the first
// entry with ID; else the GUID's text. Never adds an entry.
std::string GetStreamTypeDisplayName(const TGUID& ID);
// Send routine of the data stream type: delivers through the handler's
// IPNDataStream, or returns the empty set when the handler lacks it.
TPNNotifyResult SendToDataStream(TPNPin* Sender, IPNStream* Handler, PDataTypeID DataTypeID,
                                 const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);
