// Value level of the form description: tags, numbers, strings, the extended
// float format and the handler-name table.
#include "platform/streaming/PlatformFiler.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace {
constexpr int MaxNesting = FilerMaxNesting;

// Appends the object bytes of AValue, sizeof(T) of them; e.g. int16 300 appends 0x2C 0x01.
template <class T> void PutLE(std::vector<std::uint8_t>& AOut, T AValue) {
    std::uint8_t B[sizeof(T)];
    std::memcpy(B, &AValue, sizeof(T)); // the build targets little-endian machines
    AOut.insert(AOut.end(), B, B + sizeof(T));
}

// Appends code point C as UTF-8.
void AppendUtf8(std::string& AOut, std::uint32_t C) {
    // E.g. U+00E9 gives C3 A9 and U+1F600 gives F0 9F 98 80.
    if (C < 0x80) {
        AOut += static_cast<char>(C);
    } else if (C < 0x800) {
        AOut += static_cast<char>(0xC0 | (C >> 6));
        AOut += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        AOut += static_cast<char>(0xE0 | (C >> 12));
        AOut += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        AOut += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        AOut += static_cast<char>(0xF0 | (C >> 18));
        AOut += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        AOut += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        AOut += static_cast<char>(0x80 | (C & 0x3F));
    }
}

bool IsAscii(std::string_view S) {
    for (char C : S)
        if (static_cast<unsigned char>(C) >= 0x80)
            return false;
    return true;
}

// Checked in this order, so a byte with both the inherited and the inline bit reports inherited;
// any other flag gives the child-position message.
[[noreturn]] void ObjectFlagsError(std::uint8_t AFlags) {
    if (AFlags & FilerFlagInherited)
        throw EReadError("Invalid stream format: inherited objects are not supported");
    if (AFlags & FilerFlagInline)
        throw EReadError("Invalid stream format: inline objects are not supported");
    throw EReadError("Invalid stream format: child positions of objects are not supported");
}

// Maker builds the method value bound to a given object; Class is matched by address, so lookups
// need the very class info object that was registered.
struct TMethodEntry {
    const TClassInfo* Class;
    std::string Name;
    const std::type_info* Type;
    TMethodMaker Maker;
};
struct TMethodTable {
    std::mutex Lock;
    std::vector<TMethodEntry> Entries; // guarded by Lock
};
// A function-local static, built on first use, so registrations made from other static
// initialisers find it ready.
TMethodTable& Methods() {
    static TMethodTable T;
    return T;
}
} // namespace

// Extended floats

void ExtendedToBytes(Extended AValue, std::uint8_t* AOut) {
    std::uint64_t Mantissa = 0;
    // Taken from signbit, so -0.0 keeps its sign and is stored as 0x8000 with a zero mantissa.
    std::uint16_t SignExp = std::signbit(AValue) ? 0x8000 : 0;
    if (std::isnan(AValue)) {
        SignExp |= 0x7FFF;
        // Every NaN is stored with the same pattern; its payload is not kept.
        Mantissa = 0xC000000000000000ull;
    } else if (std::isinf(AValue)) {
        SignExp |= 0x7FFF;
        Mantissa = 0x8000000000000000ull;
    } else if (AValue != 0) {
        int Exp = 0;
        // E.g. 1.0: Frac 0.5, Exp 1, Biased 16383 (0x3FFF), Mantissa 2^63, so the bytes are 00 00
        // 00 00 00 00 00 80 FF 3F.
        long double Frac = std::frexp(std::fabs(AValue), &Exp); // [0.5, 1)
        int Biased = Exp - 1 + 16383;
        // Exponent field 0 is read back as exponent 1 with no integer bit, so Frac is shifted
        // right by 1 - Biased to keep Frac * 2^Exp unchanged.
        if (Biased <= 0) { // subnormal: the integer bit is clear
            Frac = std::ldexp(Frac, Biased - 1);
            Biased = 0;
        }
        // Frac < 1, so the product fits in 64 bits; for normal values its top bit is the explicit
        // integer bit.
        Mantissa = static_cast<std::uint64_t>(std::ldexp(Frac, 64));
        SignExp |= static_cast<std::uint16_t>(Biased);
    }
    std::memcpy(AOut, &Mantissa, 8);
    std::memcpy(AOut + 8, &SignExp, 2);
}

Extended ExtendedFromBytes(const std::uint8_t* AIn) {
    std::uint64_t Mantissa;
    std::uint16_t SignExp;
    std::memcpy(&Mantissa, AIn, 8);
    std::memcpy(&SignExp, AIn + 8, 2);
    bool Negative = (SignExp & 0x8000) != 0;
    int Exp = SignExp & 0x7FFF;
    Extended V;
    // Only the fraction bits below the integer bit tell infinity from NaN, hence the shift that
    // drops that bit.
    if (Exp == 0x7FFF)
        V = (Mantissa << 1) == 0 ? std::numeric_limits<Extended>::infinity()
                                 : std::numeric_limits<Extended>::quiet_NaN();
    else
        V = std::ldexp(static_cast<Extended>(Mantissa), (Exp == 0 ? 1 : Exp) - 16383 - 63);
    return Negative ? -V : V;
}

// Accepts only shortest encodings of scalar values: lead bytes C0, C1 and F5 upward are refused
// outright, Min catches the other overlong forms, and surrogates and values above 0x10FFFF are
// refused.
bool IsValidUtf8(std::string_view S) {
    std::size_t I = 0;
    while (I < S.size()) {
        unsigned char C = static_cast<unsigned char>(S[I]);
        if (C < 0x80) {
            ++I;
            continue;
        }
        std::size_t More;
        std::uint32_t Code, Min;
        if (C >= 0xC2 && C <= 0xDF) {
            More = 1, Code = C & 0x1F, Min = 0x80;
        } else if (C >= 0xE0 && C <= 0xEF) {
            More = 2, Code = C & 0x0F, Min = 0x800;
        } else if (C >= 0xF0 && C <= 0xF4) {
            More = 3, Code = C & 0x07, Min = 0x10000;
        } else {
            return false;
        }
        // Written as a remainder so nothing wraps; I < size holds here.
        if (More > S.size() - I - 1)
            return false;
        for (std::size_t K = 1; K <= More; ++K) {
            unsigned char D = static_cast<unsigned char>(S[I + K]);
            if ((D & 0xC0) != 0x80)
                return false;
            // E.g. C3 A9: Code starts at 0x03, becomes 0x03 << 6 | 0x29 = 0xE9, which is at least
            // Min 0x80, so it is accepted.
            Code = (Code << 6) | (D & 0x3F);
        }
        if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code < 0xE000))
            return false;
        I += More + 1;
    }
    return true;
}

// Handler names

void RegisterMethodName(const TClassInfo& AClass, const char* AName, const std::type_info& AType,
                        TMethodMaker AMaker) {
    TMethodTable& T = Methods();
    std::lock_guard<std::mutex> Guard(T.Lock);
    // Registering the same class and name again replaces type and maker in place; lookups
    // otherwise take the first match in registration order.
    for (TMethodEntry& E : T.Entries)
        if (E.Class == &AClass && E.Name == AName) {
            E.Type = &AType;
            E.Maker = AMaker;
            return;
        }
    T.Entries.push_back({&AClass, AName, &AType, AMaker});
}

std::string MethodName(TObject* ARoot, const TMethodValue& AMethod) {
    // Only a method bound to the root object itself can be named; each candidate is rebuilt on
    // ARoot and compared with AMethod.
    if (!ARoot || AMethod.Data != static_cast<void*>(ARoot))
        return {};
    TMethodTable& T = Methods();
    std::lock_guard<std::mutex> Guard(T.Lock);
    for (const TMethodEntry& E : T.Entries)
        if (ARoot->InheritsFrom(*E.Class) && E.Maker(ARoot) == AMethod)
            return E.Name;
    return {};
}

std::optional<TMethodValue> MethodAddress(TObject* ARoot, std::string_view AName,
                                          const std::type_info* AType) {
    if (!ARoot)
        return std::nullopt;
    TMethodTable& T = Methods();
    std::lock_guard<std::mutex> Guard(T.Lock);
    for (const TMethodEntry& E : T.Entries)
        if (E.Name == AName && ARoot->InheritsFrom(*E.Class) && (!AType || *AType == *E.Type))
            return E.Maker(ARoot);
    return std::nullopt;
}

// TWriter values

void TWriter::WriteRaw(const void* AData, std::size_t ASize) {
    auto* P = static_cast<const std::uint8_t*>(AData);
    FData.insert(FData.end(), P, P + ASize);
}

void TWriter::WriteStr(std::string_view AValue) {
    // The name appears in the message cut to 40 bytes.
    if (AValue.size() > 255)
        throw EWriteError(Format("Name too long to store (%zu bytes): %.40s...", AValue.size(),
                                 std::string(AValue).c_str()));
    // One length byte, then the bytes; an empty string is a single zero byte, which readers take
    // as the end of a set.
    FData.push_back(static_cast<std::uint8_t>(AValue.size()));
    WriteRaw(AValue.data(), AValue.size());
}

void TWriter::WriteIdent(std::string_view AIdent) {
    // nil, False and True are stored as bare tags, which ReadIdent turns back into the same words.
    if (AIdent == "nil")
        WriteValue(TValueType::vaNil);
    else if (AIdent == "False")
        WriteValue(TValueType::vaFalse);
    else if (AIdent == "True")
        WriteValue(TValueType::vaTrue);
    else {
        if (AIdent.size() > 255) // check before the tag so nothing half is written
            WriteStr(AIdent);
        WriteValue(TValueType::vaIdent);
        WriteStr(AIdent);
    }
}

void TWriter::WriteString(std::string_view AValue) {
    // Pure ASCII never takes the UTF-8 tag, and non-ASCII bytes that are not valid UTF-8 are
    // stored unchanged as a byte string. E.g. 300 ASCII bytes get vaLString with a 4-byte length,
    // 10 bytes get vaString with a 1-byte length.
    if (!IsAscii(AValue) && IsValidUtf8(AValue)) {
        WriteValue(TValueType::vaUTF8String);
        PutLE<std::uint32_t>(FData, static_cast<std::uint32_t>(AValue.size()));
    } else if (AValue.size() <= 255) {
        WriteValue(TValueType::vaString);
        FData.push_back(static_cast<std::uint8_t>(AValue.size()));
    } else {
        WriteValue(TValueType::vaLString);
        PutLE<std::uint32_t>(FData, static_cast<std::uint32_t>(AValue.size()));
    }
    WriteRaw(AValue.data(), AValue.size());
}

void TWriter::WriteWideString(std::u16string_view AValue) {
    WriteValue(TValueType::vaWString);
    // The length counts UTF-16 code units, two bytes each.
    PutLE<std::uint32_t>(FData, static_cast<std::uint32_t>(AValue.size()));
    for (char16_t U : AValue)
        PutLE<std::uint16_t>(FData, static_cast<std::uint16_t>(U));
}

void TWriter::WriteInteger(Int64 AValue) {
    // The smallest tag that holds the value: 100 is vaInt8, 300 vaInt16 (2C 01), 70000 vaInt32,
    // 2^40 vaInt64.
    if (AValue >= INT8_MIN && AValue <= INT8_MAX) {
        WriteValue(TValueType::vaInt8);
        PutLE<std::int8_t>(FData, static_cast<std::int8_t>(AValue));
    } else if (AValue >= INT16_MIN && AValue <= INT16_MAX) {
        WriteValue(TValueType::vaInt16);
        PutLE<std::int16_t>(FData, static_cast<std::int16_t>(AValue));
    } else if (AValue >= INT32_MIN && AValue <= INT32_MAX) {
        WriteValue(TValueType::vaInt32);
        PutLE<std::int32_t>(FData, static_cast<std::int32_t>(AValue));
    } else {
        WriteValue(TValueType::vaInt64);
        PutLE<std::int64_t>(FData, AValue);
    }
}

void TWriter::WriteFloat(Extended AValue) {
    WriteValue(TValueType::vaExtended);
    std::uint8_t B[10];
    ExtendedToBytes(AValue, B);
    WriteRaw(B, 10);
}

void TWriter::WriteSingle(Single AValue) {
    WriteValue(TValueType::vaSingle);
    PutLE<float>(FData, AValue);
}

void TWriter::WriteDouble(double AValue) {
    WriteValue(TValueType::vaDouble);
    PutLE<double>(FData, AValue);
}

void TWriter::WriteDate(double AValue) {
    WriteValue(TValueType::vaDate);
    PutLE<double>(FData, AValue);
}

void TWriter::WriteCurrency(Int64 AScaled) {
    WriteValue(TValueType::vaCurrency);
    // AScaled is the value times 10000, which ReadFloat divides back out.
    PutLE<std::int64_t>(FData, AScaled);
}

void TWriter::WriteBinary(const std::vector<std::uint8_t>& AData) {
    WriteValue(TValueType::vaBinary);
    PutLE<std::uint32_t>(FData, static_cast<std::uint32_t>(AData.size()));
    WriteRaw(AData.data(), AData.size());
}

void TWriter::WriteSet(const std::vector<std::string>& ANames) {
    // Every name is checked before the tag goes out, so a refused set writes nothing; an empty
    // name is refused because it is the set's terminator.
    for (const std::string& N : ANames)
        if (N.empty() || N.size() > 255)
            throw EWriteError("Set element name cannot be stored: '" + N + "'");
    WriteValue(TValueType::vaSet);
    for (const std::string& N : ANames)
        WriteStr(N);
    WriteStr("");
}

void TWriter::WriteSignature() { WriteRaw(FilerSignature, 4); }

// TReader values

void TReader::Error(const std::string& AMessage) const {
    throw EReadError(AMessage);
}

void TReader::Need(std::size_t ACount) const {
    // Compared with the remaining bytes, so a huge ACount cannot wrap around.
    if (ACount > FSize - FPos)
        Error("Stream read error: the form description ends early");
}

void TReader::ReadRaw(void* AOut, std::size_t ASize) {
    Need(ASize);
    // Skipped for size zero, so an empty read needs no valid pointers.
    if (ASize)
        std::memcpy(AOut, FData + FPos, ASize);
    FPos += ASize;
}

TValueType TReader::NextValue() const {
    Need(1);
    std::uint8_t B = FData[FPos];
    // Tags at or above ValueTypeCount are refused before the cast, so the switches only see known
    // values.
    if (B >= ValueTypeCount)
        Error(Format("Invalid property value tag %u", B));
    return static_cast<TValueType>(B);
}

bool TReader::EndOfList() const {
    Need(1);
    return FData[FPos] == 0; // also an empty name where names are stored
}

TValueType TReader::ReadValue() {
    TValueType V = NextValue();
    ++FPos;
    return V;
}

void TReader::CheckValue(TValueType AValue) {
    TValueType V = ReadValue();
    if (V != AValue)
        Error(Format("Invalid property value: tag %d where %d was expected", static_cast<int>(V),
                     static_cast<int>(AValue)));
}

std::string TReader::ReadStr() {
    std::uint8_t Len;
    ReadRaw(&Len, 1);
    Need(Len);
    // A zero length gives the empty string that ends a set.
    std::string S(reinterpret_cast<const char*>(FData + FPos), Len);
    FPos += Len;
    return S;
}

std::uint32_t TReader::ReadLength() {
    std::uint32_t Len;
    ReadRaw(&Len, 4);
    Need(Len); // checked before the caller allocates
    return Len;
}

std::string TReader::ReadIdent() {
    // The three bare tags come back as the words WriteIdent stored them as.
    switch (TValueType V = ReadValue()) {
    case TValueType::vaIdent:
        return ReadStr();
    case TValueType::vaNil:
        return "nil";
    case TValueType::vaFalse:
        return "False";
    case TValueType::vaTrue:
        return "True";
    default:
        Error(Format("Invalid property value: tag %d where an identifier was expected",
                     static_cast<int>(V)));
    }
}

bool TReader::IsStringValue() const {
    TValueType V = NextValue();
    return V == TValueType::vaString || V == TValueType::vaLString ||
           V == TValueType::vaWString || V == TValueType::vaUTF8String;
}

std::string TReader::ReadString() {
    switch (TValueType V = ReadValue()) {
    case TValueType::vaString:
        return ReadStr();
    case TValueType::vaLString:
    case TValueType::vaUTF8String: {
        // Both tags share one layout, a 4-byte length then the bytes, returned as they are.
        std::uint32_t Len = ReadLength();
        std::string S(reinterpret_cast<const char*>(FData + FPos), Len);
        FPos += Len;
        return S;
    }
    case TValueType::vaWString: {
        std::uint32_t Units;
        ReadRaw(&Units, 4);
        // Checked before the loop so a huge count fails at once; each unit is two bytes, so 5
        // remaining bytes allow at most 2 units.
        if (Units > (FSize - FPos) / 2)
            Error("Stream read error: the form description ends early");
        std::string S;
        for (std::uint32_t I = 0; I < Units; ++I) {
            std::uint16_t U;
            ReadRaw(&U, 2);
            std::uint32_t C = U;
            // A high surrogate followed by a low one becomes one code point: D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The peeked unit lies within the checked
            // count because I + 1 < Units; otherwise the unit is appended alone.
            if (U >= 0xD800 && U < 0xDC00 && I + 1 < Units) {
                std::uint16_t Low;
                std::memcpy(&Low, FData + FPos, 2);
                if (Low >= 0xDC00 && Low < 0xE000) {
                    FPos += 2;
                    ++I;
                    C = 0x10000 + ((U - 0xD800u) << 10) + (Low - 0xDC00u);
                }
            }
            AppendUtf8(S, C);
        }
        return S;
    }
    default:
        Error(Format("Invalid property value: tag %d where a string was expected",
                     static_cast<int>(V)));
    }
}

std::u16string TReader::ReadWideString() {
    CheckValue(TValueType::vaWString);
    std::uint32_t Units;
    ReadRaw(&Units, 4);
    if (Units > (FSize - FPos) / 2)
        Error("Stream read error: the form description ends early");
    // Sized after the length check, so a count larger than the data never allocates.
    std::u16string S(Units, u'\0');
    for (char16_t& U : S) {
        std::uint16_t X;
        ReadRaw(&X, 2);
        U = static_cast<char16_t>(X);
    }
    return S;
}

void TReader::RefuseObjectFlags() const {
    Need(1);
    // A byte whose high nibble is the flags prefix opens a flagged object; its low nibble holds
    // the flags, and every such byte is refused.
    if ((FData[FPos] & 0xF0) == FilerFlagsPrefix)
        ObjectFlagsError(FData[FPos] & 0x0F);
}

void TReader::RefuseOrderedItem() const {
    TValueType V = NextValue();
    // An integer where an item's list should begin marks an ordered item.
    if (V == TValueType::vaInt8 || V == TValueType::vaInt16 || V == TValueType::vaInt32)
        Error("Invalid stream format: ordered collection items are not supported");
}

Int64 TReader::ReadInteger() {
    TValueType V = NextValue();
    // vaInt64 is refused here though ReadInt64 reads it, so ReadInteger returns only values that
    // fit in 32 bits.
    if (V != TValueType::vaInt8 && V != TValueType::vaInt16 && V != TValueType::vaInt32)
        Error(Format("Invalid property value: tag %d where an integer was expected",
                     static_cast<int>(V)));
    return ReadInt64();
}

Int64 TReader::ReadInt64() {
    switch (TValueType V = ReadValue()) {
    case TValueType::vaInt8: {
        std::int8_t X;
        ReadRaw(&X, 1);
        return X;
    }
    case TValueType::vaInt16: {
        std::int16_t X;
        ReadRaw(&X, 2);
        return X;
    }
    case TValueType::vaInt32: {
        std::int32_t X;
        ReadRaw(&X, 4);
        return X;
    }
    case TValueType::vaInt64: {
        std::int64_t X;
        ReadRaw(&X, 8);
        return X;
    }
    default:
        Error(Format("Invalid property value: tag %d where an integer was expected",
                     static_cast<int>(V)));
    }
}

Extended TReader::ReadFloat() {
    // Peeks the tag so integer tags are left for ReadInt64, which reads the tag itself; every
    // other case steps over it by hand.
    switch (NextValue()) {
    case TValueType::vaExtended: {
        ++FPos;
        std::uint8_t B[10];
        ReadRaw(B, 10);
        return ExtendedFromBytes(B);
    }
    case TValueType::vaSingle: {
        ++FPos;
        float X;
        ReadRaw(&X, 4);
        return X;
    }
    case TValueType::vaDouble:
    case TValueType::vaDate: {
        ++FPos;
        double X;
        ReadRaw(&X, 8);
        return X;
    }
    case TValueType::vaCurrency: {
        ++FPos;
        std::int64_t X;
        ReadRaw(&X, 8);
        // E.g. stored 12345 reads as 1.2345.
        return static_cast<Extended>(X) / 10000;
    }
    default:
        // Any tag that is not an integer either ends in ReadInt64's error.
        return static_cast<Extended>(ReadInt64());
    }
}

bool TReader::ReadBoolean() {
    TValueType V = ReadValue();
    if (V != TValueType::vaTrue && V != TValueType::vaFalse)
        Error(Format("Invalid property value: tag %d where a Boolean was expected",
                     static_cast<int>(V)));
    return V == TValueType::vaTrue;
}

std::vector<std::uint8_t> TReader::ReadBinary() {
    CheckValue(TValueType::vaBinary);
    std::uint32_t Len = ReadLength();
    // Len was checked by ReadLength, so the range lies inside the data.
    std::vector<std::uint8_t> B(FData + FPos, FData + FPos + Len);
    FPos += Len;
    return B;
}

std::vector<std::string> TReader::ReadSet() {
    CheckValue(TValueType::vaSet);
    std::vector<std::string> Names;
    for (;;) {
        // Names are read until the empty one that WriteSet appends; a set may be empty.
        std::string N = ReadStr();
        if (N.empty())
            return Names;
        Names.push_back(std::move(N));
    }
}

void TReader::ReadSignature() {
    char Sig[4];
    ReadRaw(Sig, 4);
    // The four bytes must match what WriteSignature writes.
    if (std::memcmp(Sig, FilerSignature, 4) != 0)
        Error("Invalid stream format: no form description signature");
}

void TReader::SkipValue() { SkipValue(0); }

void TReader::SkipValue(int ADepth) {
    // Deep nesting throws here rather than recursing without bound.
    if (ADepth > MaxNesting)
        Error("Invalid stream format: values nested too deeply");
    switch (NextValue()) {
    case TValueType::vaNull:
        Error("Invalid property value: unexpected end of list");
    case TValueType::vaList:
        ++FPos;
        // Values up to a zero byte, which the following ++FPos consumes.
        while (!EndOfList())
            SkipValue(ADepth + 1);
        ++FPos;
        return;
    case TValueType::vaCollection:
        ++FPos;
        // Items up to a zero byte; each item is a list of name/value pairs, itself closed by a
        // zero byte.
        while (!EndOfList()) {
            RefuseOrderedItem();
            ReadListBegin();
            while (!EndOfList()) {
                ReadStr();
                SkipValue(ADepth + 1);
            }
            ++FPos;
        }
        ++FPos;
        return;
    case TValueType::vaIdent:
    case TValueType::vaNil:
    case TValueType::vaFalse:
    case TValueType::vaTrue:
        ReadIdent();
        return;
    case TValueType::vaBinary:
        ReadBinary();
        return;
    case TValueType::vaSet:
        ReadSet();
        return;
    case TValueType::vaString:
    case TValueType::vaLString:
    case TValueType::vaWString:
    case TValueType::vaUTF8String:
        ReadString();
        return;
    default:
        // Read and discarded; a tag that is not a number throws in ReadInt64.
        ReadFloat(); // floats and integers
        return;
    }
}
