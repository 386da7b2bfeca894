// The form description: a binary stream of tagged values that stores a root
// component, its owned components and their published and defined
// properties, and the reader and writer that move components in and out of it.
//
// Framing: the signature "TPF0", then one object: class name and object name
// (short strings: one length byte and the bytes), its properties (short-string
// name and a tagged value each) ended by vaNull, its child objects ended by
// vaNull. A nested settings object's properties are stored under dotted names
// ("PlaySegment.StopSample", "OutputPin.SinkPins").
//
// Declaring stored state (published properties and defined properties):
//     static void DeclareProperties(TPropertyDeclarer<TMyFilter>& P) {
//         P.Property("Enabled", &TMyFilter::GetEnabled, &TMyFilter::SetEnabled).Default(true);
//         P.Property("Settings", &TMyFilter::GetSettings);      // nested TPersistent
//         P.Property("OnStart", &TMyFilter::FOnStart);          // event, by handler name
//     }
//     void DefineProperties(TFiler& Filer) override {
//         inherited::DefineProperties(Filer);
//         Filer.DefineProperty("QueueSize", [this](TReader& R) { FSize = R.ReadInteger(); },
//                              nullptr, false);                  // legacy name, read only
//         Filer.DefineBinaryProperty("FormatData", ..., ..., !FData.empty());
//     }
// Event handlers are stored by name: the root's class registers its handlers
// with RegisterMethod<&TForm1::Timer1Timer>("Timer1Timer"). Classes that the
// reader creates by name are registered with RegisterClass.
//
// Writing and reading a root:
//     std::vector<std::uint8_t> Bytes = WriteComponentToBytes(Form);
//     ReadComponentFromBytes(Bytes, NewForm);   // NewForm: an existing, empty root
//
// Malformed input raises EReadError; nothing reads past the end of the data,
// and lengths are checked against the bytes left before anything is allocated.
//
// Ownership: the reader and writer hold no component; the reader's root owns
// what it creates. Threads: a reader or writer is used by one thread, the one
// that owns the components (the main thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/PlatformClasses.h"
#include "platform/core/PlatformObjects.h"

class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
    const char* ClassName() const override { return "EWriteError"; }
};

// Value tags of the form description.
enum class TValueType : std::uint8_t {
    vaNull = 0,       // end of a list, of properties or of objects
    vaList = 1,       // list begin
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,   // 10-byte extended float
    vaString = 6,     // one length byte, then the bytes
    vaIdent = 7,      // one length byte, then the bytes
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,    // 32-bit length, then the bytes
    vaSet = 11,       // short-string names, ended by an empty name
    vaLString = 12,   // 32-bit length, then the bytes
    vaNil = 13,       // the identifier "nil"
    vaCollection = 14,
    vaSingle = 15,    // 4-byte float
    vaCurrency = 16,  // 64-bit integer, value times 10000
    vaDate = 17,      // 8-byte float
    vaWString = 18,   // 32-bit count of UTF-16 code units, then the units
    vaInt64 = 19,
    vaUTF8String = 20, // 32-bit length, then UTF-8 bytes
    vaDouble = 21,    // 8-byte float
};
constexpr int ValueTypeCount = 22;
inline constexpr char FilerSignature[4] = {'T', 'P', 'F', '0'};
// Deepest nesting of lists, collections and objects the reader accepts, so that
// hostile input cannot exhaust the stack.
constexpr int FilerMaxNesting = 64;
// Object flags: a byte 0xF0 | flags before an object's class name.
constexpr std::uint8_t FilerFlagsPrefix = 0xF0;
constexpr std::uint8_t FilerFlagInherited = 1;
constexpr std::uint8_t FilerFlagChildPos = 2;
constexpr std::uint8_t FilerFlagInline = 4;

// True when S is well-formed UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool IsValidUtf8(std::string_view S);

// The 80-bit extended format: 64-bit significand with explicit integer bit,
// then sign and 15-bit exponent (bias 16383), little-endian.
void ExtendedToBytes(Extended AValue, std::uint8_t* AOut);
Extended ExtendedFromBytes(const std::uint8_t* AIn);

// Published event handlers by name, per class.
using TMethodMaker = TMethodValue (*)(TObject* AInstance);
void RegisterMethodName(const TClassInfo& AClass, const char* AName, const std::type_info& AType,
                        TMethodMaker AMaker);
template <auto Member> void RegisterMethod(const char* AName) {
    using Traits = pn_detail::MemberTraits<decltype(Member)>;
    using C = std::remove_const_t<typename Traits::Class>;
    RegisterMethodName(C::StaticClass(), AName, typeid(typename Traits::Method),
                       [](TObject* O) { return MakeMethod<Member>(static_cast<C*>(O)).ToValue(); });
}
// The handler name of AMethod on ARoot's class; empty when it is not a
// registered handler of ARoot.
std::string MethodName(TObject* ARoot, const TMethodValue& AMethod);
// The handler AName of ARoot with method type AType; none when unknown.
std::optional<TMethodValue> MethodAddress(TObject* ARoot, std::string_view AName,
                                          const std::type_info* AType);

class TWriter : public TFiler {
    PN_CLASS(TWriter, TFiler)

    TWriter() = default;

    const std::vector<std::uint8_t>& Data() const { return FData; }
    std::vector<std::uint8_t> TakeData() { return std::move(FData); }
    TComponent* Root() const { return FRoot; }

    // Values.
    void WriteValue(TValueType AValue) { FData.push_back(static_cast<std::uint8_t>(AValue)); }
    void WriteListBegin() { WriteValue(TValueType::vaList); }
    void WriteListEnd() { WriteValue(TValueType::vaNull); }
    // An identifier; "nil", "False" and "True" take their own tags. Raises
    // EWriteError for a name longer than 255 bytes.
    void WriteIdent(std::string_view AIdent);
    // A string: ASCII under vaString (vaLString beyond 255 bytes), other
    // well-formed UTF-8 under vaUTF8String, any other bytes kept as they are
    // under the 8-bit tags.
    void WriteString(std::string_view AValue);
    // UTF-16 code units under vaWString.
    void WriteWideString(std::u16string_view AValue);
    void WriteInteger(Int64 AValue); // the smallest integer tag that holds it
    void WriteFloat(Extended AValue); // vaExtended
    void WriteSingle(Single AValue);
    void WriteDouble(double AValue);
    void WriteDate(double AValue);
    void WriteCurrency(Int64 AScaled);
    void WriteBoolean(bool AValue) { WriteValue(AValue ? TValueType::vaTrue : TValueType::vaFalse); }
    void WriteBinary(const std::vector<std::uint8_t>& AData);
    void WriteSet(const std::vector<std::string>& ANames);
    // A short string without tag (names); raises EWriteError beyond 255 bytes.
    void WriteStr(std::string_view AValue);
    void WriteSignature();
    void WriteRaw(const void* AData, std::size_t ASize);

    // Components.
    void WriteRootComponent(TComponent* ARoot);
    void WriteComponent(TComponent* AComponent);
    void WriteProperties(TPersistent* AInstance);

    void DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc WriteData,
                        bool HasData) override;
    void DefineBinaryProperty(const std::string& Name, TBinaryReadProc ReadData,
                              TBinaryWriteProc WriteData, bool HasData) override;

private:
    void WritePropName(const std::string& AName);
    void WriteProperty(TPersistent* AInstance, const TPropInfo& AProp);
    void WriteCollection(TCollection* ACollection);

    std::vector<std::uint8_t> FData;
    TComponent* FRoot = nullptr;
    std::string FPropPath; // prefix of nested property names, "Settings."
};

class TReader : public TFiler {
    PN_CLASS(TReader, TFiler)

    TReader(const std::uint8_t* AData, std::size_t ASize) : FData(AData), FSize(ASize) {}
    explicit TReader(const std::vector<std::uint8_t>& AData) : TReader(AData.data(), AData.size()) {}

    TComponent* Root() const { return FRoot; }
    // The root's name as stored (the root keeps its own name when it has one).
    const std::string& StoredRootName() const { return FStoredRootName; }
    std::size_t Position() const { return FPos; }
    bool AtEnd() const { return FPos >= FSize; }

    // Values. Each raises EReadError when the next value is of another kind or
    // the data ends.
    TValueType ReadValue();
    TValueType NextValue() const;
    void CheckValue(TValueType AValue);
    void ReadListBegin() { CheckValue(TValueType::vaList); }
    void ReadListEnd() { CheckValue(TValueType::vaNull); }
    // The next byte ends a list, the properties or the objects.
    bool EndOfList() const;
    // vaIdent; vaNil, vaFalse and vaTrue read as "nil", "False" and "True".
    std::string ReadIdent();
    // Any string tag; a wide string comes back as UTF-8.
    std::string ReadString();
    // A vaWString's code units as stored.
    std::u16string ReadWideString();
    bool IsStringValue() const;
    Int64 ReadInteger(); // vaInt8/16/32
    Int64 ReadInt64();   // any integer tag
    Extended ReadFloat(); // any float or integer tag
    bool ReadBoolean();
    std::vector<std::uint8_t> ReadBinary();
    std::vector<std::string> ReadSet();
    std::string ReadStr();
    void ReadSignature();
    // Object flags (inherited, inline, a child position) before an object's
    // class name and order indexes before collection items are not
    // supported: these raise EReadError naming the feature when the next
    // byte starts one.
    void RefuseObjectFlags() const;
    void RefuseOrderedItem() const;
    // Skips one value of any kind.
    void SkipValue();
    void ReadRaw(void* AOut, std::size_t ASize);

    // Components.
    // Reads the whole stream into ARoot: the root's properties, then its
    // components, created by class name in stored order; then Loaded() on the
    // root and on each component in stored order.
    void ReadRootComponent(TComponent* ARoot);
    void ReadProperties(TPersistent* AInstance);

    void DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc WriteData,
                        bool HasData) override;
    void DefineBinaryProperty(const std::string& Name, TBinaryReadProc ReadData,
                              TBinaryWriteProc WriteData, bool HasData) override;

private:
    struct TFixup {
        TPersistent* Instance;
        const TPropInfo* Prop;
        std::string Name;
    };
    void Need(std::size_t ACount) const;
    std::uint32_t ReadLength();
    void ReadComponent(std::vector<TComponent*>& ALoaded, int ADepth);
    void ReadProperty(TPersistent* AInstance);
    void ReadPropValue(TPersistent* AInstance, const TPropInfo& AProp);
    void ReadCollection(TCollection* ACollection);
    void ResolveFixups();
    void SkipValue(int ADepth);
    [[noreturn]] void Error(const std::string& AMessage) const;

    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
    TComponent* FRoot = nullptr;
    std::string FStoredRootName;
    std::string FPropName; // the defined property being read; cleared when claimed
    int FDepth = 0;        // nesting of collections and objects
    std::vector<TFixup> FFixups;
};

// The whole stream of a root, and reading one into an existing root.
std::vector<std::uint8_t> WriteComponentToBytes(TComponent* ARoot);
void ReadComponentFromBytes(const std::vector<std::uint8_t>& AData, TComponent* ARoot);
