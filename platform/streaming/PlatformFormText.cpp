// Conversion between the binary form description and its text form.
#include "platform/streaming/PlatformFormText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/streaming/PlatformFiler.h"

namespace {

// Floats

// The shortest decimal text that reads back as the same value of type T.
template <class T> std::string ShortestFloat(T AValue, int AMaxDigits) {
    // NaN and infinities get the words the parser reads as floats (NaN, Inf, -Inf, plus a suffix
    // letter), not whatever spelling snprintf would choose.
    if (std::isnan(AValue))
        return "NaN";
    if (std::isinf(AValue))
        return AValue < 0 ? "-Inf" : "Inf";
    char Buf[64];
    // Tries precisions from 1 upward and stops at the first whose text, read back with strtold and
    // narrowed to T, compares equal; e.g. 0.1f stops at one digit with "0.1". If no precision
    // matches, Buf keeps the AMaxDigits text. The callers pass 9 for float, 17 for double and 21
    // for Extended.
    for (int Digits = 1; Digits <= AMaxDigits; ++Digits) {
        std::snprintf(Buf, sizeof Buf, "%.*Lg", Digits, static_cast<long double>(AValue));
        if (static_cast<T>(std::strtold(Buf, nullptr)) == AValue)
            break;
    }
    std::string S = Buf;
    // %g drops the point for whole values, e.g. 2.0 prints "2" and 1e20 prints "1e+20". Inserting
    // ".0" before any exponent gives "2.0" and "1.0e+20", which NumberToken reads back as Float
    // tokens, never as Integer.
    if (S.find('.') == std::string::npos) { // keep floats apart from integers
        std::size_t E = S.find('e');
        S.insert(E == std::string::npos ? S.size() : E, ".0");
    }
    return S;
}

// The value has four implied decimals, e.g. -12345 gives "-1.2345" and 50000 gives "5.0000". The
// magnitude is taken in unsigned arithmetic so that the most negative Int64 also gets its correct
// digits.
std::string CurrencyText(Int64 AScaled) {
    bool Negative = AScaled < 0;
    unsigned long long A = Negative ? 0ull - static_cast<unsigned long long>(AScaled)
                                    : static_cast<unsigned long long>(AScaled);
    char Buf[48];
    std::snprintf(Buf, sizeof Buf, "%s%llu.%04llu", Negative ? "-" : "", A / 10000, A % 10000);
    return Buf;
}

bool EqualsIgnoringCase(std::string_view A, std::string_view B) {
    // Compares sizes first, then byte by byte through tolower; each char is cast to unsigned char
    // because tolower on a negative char is undefined.
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return std::tolower(static_cast<unsigned char>(X)) ==
                      std::tolower(static_cast<unsigned char>(Y));
           });
}

// The words of the notation, in any case.
bool IsKeyword(std::string_view S) {
    for (std::string_view Word : {"object", "end", "item", "inherited", "inline"})
        if (EqualsIgnoringCase(S, Word))
            return true;
    return false;
}

// Binary to text

// Names the text form can carry: a letter or _ first, then letters, digits,
// _ and (where dotted names are allowed) dots; not a word of the notation.
bool IsTextName(std::string_view S, bool ADotted) {
    if (S.empty() || !(std::isalpha(static_cast<unsigned char>(S[0])) || S[0] == '_'))
        return false;
    for (char C : S)
        if (!(std::isalnum(static_cast<unsigned char>(C)) || C == '_' || (ADotted && C == '.')))
            return false;
    if (IsKeyword(S))
        return false;
    // These spellings are refused because the parser turns them into float values, so an
    // identifier spelled this way would come back as a number. The comparison is case-sensitive,
    // like the parser's check.
    for (const char* Word : {"NaN", "Inf", "NaNs", "NaNd", "NaNt", "Infs", "Infd", "Inft"})
        if (S == Word)
            return false;
    return true;
}

// Writes a string value as quoted runs and #n character codes.
class TStringText {
public:
    // The destructor finishes the string, so a TStringText must go out of scope before anything
    // else is appended to the same output. The callers create it at function scope for this
    // reason.
    explicit TStringText(std::string& AOut) : FOut(AOut) {}
    ~TStringText() {
        // Closes an open quoted run; an empty string still writes '' so that a value is present.
        Quote(false);
        if (!FAny)
            FOut += "''";
    }
    // A character code: printable ASCII quoted, anything else as #n.
    void Code(std::uint32_t C) {
        FAny = true;
        // Printable ASCII joins the current quoted run, with a quote doubled; anything else closes
        // the run and follows as #n. For example, "it's" followed by a newline gives 'it''s'#10.
        if (C >= 32 && C < 127) {
            Quote(true);
            FOut += static_cast<char>(C);
            if (C == '\'')
                FOut += '\'';
        } else {
            Quote(false);
            FOut += "#" + std::to_string(C);
        }
    }
    // The bytes of one UTF-8 character beyond ASCII, quoted as they are.
    void Raw(std::string_view ABytes) {
        // The bytes go into a quoted run unchanged; the parser marks quoted bytes and reassembles
        // UTF-8 from them.
        FAny = true;
        Quote(true);
        FOut.append(ABytes);
    }

private:
    void Quote(bool AOn) {
        // A quote is written only when the state changes, so adjacent printable characters share
        // one run and #n codes sit between runs with no + needed.
        if (FQuoted != AOn)
            FOut += '\'';
        FQuoted = AOn;
    }
    std::string& FOut;
    bool FQuoted = false;
    bool FAny = false;
};

std::string CheckedName(std::string S, bool ADotted) {
    // Refuses names from the binary that the text form could not read back as names.
    if (!IsTextName(S, ADotted))
        throw EReadError("Invalid name in the form description: '" + S + "'");
    return S;
}

class TTextWriter {
public:
    explicit TTextWriter(const std::vector<std::uint8_t>& AData) : FReader(AData) {}

    std::string Convert() {
        // The signature comes first, then exactly one root object; the accumulated text is moved
        // out.
        FReader.ReadSignature();
        Object(0);
        return std::move(FOut);
    }

private:
    void Indent(int ALevel) { FOut.append(static_cast<std::size_t>(ALevel) * 2, ' '); }

    void Object(int ALevel) {
        // The depth limit turns deeply nested input into an EReadError instead of unbounded
        // recursion.
        if (ALevel > FilerMaxNesting)
            throw EReadError("Invalid stream format: objects nested too deeply");
        FReader.RefuseObjectFlags();
        // The binary holds the class before the object name, the same order TTextParser::Object
        // writes them.
        std::string Class = CheckedName(FReader.ReadStr(), false);
        std::string Name = FReader.ReadStr();
        // An empty name is allowed and omits the "Name: " prefix, giving e.g. "object TButton".
        if (!Name.empty())
            CheckedName(Name, false);
        Indent(ALevel);
        FOut += "object ";
        if (!Name.empty())
            FOut += Name + ": ";
        FOut += Class + "\n";
        Properties(ALevel + 1);
        // Child objects follow the property list, each one level deeper, until the object's own
        // end of list.
        while (!FReader.EndOfList())
            Object(ALevel + 1);
        FReader.ReadListEnd();
        Indent(ALevel);
        FOut += "end\n";
    }

    void Properties(int ALevel) {
        while (!FReader.EndOfList()) {
            Indent(ALevel);
            // Property names may be dotted, e.g. PlaySegment.StopSample.
            FOut += CheckedName(FReader.ReadStr(), true) + " = ";
            Value(ALevel);
            FOut += "\n";
        }
        FReader.ReadListEnd();
    }

    // Bytes from 128 up as #n codes, so the text stays ASCII.
    void Bytes8(const std::string& S) {
        TStringText T(FOut);
        // Every byte goes through Code, so bytes 128–255 come out as #n and the text stays ASCII.
        for (unsigned char C : S)
            T.Code(C);
    }

    // UTF-8 strings: characters beyond ASCII as they are, so that the text
    // converts back to a UTF-8 string.
    void Utf8(const std::string& S) {
        TStringText T(FOut);
        // Called only when IsValidUtf8(S) holds, so each lead byte gives the sequence length: 0xF0
        // and up four bytes, 0xE0 and up three, otherwise two. For example, é (C3 A9) has lead
        // byte C3 and takes two bytes.
        for (std::size_t I = 0; I < S.size();) {
            unsigned char C = static_cast<unsigned char>(S[I]);
            if (C < 0x80) {
                T.Code(C);
                ++I;
                continue;
            }
            std::size_t Len = C >= 0xF0 ? 4 : C >= 0xE0 ? 3 : 2;
            T.Raw(std::string_view(S).substr(I, Len));
            I += Len;
        }
    }

    // Wide strings: code units from 128 up as #n codes, which convert back to
    // a wide string.
    void Wide(const std::u16string& S) {
        TStringText T(FOut);
        // Each UTF-16 unit is written separately, so a surrogate pair stays two codes, e.g.
        // U+1F600 gives #55357#56832. The parser rebuilds the same units from them.
        for (char16_t U : S)
            T.Code(U);
    }

    void Value(int ALevel) {
        // Lists and collections recurse through Value, so depth is limited here as well as in
        // Object.
        if (ALevel > FilerMaxNesting)
            throw EReadError("Invalid stream format: values nested too deeply");
        switch (FReader.NextValue()) {
        case TValueType::vaList:
            FReader.ReadListBegin();
            // Each element goes on its own line, one level deeper; the closing parenthesis follows
            // the last element directly.
            FOut += "(";
            while (!FReader.EndOfList()) {
                FOut += "\n";
                Indent(ALevel + 1);
                Value(ALevel + 1);
            }
            FReader.ReadListEnd();
            FOut += ")";
            return;
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32:
        case TValueType::vaInt64:
            // All integer widths are printed as decimal through ReadInt64.
            FOut += std::to_string(FReader.ReadInt64());
            return;
        case TValueType::vaExtended:
            FOut += ShortestFloat<Extended>(FReader.ReadFloat(), 21);
            return;
        case TValueType::vaSingle:
            // Single values are narrowed before the search, so the digits are the shortest that
            // give back the float, followed by the s suffix; dates are stored as doubles and take
            // t.
            FOut += ShortestFloat<float>(static_cast<float>(FReader.ReadFloat()), 9) + "s";
            return;
        case TValueType::vaDouble:
            FOut += ShortestFloat<double>(static_cast<double>(FReader.ReadFloat()), 17) + "d";
            return;
        case TValueType::vaDate:
            FOut += ShortestFloat<double>(static_cast<double>(FReader.ReadFloat()), 17) + "t";
            return;
        case TValueType::vaCurrency: {
            FReader.ReadValue();
            std::int64_t Scaled;
            // After ReadValue, the eight raw bytes are the scaled integer, printed exactly by
            // CurrencyText rather than through a floating-point value.
            FReader.ReadRaw(&Scaled, 8);
            FOut += CurrencyText(Scaled) + "c";
            return;
        }
        case TValueType::vaString:
        case TValueType::vaLString:
        case TValueType::vaUTF8String: {
            // 8-bit strings that hold UTF-8 (as some writers store all their
            // text) keep their characters; so do UTF-8 strings. Anything else
            // is code-page text of unknown page: its bytes go out as codes.
            std::string S = FReader.ReadString();
            if (IsValidUtf8(S))
                Utf8(S);
            else
                Bytes8(S);
            return;
        }
        case TValueType::vaWString:
            Wide(FReader.ReadWideString());
            return;
        case TValueType::vaIdent:
            FOut += CheckedName(FReader.ReadIdent(), true);
            return;
        case TValueType::vaNil:
        case TValueType::vaFalse:
        case TValueType::vaTrue:
            // The parser maps nil, true and false, in any case, back to these tags.
            FOut += FReader.ReadIdent();
            return;
        case TValueType::vaBinary: {
            static const char Hex[] = "0123456789ABCDEF";
            std::vector<std::uint8_t> B = FReader.ReadBinary();
            FOut += "{";
            // Hexadecimal data gets 32 bytes per line, each line one level deeper than the value;
            // each byte is two uppercase digits, high nibble first, e.g. 0x3C gives "3C".
            for (std::size_t I = 0; I < B.size(); ++I) {
                if (I % 32 == 0) {
                    FOut += "\n";
                    Indent(ALevel + 1);
                }
                FOut += Hex[B[I] >> 4];
                FOut += Hex[B[I] & 15];
            }
            FOut += "}";
            return;
        }
        case TValueType::vaSet: {
            std::vector<std::string> Names = FReader.ReadSet();
            FOut += "[";
            for (std::size_t I = 0; I < Names.size(); ++I)
                FOut += (I ? ", " : "") + CheckedName(Names[I], false);
            FOut += "]";
            return;
        }
        case TValueType::vaCollection:
            FReader.ReadValue();
            FOut += "<";
            while (!FReader.EndOfList()) {
                // Before each item the reader is asked to refuse ordered items; the item's
                // property list then opens, and Properties consumes its end.
                FReader.RefuseOrderedItem();
                FReader.ReadListBegin();
                FOut += "\n";
                Indent(ALevel + 1);
                FOut += "item\n";
                Properties(ALevel + 2);
                Indent(ALevel + 1);
                FOut += "end";
            }
            FReader.ReadListEnd();
            FOut += ">";
            return;
        case TValueType::vaNull:
            // An end-of-list tag where a value belongs has no text form.
            throw EReadError("Invalid property value: unexpected end of list");
        }
    }

    TReader FReader;
    std::string FOut;
};

// Text to binary

enum class TToken { Eof, Symbol, Ident, Integer, Float, String, Char };

// Works with one token of lookahead: FToken, FValue, FChars and FSuffix describe the current token
// and Next replaces them. Binary data is written to FWriter as the text is parsed.
class TTextParser {
public:
    explicit TTextParser(std::string_view AText) : FText(AText) {
        if (FText.substr(0, 3) == "\xEF\xBB\xBF") // a UTF-8 byte-order mark
            FPos = 3;
        // Loading the first token here lets Convert and Object test FToken straight away.
        Next();
    }

    std::vector<std::uint8_t> Convert() {
        FWriter.WriteSignature();
        Object(0);
        // After the root object's end, only blanks may follow.
        if (FToken != TToken::Eof)
            Fail("text after the last end");
        return FWriter.TakeData();
    }

private:
    [[noreturn]] void Fail(const std::string& AWhat) const {
        throw EReadError(Format("Line %d: %s", FLine, AWhat.c_str()));
    }

    bool IsIdentStart(char C) const {
        return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
    }
    // The dot is part of identifier characters, so Form1.SNAudioCompressor1.InputPin is one Ident
    // token. The number code also uses this test to refuse text such as 12abc.
    bool IsIdentChar(char C) const { return IsIdentStart(C) || (C >= '0' && C <= '9') || C == '.'; }
    bool IsDigit(char C) const { return C >= '0' && C <= '9'; }
    char Peek(std::size_t AOffset = 0) const {
        // Past the end this returns '\0', so lookahead needs no separate bounds checks.
        return FPos + AOffset < FText.size() ? FText[FPos + AOffset] : '\0';
    }
    void SkipBlanks() {
        // Only space, tab, CR and LF are skipped; each LF consumed raises FLine for error
        // messages.
        while (FPos < FText.size()) {
            char C = FText[FPos];
            if (C == '\n')
                ++FLine;
            else if (C != ' ' && C != '\t' && C != '\r')
                return;
            ++FPos;
        }
    }

    // Reads the next token into FToken / FText fields.
    void Next() {
        SkipBlanks();
        FValue.clear();
        if (FPos >= FText.size()) {
            FToken = TToken::Eof;
            return;
        }
        char C = FText[FPos];
        if (IsIdentStart(C)) {
            std::size_t Start = FPos;
            while (FPos < FText.size() && IsIdentChar(FText[FPos]))
                ++FPos;
            FValue = FText.substr(Start, FPos - Start);
            FToken = TToken::Ident;
            return;
        }
        if (C == '\'' || C == '#') {
            StringToken();
            return;
        }
        // $ counts only before a hex digit; FValue keeps the $ so that Value can tell the base.
        // For example, $FFG fails as "invalid number $FFG".
        if (C == '$' && std::isxdigit(static_cast<unsigned char>(Peek(1)))) {
            std::size_t Start = FPos++;
            while (std::isxdigit(static_cast<unsigned char>(Peek())))
                ++FPos;
            FValue = FText.substr(Start, FPos - Start);
            FToken = TToken::Integer;
            if (IsIdentChar(Peek()))
                Fail("invalid number " + FValue + Peek());
            return;
        }
        // A sign belongs to a number only before a digit, so -Inf tokenizes as the symbol '-' and
        // is handled in Value.
        if (IsDigit(C) || ((C == '-' || C == '+') && IsDigit(Peek(1)))) {
            NumberToken();
            return;
        }
        // Any other character is a one-character Symbol token.
        FValue = std::string(1, C);
        ++FPos;
        FToken = TToken::Symbol;
    }

    // A string: quoted pieces and #n characters, pieces joined by +. FChars
    // holds the quoted bytes (marked RawByte) and the codes in order.
    void StringToken() {
        FToken = TToken::String;
        FChars.clear();
        for (;;) {
            char C = Peek();
            if (C == '\'') {
                ++FPos;
                for (;;) {
                    // A quoted piece may not run past the end of its line.
                    if (FPos >= FText.size() || FText[FPos] == '\n')
                        Fail("unterminated string");
                    char D = FText[FPos++];
                    // A doubled quote stands for one quote character; a single quote ends the
                    // piece.
                    if (D == '\'') {
                        if (Peek() != '\'')
                            break;
                        ++FPos;
                    }
                    // Setting RawByte lets WriteStringValue tell the quoted byte 0xE9 apart from
                    // the code #233.
                    FChars.push_back(RawByte | static_cast<unsigned char>(D));
                }
            } else if (C == '#') {
                ++FPos;
                unsigned Code = 0;
                if (!IsDigit(Peek()))
                    Fail("character code expected after #");
                // The limit is checked after each digit, so the accumulator cannot overflow;
                // #65536 fails at its last digit.
                while (IsDigit(Peek())) {
                    Code = Code * 10 + static_cast<unsigned>(Peek() - '0');
                    if (Code > 0xFFFF)
                        Fail("character code out of range");
                    ++FPos;
                }
                FChars.push_back(Code);
            } else {
                // When no + follows, both position and line count are restored, so the blanks (and
                // their newlines) are counted once, by the next SkipBlanks.
                std::size_t Save = FPos;
                int SaveLine = FLine;
                SkipBlanks();
                if (Peek() == '+') {
                    ++FPos;
                    SkipBlanks();
                    if (Peek() == '\'' || Peek() == '#')
                        continue;
                    Fail("string expected after +");
                }
                FPos = Save;
                FLine = SaveLine;
                return;
            }
        }
    }

    void NumberToken() {
        std::size_t Start = FPos;
        if (Peek() == '-' || Peek() == '+')
            ++FPos;
        while (IsDigit(Peek()))
            ++FPos;
        FToken = TToken::Integer;
        // A fraction is taken only when a digit follows the point, and an exponent only when a
        // digit follows e and its sign. Otherwise the letter is left in place and the check at the
        // end fails, e.g. "1e" gives "invalid number 1e".
        if (Peek() == '.' && IsDigit(Peek(1))) {
            FToken = TToken::Float;
            ++FPos;
            while (IsDigit(Peek()))
                ++FPos;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            std::size_t Off = (Peek(1) == '-' || Peek(1) == '+') ? 2 : 1;
            if (IsDigit(Peek(Off))) {
                FToken = TToken::Float;
                FPos += Off;
                while (IsDigit(Peek()))
                    ++FPos;
            }
        }
        FValue = FText.substr(Start, FPos - Start);
        FSuffix = '\0';
        // strchr also matches the terminating '\0', hence the separate end check. A suffix is
        // taken only on Float tokens and only when no identifier character follows, so "1.5s"
        // gives FValue "1.5" and FSuffix 's', while "5s" fails.
        if (FToken == TToken::Float && std::strchr("sdtc", Peek()) && Peek() != '\0' &&
            !IsIdentChar(Peek(1))) {
            FSuffix = Peek();
            ++FPos;
        }
        if (IsIdentChar(Peek()))
            Fail("invalid number " + FValue + Peek());
    }

    // Symbol tokens always hold exactly one character.
    bool IsSymbol(char C) const { return FToken == TToken::Symbol && FValue[0] == C; }
    // A word of the notation, in any case.
    bool IsIdent(const char* AName) const {
        return FToken == TToken::Ident && EqualsIgnoringCase(FValue, AName);
    }
    void ExpectSymbol(char C) {
        if (!IsSymbol(C))
            Fail(std::string("'") + C + "' expected");
        Next();
    }
    std::string ExpectIdent() {
        if (FToken != TToken::Ident)
            Fail("identifier expected");
        // Keywords are refused as names in any case, matching IsTextName on the writing side.
        if (IsKeyword(FValue))
            Fail("'" + FValue + "' cannot be a name");
        std::string S = FValue;
        Next();
        return S;
    }

    // Objects this converter cannot store are refused by name.
    void RefuseObjectKind() const {
        // Checked before the 'object' test so that these kinds fail with a message naming them.
        if (IsIdent("inherited"))
            Fail("inherited objects are not supported");
        if (IsIdent("inline"))
            Fail("inline objects are not supported");
    }
    bool AtObject() const { return IsIdent("object") || IsIdent("inherited") || IsIdent("inline"); }

    void Object(int ALevel) {
        if (ALevel > FilerMaxNesting)
            Fail("objects nested too deeply");
        RefuseObjectKind();
        if (!IsIdent("object"))
            Fail("'object' expected");
        Next();
        // "object Name: Class" or "object Class"; the first identifier is the class unless a colon
        // follows.
        std::string First = ExpectIdent();
        std::string Name, Class = First;
        if (IsSymbol(':')) {
            Next();
            Name = First;
            Class = ExpectIdent();
        }
        if (IsSymbol('['))
            Fail("child positions of objects are not supported");
        // Class then name, with the name empty when absent: the order TTextWriter::Object reads.
        FWriter.WriteStr(Class);
        FWriter.WriteStr(Name);
        // Properties run until an object keyword, end or a non-identifier token; the property
        // list's end is written before any child.
        while (FToken == TToken::Ident && !AtObject() && !IsIdent("end"))
            Property(ALevel);
        FWriter.WriteListEnd();
        while (AtObject())
            Object(ALevel + 1);
        if (!IsIdent("end"))
            Fail("'end' expected");
        Next();
        FWriter.WriteListEnd();
    }

    void Property(int ALevel) {
        FWriter.WriteStr(ExpectIdent());
        ExpectSymbol('=');
        Value(ALevel);
    }

    void Value(int ALevel) {
        if (ALevel > FilerMaxNesting)
            Fail("values nested too deeply");
        switch (FToken) {
        case TToken::Integer: {
            long long X;
            errno = 0;
            // $ plus at most 16 digits fits 64 bits. Values with the top bit set come out negative
            // after the cast, e.g. $FFFFFFFFFFFFFFFF gives -1.
            if (FValue[0] == '$') { // hexadecimal, up to 64 bits
                if (FValue.size() > 17)
                    Fail("integer out of range: " + FValue);
                X = static_cast<long long>(std::strtoull(FValue.c_str() + 1, nullptr, 16));
            } else {
                X = std::strtoll(FValue.c_str(), nullptr, 10);
            }
            // errno is cleared beforehand so this test sees only the conversion above; decimal
            // text beyond the Int64 range fails.
            if (errno == ERANGE)
                Fail("integer out of range: " + FValue);
            FWriter.WriteInteger(X);
            Next();
            return;
        }
        case TToken::Float: {
            Extended X = std::strtold(FValue.c_str(), nullptr);
            // WriteFloat picks the stored kind from FSuffix, which belongs to this same token
            // because Next has not yet run.
            WriteFloat(X);
            Next();
            return;
        }
        case TToken::String:
            WriteStringValue();
            Next();
            return;
        case TToken::Ident:
            if (IsKeyword(FValue))
                Fail("'" + FValue + "' cannot be a value");
            // nil, true and false are matched in any case, but the NaN and Inf spellings only
            // exactly, as IsTextName refuses them.
            if (EqualsIgnoringCase(FValue, "nil"))
                FWriter.WriteValue(TValueType::vaNil);
            else if (EqualsIgnoringCase(FValue, "true"))
                FWriter.WriteValue(TValueType::vaTrue);
            else if (EqualsIgnoringCase(FValue, "false"))
                FWriter.WriteValue(TValueType::vaFalse);
            else if (FValue == "NaN" || FValue == "Inf" || FValue == "NaNs" || FValue == "NaNd" ||
                FValue == "NaNt" || FValue == "Infs" || FValue == "Infd" || FValue == "Inft") {
                // The letter after a three-letter spelling is the suffix, e.g. "Infd" gives 'd'.
                FSuffix = FValue.size() > 3 ? FValue.back() : '\0';
                WriteFloat(FValue[0] == 'N' ? NAN : INFINITY);
            } else {
                FWriter.WriteIdent(FValue);
            }
            Next();
            return;
        case TToken::Symbol:
            break;
        default:
            Fail("value expected");
        }
        switch (FValue[0]) {
        case '-':
            // '-' is a Symbol only when no digit follows; the next token is then the Inf spelling,
            // whose last letter sets the suffix, e.g. "-Infs" writes a single negative infinity.
            if (Peek() == 'I' && FText.substr(FPos, 3) == "Inf") {
                Next();
                FSuffix = FValue.size() > 3 ? FValue.back() : '\0';
                WriteFloat(-INFINITY);
                Next();
                return;
            }
            Fail("value expected");
        case '(':
            Next();
            FWriter.WriteListBegin();
            while (!IsSymbol(')')) {
                // The Eof test gives a clear message for an unclosed list.
                if (FToken == TToken::Eof)
                    Fail("')' expected");
                Value(ALevel + 1);
            }
            Next();
            FWriter.WriteListEnd();
            return;
        case '[': {
            Next();
            std::vector<std::string> Names;
            // An empty set [] is allowed; otherwise names are separated by commas.
            if (!IsSymbol(']'))
                for (;;) {
                    Names.push_back(ExpectIdent());
                    if (IsSymbol(']'))
                        break;
                    ExpectSymbol(',');
                }
            Next();
            // EWriteError from WriteSet is rethrown as a line-numbered EReadError.
            try {
                FWriter.WriteSet(Names);
            } catch (const EWriteError& E) {
                Fail(E.Message());
            }
            return;
        }
        case '<':
            Next();
            FWriter.WriteValue(TValueType::vaCollection);
            for (;;) {
                // A '[' or an integer where an item should start marks ordered items, which are
                // refused.
                if (IsSymbol('[') || FToken == TToken::Integer)
                    Fail("ordered collection items are not supported");
                if (!IsIdent("item"))
                    break;
                Next();
                if (IsSymbol('['))
                    Fail("ordered collection items are not supported");
                FWriter.WriteListBegin();
                while (FToken == TToken::Ident && !IsIdent("end"))
                    Property(ALevel + 1);
                if (!IsIdent("end"))
                    Fail("'end' expected");
                Next();
                FWriter.WriteListEnd();
            }
            ExpectSymbol('>');
            FWriter.WriteListEnd();
            return;
        case '{':
            Binary();
            return;
        default:
            Fail("value expected");
        }
    }

    // Hexadecimal bytes up to }, read straight from the text.
    void Binary() {
        // Reads characters directly rather than tokens, since runs such as 3C0A or AB would
        // otherwise read as numbers or identifiers. Blanks may appear anywhere, even inside a
        // byte; digits pair high nibble first, so {3C 0a} gives 0x3C, 0x0A.
        std::vector<std::uint8_t> Bytes;
        int Half = -1;
        for (;;) {
            if (FPos >= FText.size())
                Fail("'}' expected");
            char C = FText[FPos++];
            if (C == '}')
                break;
            if (C == '\n')
                ++FLine;
            if (C == ' ' || C == '\t' || C == '\r' || C == '\n')
                continue;
            int D = (C >= '0' && C <= '9')   ? C - '0'
                    : (C >= 'A' && C <= 'F') ? C - 'A' + 10
                    : (C >= 'a' && C <= 'f') ? C - 'a' + 10
                                             : -1;
            if (D < 0)
                Fail("invalid binary data");
            if (Half < 0) {
                Half = D;
            } else {
                Bytes.push_back(static_cast<std::uint8_t>(Half * 16 + D));
                Half = -1;
            }
        }
        if (Half >= 0)
            Fail("odd number of hexadecimal digits");
        FWriter.WriteBinary(Bytes);
        // Loads the token after the closing brace.
        Next();
    }

    // The string just read: with a character code above 127 a wide string
    // (quoted bytes read as UTF-8 when they are UTF-8, else one character
    // per byte), otherwise the bytes, which the writer tags as ASCII, UTF-8
    // or 8-bit text.
    void WriteStringValue() {
        bool AnyWide = false;
        bool RawIsUtf8 = true; // every run of quoted bytes
        std::string Run;
        // Runs to FChars.size() inclusive so the last quoted run is also checked for UTF-8; a code
        // above 127 makes the string wide.
        for (std::size_t I = 0; I <= FChars.size(); ++I) {
            if (I < FChars.size() && (FChars[I] & RawByte)) {
                Run += static_cast<char>(FChars[I] & 0xFF);
                continue;
            }
            RawIsUtf8 = RawIsUtf8 && IsValidUtf8(Run);
            Run.clear();
            if (I < FChars.size() && FChars[I] > 127)
                AnyWide = true;
        }
        if (!AnyWide) {
            std::string Bytes;
            // With no code above 127, quoted bytes and codes alike are stored as bytes.
            for (std::uint32_t C : FChars)
                Bytes += static_cast<char>(C & 0xFF);
            FWriter.WriteString(Bytes);
            return;
        }
        std::u16string Units;
        for (std::size_t I = 0; I < FChars.size();) {
            std::uint32_t C = FChars[I++];
            // Quoted bytes are decoded as UTF-8 only when every quoted run was valid UTF-8. For
            // example, 'é' (C3 A9) gives Code = 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
            if ((C & RawByte) && RawIsUtf8 && (C & 0x80)) {
                // A UTF-8 sequence: its lead byte gives its length.
                std::size_t More = (C & 0xF0) == 0xF0 ? 3 : (C & 0xE0) == 0xE0 ? 2 : 1;
                std::uint32_t Code = C & (0x3F >> More);
                for (std::size_t K = 0; K < More; ++K)
                    Code = (Code << 6) | (FChars[I++] & 0x3F);
                // Code points above the Basic Multilingual Plane become surrogate pairs, e.g.
                // U+1F600 gives D83D DE00.
                if (Code >= 0x10000) {
                    Units += static_cast<char16_t>(0xD800 + ((Code - 0x10000) >> 10));
                    Units += static_cast<char16_t>(0xDC00 + ((Code - 0x10000) & 0x3FF));
                } else {
                    Units += static_cast<char16_t>(Code);
                }
            } else {
                // Any other entry is one unit; a quoted byte 0xE9 in non-UTF-8 text becomes U+00E9
                // once RawByte is masked off.
                Units += static_cast<char16_t>(C & 0xFFFF);
            }
        }
        FWriter.WriteWideString(Units);
    }

    void WriteFloat(Extended X) {
        switch (FSuffix) {
        case 's':
            FWriter.WriteSingle(static_cast<float>(X));
            break;
        case 'd':
            FWriter.WriteDouble(static_cast<double>(X));
            break;
        case 't':
            FWriter.WriteDate(static_cast<double>(X));
            break;
        case 'c':
            FWriter.WriteCurrency(CurrencyFromText(X));
            break;
        default:
            FWriter.WriteFloat(X);
        }
    }

    // Currency is a scaled 64-bit integer: its decimal text converts exactly.
    Int64 CurrencyFromText(Extended X) {
        // Decimal text is converted from FValue, not X, so values such as 0.1 stay exact: "12.5"
        // becomes "12" + "5000", giving 125000, and "-0.5" becomes -5000. Exponent forms go
        // through X, limited so that X × 10000 stays below the Int64 limit.
        std::size_t Dot = FValue.find('.');
        if (FValue.find_first_of("eE") != std::string::npos || Dot == std::string::npos) {
            if (!(std::fabs(X) < 9.2e14L))
                Fail("currency out of range");
            return std::llround(X * 10000);
        }
        std::string Fraction = FValue.substr(Dot + 1);
        if (Fraction.size() > 4)
            Fail("currency has more than four decimals: " + FValue);
        Fraction.append(4 - Fraction.size(), '0');
        std::string Digits = FValue.substr(0, Dot) + Fraction;
        errno = 0;
        long long Scaled = std::strtoll(Digits.c_str(), nullptr, 10);
        if (errno == ERANGE)
            Fail("currency out of range: " + FValue);
        return Scaled;
    }

    // A view only: the text passed to the constructor must outlive the parser.
    std::string_view FText;
    std::size_t FPos = 0;
    int FLine = 1;
    TToken FToken = TToken::Eof;
    std::string FValue;
    // Above any #n code (at most 0xFFFF) and any byte, so it never collides with either.
    static constexpr std::uint32_t RawByte = 0x80000000u;
    std::vector<std::uint32_t> FChars; // of a string token
    char FSuffix = '\0';
    TWriter FWriter;
};

} // namespace

std::string ObjectBinaryToText(const std::vector<std::uint8_t>& AData) {
    return TTextWriter(AData).Convert();
}

std::vector<std::uint8_t> ObjectTextToBinary(std::string_view AText) {
    try {
        // The parser is used once per call and holds its own writer.
        return TTextParser(AText).Convert();
    } catch (const EWriteError& E) {
        throw EReadError(E.Message()); // a name too long for the binary form
    }
}
