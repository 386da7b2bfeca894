// Value level of the form description: tags and payloads byte by byte, the
// extended float format and the reader's checks on malformed values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/streaming/PlatformFiler.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps the low 8 bits of each int, so byte lists can be written as small numbers and characters.
Bytes B(std::initializer_list<int> AValues) {
    Bytes Out;
    for (int V : AValues)
        Out.push_back(static_cast<std::uint8_t>(V));
    return Out;
}
// Tag, then a length byte and the text.
Bytes Short(int ATag, const std::string& AText) {
    // The length takes a single byte, so callers pass text shorter than 256 bytes.
    Bytes Out{static_cast<std::uint8_t>(ATag), static_cast<std::uint8_t>(AText.size())};
    for (char C : AText)
        Out.push_back(static_cast<std::uint8_t>(C));
    return Out;
}

TEST(FilerValues, FixedTagsHaveTheirNumbers) {
    // Pins the tag numbers, since they appear as bytes in the stored format.
    EXPECT_EQ(int(TValueType::vaNull), 0);
    EXPECT_EQ(int(TValueType::vaList), 1);
    EXPECT_EQ(int(TValueType::vaExtended), 5);
    EXPECT_EQ(int(TValueType::vaIdent), 7);
    EXPECT_EQ(int(TValueType::vaFalse), 8);
    EXPECT_EQ(int(TValueType::vaTrue), 9);
    EXPECT_EQ(int(TValueType::vaNil), 13);
}

TEST(FilerValues, WrittenBytes) {
    struct Case {
        const char* What;
        std::function<void(TWriter&)> Write;
        Bytes Expected;
    };
    // Each case writes into a fresh writer and compares every byte. Integers take the smallest tag
    // that fits, little-endian: -5 is 0xFB under tag 2, 1024 is 0x0400 written 00 04 under tag 3,
    // 110250 is 0x0001AEAA written AA AE 01 00 under tag 4, and 2^40 takes tag 19 with 8 bytes.
    // The idents "nil" and "True" become the bare tags 13 and 9.
    const std::vector<Case> Cases = {
        {"ident", [](TWriter& W) { W.WriteIdent("Form1"); }, Short(7, "Form1")},
        {"nil", [](TWriter& W) { W.WriteIdent("nil"); }, B({0x0D})},
        {"booleans", [](TWriter& W) { W.WriteBoolean(false); W.WriteIdent("True"); }, B({8, 9})},
        {"list", [](TWriter& W) { W.WriteListBegin(); W.WriteListEnd(); }, B({1, 0})},
        {"int8", [](TWriter& W) { W.WriteInteger(-5); }, B({2, 0xFB})},
        {"int16", [](TWriter& W) { W.WriteInteger(1024); }, B({3, 0x00, 0x04})},
        {"int32", [](TWriter& W) { W.WriteInteger(11025 * 10); }, B({4, 0xAA, 0xAE, 0x01, 0x00})},
        {"int64", [](TWriter& W) { W.WriteInteger(Int64(1) << 40); },
         B({19, 0, 0, 0, 0, 0, 1, 0, 0})},
        {"extended 1", [](TWriter& W) { W.WriteFloat(1.0L); },
         B({5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})},
        {"extended 0", [](TWriter& W) { W.WriteFloat(0.0L); },
         B({5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"extended -2.5", [](TWriter& W) { W.WriteFloat(-2.5L); },
         B({5, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0})},
        {"single", [](TWriter& W) { W.WriteSingle(1.5f); }, B({15, 0, 0, 0xC0, 0x3F})},
        {"short string", [](TWriter& W) { W.WriteString("Demo.wav"); }, Short(6, "Demo.wav")},
        {"utf-8 string", [](TWriter& W) { W.WriteString("\xC3\xA9"); },
         B({20, 2, 0, 0, 0, 0xC3, 0xA9})},
        {"binary", [](TWriter& W) { W.WriteBinary({0xAB, 0xCD}); }, B({10, 2, 0, 0, 0, 0xAB, 0xCD})},
        {"set", [](TWriter& W) { W.WriteSet({"a", "bc"}); }, B({11, 1, 'a', 2, 'b', 'c', 0})},
    };
    // In the expected bytes, an extended value is an 8-byte mantissa with an explicit leading bit,
    // followed by the sign and 15-bit exponent. 1.0 has mantissa top byte 0x80 and exponent
    // 0x3FFF. -2.5 is 1.25 × 2^1, so the top byte is 0xA0 and the exponent 0x4000 plus the sign
    // bit gives 00 C0. The single 1.5f is 0x3FC00000.
    for (const Case& C : Cases) {
        TWriter W;
        C.Write(W);
        EXPECT_EQ(W.Data(), C.Expected) << C.What;
    }
}

TEST(FilerValues, LongStringsTakeTheLongTag) {
    TWriter W;
    // 300 does not fit a length byte, so tag 12 with a 4-byte length is used: 1 + 4 + 300 = 305
    // bytes.
    W.WriteString(std::string(300, 'x'));
    ASSERT_EQ(W.Data().size(), 305u);
    EXPECT_EQ(W.Data()[0], 12);
    TReader R(W.Data());
    EXPECT_EQ(R.ReadString(), std::string(300, 'x'));
    EXPECT_TRUE(R.AtEnd());
}

TEST(FilerValues, IdentifierLongerThanItsLengthByteRaisesAndWritesNothing) {
    TWriter W;
    // 255 is the largest length one byte holds; 256 raises in both WriteIdent and WriteStr, and
    // neither failed call appends anything.
    W.WriteIdent(std::string(255, 'a')); // the longest that fits
    std::size_t Size = W.Data().size();
    EXPECT_THROW(W.WriteIdent(std::string(256, 'a')), EWriteError);
    EXPECT_THROW(W.WriteStr(std::string(256, 'a')), EWriteError);
    EXPECT_EQ(W.Data().size(), Size);
}

TEST(FilerValues, ExtendedRoundTripsExactly) {
    const Extended Values[] = {0.0L,
                               -0.0L,
                               1.0L,
                               0.1L,
                               -123456.789L,
                               1e300L,
                               std::numeric_limits<Extended>::max(),
                               std::numeric_limits<Extended>::min(),
                               std::numeric_limits<Extended>::denorm_min(),
                               std::numeric_limits<Extended>::infinity(),
                               -std::numeric_limits<Extended>::infinity()};
    // Each value must survive the 10-byte form exactly; signbit is checked because == cannot tell
    // -0.0 from 0.0.
    for (Extended V : Values) {
        std::uint8_t Bytes10[10];
        ExtendedToBytes(V, Bytes10);
        Extended Back = ExtendedFromBytes(Bytes10);
        EXPECT_EQ(Back, V);
        EXPECT_EQ(std::signbit(Back), std::signbit(V));
        // When Extended is the 80-bit type with a 64-bit mantissa, its first 10 bytes in memory
        // must equal the encoding.
        if (std::numeric_limits<Extended>::digits == 64) { // the x87 layout itself
            std::uint8_t Native[sizeof(Extended)] = {};
            std::memcpy(Native, &V, sizeof V);
            EXPECT_EQ(std::memcmp(Native, Bytes10, 10), 0) << static_cast<double>(V);
        }
    }
    std::uint8_t Nan[10];
    ExtendedToBytes(std::numeric_limits<Extended>::quiet_NaN(), Nan);
    // NaN never compares equal, so isnan is checked instead.
    EXPECT_TRUE(std::isnan(ExtendedFromBytes(Nan)));
}

TEST(FilerValues, ReaderReadsWhatTheWriterWrote) {
    TWriter W;
    W.WriteListBegin();
    W.WriteIdent("nil");
    W.WriteIdent("Form1.DFGenericFilter1.InputPin");
    W.WriteString("text");
    W.WriteInteger(-70000);
    W.WriteInteger(Int64(-1) << 50);
    W.WriteFloat(0.25L);
    W.WriteDouble(2.5);
    W.WriteBoolean(true);
    W.WriteListEnd();
    TReader R(W.Data());
    R.ReadListBegin();
    EXPECT_EQ(R.ReadIdent(), "nil");
    EXPECT_EQ(R.ReadIdent(), "Form1.DFGenericFilter1.InputPin");
    EXPECT_TRUE(R.IsStringValue());
    EXPECT_EQ(R.ReadString(), "text");
    EXPECT_EQ(R.ReadInteger(), -70000);
    // ReadInt64 then reads the same value, so the failed ReadInteger must not have consumed it.
    EXPECT_THROW(R.ReadInteger(), EReadError); // 64-bit tag where 32 bits are asked
    EXPECT_EQ(R.ReadInt64(), Int64(-1) << 50);
    EXPECT_EQ(R.ReadFloat(), 0.25L);
    // The value written by WriteDouble reads back through ReadFloat as an Extended.
    EXPECT_EQ(R.ReadFloat(), 2.5L);
    EXPECT_TRUE(R.ReadBoolean());
    EXPECT_TRUE(R.EndOfList());
    R.ReadListEnd();
    EXPECT_TRUE(R.AtEnd());
}

TEST(FilerValues, WideStringsReadAsUtf8) {
    // "é€𝄞" in UTF-16: 00E9, 20AC, D834 DD1E.
    Bytes Data = B({18, 4, 0, 0, 0, 0xE9, 0x00, 0xAC, 0x20, 0x34, 0xD8, 0x1E, 0xDD});
    // Tag 18 counts UTF-16 units (4 units, 8 bytes), and the surrogate pair D834 DD1E becomes one
    // 4-byte UTF-8 sequence.
    TReader R(Data);
    EXPECT_EQ(R.ReadString(), "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
}

TEST(FilerValues, MalformedValuesRaiseReadErrors) {
    struct Case {
        const char* What;
        Bytes Data;
        std::function<void(TReader&)> Read;
    };
    // The "huge" cases give lengths far beyond the bytes that follow; the reader must raise
    // EReadError instead of reading past the end.
    const std::vector<Case> Cases = {
        {"empty", {}, [](TReader& R) { R.ReadValue(); }},
        {"unknown tag", B({200}), [](TReader& R) { R.SkipValue(); }},
        {"string where ident", Short(6, "x"), [](TReader& R) { R.ReadIdent(); }},
        {"ident where string", Short(7, "x"), [](TReader& R) { R.ReadString(); }},
        {"truncated ident", B({7, 10, 'a'}), [](TReader& R) { R.ReadIdent(); }},
        {"truncated extended", B({5, 0, 0}), [](TReader& R) { R.ReadFloat(); }},
        {"huge long string", B({12, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}), [](TReader& R) { R.ReadString(); }},
        {"huge wide string", B({18, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}),
         [](TReader& R) { R.ReadString(); }},
        {"huge binary", B({10, 0xFF, 0xFF, 0xFF, 0xFF}), [](TReader& R) { R.ReadBinary(); }},
        {"unclosed list", B({1, 2, 5}), [](TReader& R) { R.SkipValue(); }},
        {"unclosed set", B({11, 1, 'a'}), [](TReader& R) { R.ReadSet(); }},
        {"list end as value", B({0}), [](TReader& R) { R.SkipValue(); }},
        {"bad signature", B({'T', 'P', 'F', '1'}), [](TReader& R) { R.ReadSignature(); }},
        {"integer where Boolean", B({2, 1}), [](TReader& R) { R.ReadBoolean(); }},
    };
    for (const Case& C : Cases) {
        TReader R(C.Data);
        EXPECT_THROW(C.Read(R), EReadError) << C.What;
    }
    // 10000 bytes of tag 1 open 10000 nested lists; the reader must give up with EReadError
    // instead of recursing that deep.
    Bytes Deep(10000, 1); // lists nested far beyond any form
    TReader R(Deep);
    EXPECT_THROW(R.SkipValue(), EReadError);
}

} // namespace
