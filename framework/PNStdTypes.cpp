/*
 * Registers the standard stream types and format converters with the pin registry at start-up by
 * walking two constant tables in order. Each stream type row chooses one of three registrations:
 * name only, name with colour and line thickness, or the data stream's send routine. Converter
 * classes are entered in the class registry first, so the later lookups by name find them. A name
 * not found there gets a placeholder class reference instead.
 */
#include "framework/PNStdTypes.h"

#include <deque>

#include "framework/PNStdTypesConverters.h"

namespace {

// How a StdStreamTypes row is registered. Rows leave the fields their kind does not use as zero or
// null.
enum class TRegistration { Name, Full, SendFunction };

struct TStdStreamType {
    TRegistration Kind;
    TGUID ID;
    const char* Name;
    std::uint32_t Color; // 0x00BBGGRR
    Single Thickness;
};

constexpr std::uint32_t Magenta = 0xFF00FF, Red = 0x0000FF, Cyan = 0xFFFF00, Blue = 0xFF0000,
                        Teal = 0x808000;

// The standard stream types, in registration order.
const TStdStreamType StdStreamTypes[] = {
    {TRegistration::Name, IPNClockStream::IID, "Clock", 0, 0.0f},
    {TRegistration::Full, IPNIntegerStream::IID, "32 bit Integer", Magenta, 1.0f},
    {TRegistration::Full, IPNInt64Stream::IID, "64 bit Integer", Magenta, 1.0f},
    {TRegistration::Full, IPNFloatStream::IID, "Float", Red, 1.0f},
    {TRegistration::Full, IPNRealStream::IID, "Real", Red, 1.0f},
    {TRegistration::Full, IPNRealComplexStream::IID, "Real Complex", Cyan, 1.0f},
    {TRegistration::Full, IPNBoolStream::IID, "Boolean", Blue, 1.0f},
    {TRegistration::Full, IPNCharStream::IID, "Character", Teal, 1.0f},
    {TRegistration::Full, IPNStringStream::IID, "Sting", Teal, 2.0f},
    {TRegistration::Full, IPNIntRangedStream::IID, "Ranged 32 bit Integer", Magenta, 1.0f},
    {TRegistration::Full, IPNInt64RangedStream::IID, "Ranged 64 bit Integer", Magenta, 1.0f},
    {TRegistration::Full, IPNRealRangedStream::IID, "Ranged Real", Red, 1.0f},
    {TRegistration::Name, IPNDateTimeStream::IID, "Date/Time", 0, 0.0f},
    {TRegistration::SendFunction, IPNDataStream::IID, nullptr, 0, 0.0f},
};

struct TStdConverter {
    TGUID InputID;
    TGUID OutputID;
    const char* ClassName;
};

// The standard converters, in registration order.
const TStdConverter StdConverters[] = {
    {IPNIntegerStream::IID, IPNFloatStream::IID, "TPNIntToFloatFormatConverter"},
    {IPNIntegerStream::IID, IPNRealStream::IID, "TPNIntToRealFormatConverter"},
    {IPNInt64Stream::IID, IPNFloatStream::IID, "TPNInt64ToFloatFormatConverter"},
    {IPNInt64Stream::IID, IPNRealStream::IID, "TPNInt64ToRealFormatConverter"},
    {IPNFloatStream::IID, IPNRealStream::IID, "TPNFloatToRealFormatConverter"},
    {IPNIntRangedStream::IID, IPNRealRangedStream::IID, "TPNIntToRealRangedFormatConverter"},
    {IPNInt64RangedStream::IID, IPNRealRangedStream::IID, "TPNInt64ToRealRangedFormatConverter"},
};

// Class references for converters whose classes are not registered (yet).
const TClassInfo* ConverterClass(const char* AName) {
    // A registered class is always preferred. Otherwise one placeholder per name is created, with
    // TObject as parent, and reused when the same name is looked up again.
    if (const TClassInfo* Registered = GetClass(AName))
        return Registered;
    // A deque keeps existing elements in place when emplace_back adds more, so pointers already
    // passed to RegisterTypeConverter stay valid.
    static std::deque<TClassInfo> Unresolved; // main thread, start-up only
    for (const TClassInfo& C : Unresolved)
        if (std::string_view(C.Name) == AName)
            return &C;
    TClassInfo& Info = Unresolved.emplace_back();
    Info.Name = AName;
    Info.Parent = &TObject::StaticClass();
    return &Info;
}

} // namespace

void PNStdTypesInitialization() {
    // This must run before the converter loop, because ConverterClass looks the classes up by
    // name.
    RegisterStandardConverterClasses();
    for (const TStdStreamType& T : StdStreamTypes) {
        switch (T.Kind) {
        case TRegistration::Name:
            RegisterStreamTypeName(T.ID, T.Name);
            break;
        case TRegistration::Full:
            RegisterStreamType(T.ID, T.Name, MakeColor(T.Color), T.Thickness);
            break;
        case TRegistration::SendFunction:
            RegisterStreamTypeSendFunction(T.ID, &SendToDataStream);
            break;
        }
    }
    for (const TStdConverter& C : StdConverters)
        RegisterTypeConverter(C.InputID, C.OutputID, ConverterClass(C.ClassName));
}
