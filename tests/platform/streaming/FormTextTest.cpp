// The text form: every value kind converts both ways unchanged, the demo form
// round-trips, strings keep their characters and kinds, unsupported objects
// are named, and malformed text fails with a read error.
#include <gtest/gtest.h>

#include <random>

#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"
#include "tests/platform/streaming/StreamingTestClasses.h"

namespace {

// Covers every value kind of the text form, written exactly as the converter writes it, so the
// first test can compare whole strings. The literal is split only to put the two UTF-8 bytes of é
// in as escapes, which a raw string cannot hold.
const char* const AllKinds = R"(object Form1: TForm1
  Caption = 'It''s a '#13#10'test'
  Unicode = 'caf)"
                             "\xC3\xA9"
                             R"('
  Empty = ''
  Small = -5
  Word = 40000
  Big = -1099511627776
  Ext = 0.1
  Neg = -2.5
  Huge = 1.0e+300
  Tiny = 4.0e-4951
  Sing = 0.1s
  Dbl = 0.1d
  When = 45000.5t
  Money = -12.3400c
  Fortune = 821456591359731.3025c
  NotANumber = NaN
  Endless = -Infd
  Flag = True
  Off = False
  Link = nil
  Mode = tmRun
  Opts = [toFast, toLoud]
  NoOpts = []
  Pins = (
    Form1.A.InputPin
    (
      Form1.B.InputPin
      Form1.C.InputPin
      'Display')
    ())
  Data = {
    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F
    FF}
  NoData = {}
  Items = <
    item
      Caption = 'one'
      Format.FormatData = {
        32}
    end
    item
    end>
  NoItems = <>
  object Child1: TChild
    OutputPin.SinkPins = (
      Form1.DFGenericFilter1.InputPin)
  end
  object TUnnamed
  end
end
)";

// Going from text to binary and back must give the same characters. Converting that text again
// must give the same bytes, so neither direction loses or reorders anything.
TEST(FormText, EveryValueKindRoundTripsUnchanged) {
    std::vector<std::uint8_t> Binary = ObjectTextToBinary(AllKinds);
    std::string Text = ObjectBinaryToText(Binary);
    EXPECT_EQ(Text, AllKinds);
    EXPECT_EQ(ObjectTextToBinary(Text), Binary);
}

TEST(FormText, WiringPropertiesHaveTheirExactBytes) {
    std::vector<std::uint8_t> Binary = ObjectTextToBinary(R"(object A: T
  OutputPin.SinkPins = (
    Form1.DFGenericFilter1.InputPin)
  Entry = nil
end
)");
    std::string Name = "OutputPin.SinkPins";
    std::string Link = "Form1.DFGenericFilter1.InputPin";
    // The signature first, then the length-prefixed class name T and object name A. Each property
    // name follows behind its length byte, then the value bytes expected for it.
    std::vector<std::uint8_t> Expected = {'T', 'P', 'F', '0', 1, 'T', 1, 'A'};
    Expected.push_back(static_cast<std::uint8_t>(Name.size()));
    Expected.insert(Expected.end(), Name.begin(), Name.end());
    Expected.insert(Expected.end(), {1, 7, 0x1F});
    Expected.insert(Expected.end(), Link.begin(), Link.end());
    Expected.insert(Expected.end(), {0, 5, 'E', 'n', 't', 'r', 'y', 0x0D, 0, 0});
    EXPECT_EQ(Binary, Expected);
}

// A form built in code goes through the writer, then to text and back. Both the bytes and the text
// must be stable, so the text carries everything the writer produced.
TEST(FormText, TheDemoFormRoundTrips) {
    streaming_test::TTestForm* Form = streaming_test::MakeDemoForm();
    std::vector<std::uint8_t> Binary = WriteComponentToBytes(Form);
    std::string Text = ObjectBinaryToText(Binary);
    EXPECT_EQ(ObjectTextToBinary(Text), Binary);
    EXPECT_EQ(ObjectBinaryToText(ObjectTextToBinary(Text)), Text);
    Form->Free();
}

TEST(FormText, NamesTheTextCannotCarryAreRejected) {
    // Each name is stored as a root's class name, and none of them can appear as a name in text: a
    // colon, the keyword end, a leading digit, a space, a word read as a value, and the empty
    // name. The conversion must fail rather than write text that reads back as something else.
    for (std::string Bad : {"T:x", "end", "1A", "A B", "NaN", ""}) {
        std::vector<std::uint8_t> Data = {'T', 'P', 'F', '0', static_cast<std::uint8_t>(Bad.size())};
        Data.insert(Data.end(), Bad.begin(), Bad.end());
        Data.insert(Data.end(), {0, 0, 0});
        EXPECT_THROW(ObjectBinaryToText(Data), EReadError) << Bad;
    }
}

TEST(FormText, MalformedTextRaisesReadErrorsWithTheLine) {
    // One case per way of breaking the grammar: empty input, a misspelt keyword, a missing end, an
    // unclosed string, an odd count or non-hex binary digits, an unclosed list and collection, a
    // set with a trailing comma, a missing equals sign, an integer too big, digits with letters, a
    // character code above 16 bits, and text after the last end.
    const char* Cases[] = {
        "",
        "objekt A: T\nend\n",
        "object A: T\n",
        "object A: T\n  X = 'open\nend\n",
        "object A: T\n  X = {0}\nend\n",
        "object A: T\n  X = {zz}\nend\n",
        "object A: T\n  X = (1\nend\n",
        "object A: T\n  X = <item end\nend\n",
        "object A: T\n  X = [a,]\nend\n",
        "object A: T\n  X 1\nend\n",
        "object A: T\n  X = 99999999999999999999\nend\n",
        "object A: T\n  X = 12ab\nend\n",
        "object A: T\n  X = #65536\nend\n",
        "object A: T\nend\nend\n",
    };
    for (const char* Text : Cases)
        EXPECT_THROW(ObjectTextToBinary(Text), EReadError) << Text;
    try {
        ObjectTextToBinary("object A: T\n  X = 1\n  Y = )\nend\n");
        FAIL();
    } catch (const EReadError& E) {
        EXPECT_NE(E.Message().find("Line 3"), std::string::npos) << E.Message();
    }
    // A name too long for its length byte.
    std::string Long = "object A: T\n  " + std::string(300, 'x') + " = 1\nend\n";
    EXPECT_THROW(ObjectTextToBinary(Long), EReadError);
    // Five hundred nested lists must also end in a read error.
    std::string Deep = "object A: T\n  X = " + std::string(500, '(') + std::string(500, ')') + "\nend\n";
    EXPECT_THROW(ObjectTextToBinary(Deep), EReadError);
}

using Bytes = std::vector<std::uint8_t>;

// A form "object A: T" with one property S holding the tagged value AValue.
Bytes FormWith(const Bytes& AValue) {
    // The header of object A of class T with one property S. The value's bytes follow, and two
    // zero bytes close the stream.
    Bytes B = {'T', 'P', 'F', '0', 1, 'T', 1, 'A', 1, 'S'};
    for (std::uint8_t X : AValue) // element by element: GCC 12 misreads a range insert here
        B.push_back(X);
    B.push_back(0);
    B.push_back(0);
    return B;
}
std::string TextWith(const std::string& AValue) { return "object A: T\n  S = " + AValue + "\nend\n"; }

// vaString takes a one-byte length, so its data must stay under 256 bytes. Every other tag gets a
// four-byte little-endian length, e.g. 300 bytes gives 2C 01 00 00.
Bytes Tagged(TValueType ATag, const std::string& AData) {
    Bytes B = {static_cast<std::uint8_t>(ATag)};
    if (ATag == TValueType::vaString) {
        B.push_back(static_cast<std::uint8_t>(AData.size()));
    } else {
        std::uint32_t N = static_cast<std::uint32_t>(AData.size());
        B.insert(B.end(), {static_cast<std::uint8_t>(N), static_cast<std::uint8_t>(N >> 8),
                           static_cast<std::uint8_t>(N >> 16), static_cast<std::uint8_t>(N >> 24)});
    }
    B.insert(B.end(), AData.begin(), AData.end());
    return B;
}
// The count is of UTF-16 units, not bytes, and each unit is stored low byte first. A character
// above U+FFFF takes two units.
Bytes Wide(const std::u16string& AUnits) {
    Bytes B = {static_cast<std::uint8_t>(TValueType::vaWString)};
    std::uint32_t N = static_cast<std::uint32_t>(AUnits.size());
    B.insert(B.end(), {static_cast<std::uint8_t>(N), static_cast<std::uint8_t>(N >> 8),
                       static_cast<std::uint8_t>(N >> 16), static_cast<std::uint8_t>(N >> 24)});
    for (char16_t U : AUnits)
        B.insert(B.end(), {static_cast<std::uint8_t>(U), static_cast<std::uint8_t>(U >> 8)});
    return B;
}

// A string value in the text form and the tagged value it stands for.
struct TStringCase {
    const char* What;
    std::string Text;
    Bytes Value;
};

// Codes 128 to 255 are written as #codes and give a wide string, while valid UTF-8 inside quotes
// gives a UTF-8 string. A surrogate pair is two codes, e.g. U+1F600 is #55357#56832, and a lone
// surrogate survives as one unit.
TEST(FormText, StringsKeepTheirCharactersAndKinds) {
    // Each text converts to exactly this value and back to exactly this text.
    const TStringCase Cases[] = {
        {"ASCII", "'Demo'", Tagged(TValueType::vaString, "Demo")},
        {"UTF-8", "'Szövegszerkesztő'", Tagged(TValueType::vaUTF8String, "Szövegszerkesztő")},
        {"UTF-8 with controls", "'caf\xC3\xA9'#13#10'ok'", Tagged(TValueType::vaUTF8String, "caf\xC3\xA9\r\nok")},
        {"code above 255", "#9207", Wide(u"\u23F7")},
        {"codes 128 to 255", "'caf'#233", Wide(u"caf\u00E9")},
        {"surrogate pair", "'x'#55357#56832", Wide(u"x\U0001F600")},
        {"lone surrogate", "#56320'z'", Wide(u"\xDC00z")},
        {"8-bit bytes as codes", "'Sz'#246'vegszerkeszt'#245", Wide(u"Sz\u00F6vegszerkeszt\u00F5")},
    };
    // Each case is checked in both directions, so the text shown is also exactly what the
    // converter writes.
    for (const auto& C : Cases) {
        Bytes Binary = FormWith(C.Value);
        EXPECT_EQ(ObjectTextToBinary(TextWith(C.Text)), Binary) << C.What;
        EXPECT_EQ(ObjectBinaryToText(Binary), TextWith(C.Text)) << C.What;
    }
}

TEST(FormText, NonAsciiTextChoosesTheStringKindItsBytesAllow) {
    // Texts that are not written this way by the converter, and the value
    // each gives.
    const std::string Long8Bit(300, '\xE9');
    // Bytes that are not valid UTF-8, such as the overlong C0 AF, stay an 8-bit string. Any #code
    // above 255 turns the whole value into a wide string; earlier UTF-8 is decoded to its
    // characters and earlier 8-bit bytes are taken as codes 0 to 255.
    const TStringCase Cases[] = {
        {"8-bit text", "'Sz\xF6vegszerkeszt\xF5'", Tagged(TValueType::vaString, "Sz\xF6vegszerkeszt\xF5")},
        {"long 8-bit text", "'" + Long8Bit + "'", Tagged(TValueType::vaLString, Long8Bit)},
        {"overlong UTF-8 is 8-bit", "'\xC0\xAF'", Tagged(TValueType::vaString, "\xC0\xAF")},
        {"UTF-8 with a wide code", "'caf\xC3\xA9 '#9207", Wide(u"caf\u00E9 \u23F7")},
        {"4-byte UTF-8 with a wide code", "'\xF0\x9F\x98\x80'#300", Wide(u"\U0001F600\u012C")},
        {"8-bit bytes with a wide code", "'\xF6'#9207", Wide(u"\u00F6\u23F7")},
        {"pieces joined by +", "'a' + #9207 +\n    'b'", Wide(u"a\u23F7b")},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ObjectTextToBinary(TextWith(C.Text)), FormWith(C.Value)) << C.What;
}

// In strings that are not valid UTF-8, bytes from 0x80 up come out as #codes, e.g. F6 becomes
// #246, so the text stays ASCII. An ASCII-only wide string becomes a plain quoted string.
TEST(FormText, StringsOfOtherWritersConvertToAsciiText) {
    const struct {
        const char* What;
        Bytes Value;
        std::string Text;
    } Cases[] = {
        {"8-bit string", Tagged(TValueType::vaString, "Sz\xF6veg"), "'Sz'#246'veg'"},
        {"8-bit long string", Tagged(TValueType::vaLString, "\x80\xFF"), "#128#255"},
        {"UTF-8 tag on 8-bit bytes", Tagged(TValueType::vaUTF8String, "caf\xE9"), "'caf'#233"},
        {"ASCII-only wide string", Wide(u"abc"), "'abc'"},
    };
    for (const auto& C : Cases) {
        std::string Text = ObjectBinaryToText(FormWith(C.Value));
        EXPECT_EQ(Text, TextWith(C.Text)) << C.What;
        for (char Ch : Text)
            EXPECT_LT(static_cast<unsigned char>(Ch), 0x80) << C.What;
    }
    // Writers that keep UTF-8 in 8-bit strings: the characters and the bytes
    // stay, under the UTF-8 tag.
    const std::string Text = ObjectBinaryToText(FormWith(Tagged(TValueType::vaString, "caf\xC3\xA9")));
    EXPECT_EQ(Text, TextWith("'caf\xC3\xA9'"));
    // Reading that text back picks the UTF-8 tag, so such 8-bit strings come back with a different
    // tag around the same bytes.
    EXPECT_EQ(ObjectTextToBinary(Text), FormWith(Tagged(TValueType::vaUTF8String, "caf\xC3\xA9")));
}

TEST(FormText, AnyStoredStringGivesTextThatConvertsToItself) {
    // Random strings of every kind: the text they give converts to a value
    // that gives the same text again; strings that are not UTF-8 give ASCII
    // text; read back through the string reader, wide and UTF-8 strings keep
    // their bytes and other strings become one character per byte.
    std::mt19937 Random(14);
    auto Byte = [&] { return static_cast<char>(Random() % 256); };
    for (int Round = 0; Round < 2000; ++Round) {
        const std::size_t Len = Random() % 12;
        Bytes Value;
        // The round number picks the kind in turn: 0 gives vaString, 1 vaLString, 2 vaUTF8String
        // with about half its characters lowercase letters, and 3 a wide string.
        const int Kind = Round % 4;
        if (Kind == 3) {
            std::u16string Units;
            for (std::size_t I = 0; I < Len; ++I)
                Units += static_cast<char16_t>(Random() % 3 ? Random() % 0x300 : Random() % 0x10000);
            Value = Wide(Units);
        } else {
            std::string Data;
            for (std::size_t I = 0; I < Len; ++I)
                Data += Kind == 2 && Random() % 2 ? static_cast<char>('a' + Random() % 26) : Byte();
            Value = Tagged(Kind == 0 ? TValueType::vaString
                                     : Kind == 1 ? TValueType::vaLString : TValueType::vaUTF8String,
                           Data);
        }
        const Bytes Binary = FormWith(Value);
        const std::string Text = ObjectBinaryToText(Binary);
        const Bytes Again = ObjectTextToBinary(Text);
        ASSERT_EQ(ObjectBinaryToText(Again), Text) << Text;
        // FormWith puts three short strings before the value (class, object and property name), so
        // three ReadStr calls reach it in both streams.
        TReader First(Binary), Second(Again);
        for (TReader* R : {&First, &Second}) {
            R->ReadSignature();
            R->ReadStr();
            R->ReadStr();
            R->ReadStr();
        }
        const std::string A = First.ReadString(), B = Second.ReadString();
        // Wide strings and valid UTF-8 must come back as the same bytes. Anything else was turned
        // into #codes and comes back as Latin-1 decoded to UTF-8.
        if (Kind == 3 || IsValidUtf8(A)) {
            EXPECT_EQ(B, A) << Text;
            continue;
        }
        for (char C : Text)
            ASSERT_LT(static_cast<unsigned char>(C), 0x80) << Text;
        // Each byte from 0x80 up becomes two UTF-8 bytes, e.g. E9 gives C0|3 = C3 and 80|29 = A9.
        std::string Latin1;
        for (unsigned char C : A) {
            if (C < 0x80) {
                Latin1 += static_cast<char>(C);
            } else {
                Latin1 += static_cast<char>(0xC0 | (C >> 6));
                Latin1 += static_cast<char>(0x80 | (C & 0x3F));
            }
        }
        EXPECT_EQ(B, Latin1) << Text;
    }
}

TEST(FormText, UnsupportedObjectsAndItemsAreNamedWithTheirLine) {
    const struct {
        const char* Text;
        const char* Message;
    } Cases[] = {
        {"inherited Form1: TForm1\nend\n", "Line 1: inherited objects are not supported"},
        {"object A: T\n  X = 1\n  inherited B: T\n  end\nend\n", "Line 3: inherited objects are not supported"},
        {"object A: T\n  Inline B: T\n  end\nend\n", "Line 2: inline objects are not supported"},
        {"object A: T\n  object B: T [2]\n  end\nend\n", "Line 2: child positions of objects are not supported"},
        {"object A: T\n  X = <\n    [0] item\n    end>\nend\n", "Line 3: ordered collection items are not supported"},
        {"object A: T\n  X = <\n    item [0]\n    end>\nend\n", "Line 3: ordered collection items are not supported"},
        {"object A: T\n  X = object\nend\n", "Line 2: 'object' cannot be a value"},
        {"object A: T\n  X = End\nend\n", "Line 2: 'End' cannot be a value"},
        {"object A: T\n  X = (ITEM)\nend\n", "Line 2: 'ITEM' cannot be a value"},
        {"object end: T\nend\n", "Line 1: 'end' cannot be a name"},
        {"object A: T\n  X = $10000000000000000\nend\n", "Line 2: integer out of range"},
    };
    // rfind at position 0 checks that the message starts with the expected text, line number
    // included.
    for (const auto& C : Cases) {
        try {
            ObjectTextToBinary(C.Text);
            ADD_FAILURE() << C.Text;
        } catch (const EReadError& E) {
            EXPECT_EQ(E.Message().rfind(C.Message, 0), 0u) << E.Message();
        }
    }
    // The binary forms of the same features.
    const struct {
        Bytes Data;
        const char* Message;
    } Binary[] = {
        {{'T', 'P', 'F', '0', 0xF1, 1, 'T', 1, 'A', 0, 0}, "inherited objects are not supported"},
        {{'T', 'P', 'F', '0', 0xF4, 1, 'T', 1, 'A', 0, 0}, "inline objects are not supported"},
        {{'T', 'P', 'F', '0', 1, 'T', 1, 'A', 0, 0xF2, 2, 5, 1, 'T', 1, 'B', 0, 0, 0},
         "child positions of objects are not supported"},
        {FormWith({static_cast<std::uint8_t>(TValueType::vaCollection), 2, 0, 1, 0, 0}),
         "ordered collection items are not supported"},
    };
    // Binary input has no lines, so these messages only need to contain the feature's text.
    for (const auto& C : Binary) {
        try {
            ObjectBinaryToText(C.Data);
            ADD_FAILURE() << C.Message;
        } catch (const EReadError& E) {
            EXPECT_NE(E.Message().find(C.Message), std::string::npos) << E.Message();
        }
    }
}

TEST(FormText, ReadsWhatOtherTextWritersWrite) {
    // Keywords in any case, hexadecimal integers, lowercase nil, true and
    // false, and a byte-order mark.
    const std::string Other = "OBJECT A: T\n  H = $FF\n  M = $FFFFFFFFFFFFFFFF\n  Y = true\n  N = NIL\n"
                              "  F = false\n  C = <\n    ITEM\n    End>\n  Object B: T\n  END\nend\n";
    const std::string Ours = "object A: T\n  H = 255\n  M = -1\n  Y = True\n  N = nil\n  F = False\n"
                             "  C = <\n    item\n    end>\n  object B: T\n  end\nend\n";
    // The canonical text fixes the expected bytes, and every other spelling must match them. $FF
    // is 255, and the 64-bit $FFFFFFFFFFFFFFFF reads as -1, while seventeen hex digits fail as out
    // of range in the test above.
    const Bytes Expected = ObjectTextToBinary(Ours);
    EXPECT_EQ(ObjectTextToBinary(Other), Expected);
    EXPECT_EQ(ObjectTextToBinary("\xEF\xBB\xBF" + Other), Expected);
    // Converting back gives the canonical spelling, not the input's keyword case or hexadecimal.
    EXPECT_EQ(ObjectBinaryToText(Expected), Ours);
}

} // namespace
