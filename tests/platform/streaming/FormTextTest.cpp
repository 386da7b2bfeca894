// The text form: every value kind converts both ways unchanged, the demo form
// round-trips, and malformed text fails with a read error.
#include <gtest/gtest.h>

#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"
#include "tests/platform/streaming/StreamingTestClasses.h"

namespace {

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
    std::vector<std::uint8_t> Expected = {'T', 'P', 'F', '0', 1, 'T', 1, 'A'};
    Expected.push_back(static_cast<std::uint8_t>(Name.size()));
    Expected.insert(Expected.end(), Name.begin(), Name.end());
    Expected.insert(Expected.end(), {1, 7, 0x1F});
    Expected.insert(Expected.end(), Link.begin(), Link.end());
    Expected.insert(Expected.end(), {0, 5, 'E', 'n', 't', 'r', 'y', 0x0D, 0, 0});
    EXPECT_EQ(Binary, Expected);
}

TEST(FormText, TheDemoFormRoundTrips) {
    streaming_test::TTestForm* Form = streaming_test::MakeDemoForm();
    std::vector<std::uint8_t> Binary = WriteComponentToBytes(Form);
    std::string Text = ObjectBinaryToText(Binary);
    EXPECT_EQ(ObjectTextToBinary(Text), Binary);
    EXPECT_EQ(ObjectBinaryToText(ObjectTextToBinary(Text)), Text);
    Form->Free();
}

TEST(FormText, NamesTheTextCannotCarryAreRejected) {
    for (std::string Bad : {"T:x", "end", "1A", "A B", "NaN", ""}) {
        std::vector<std::uint8_t> Data = {'T', 'P', 'F', '0', static_cast<std::uint8_t>(Bad.size())};
        Data.insert(Data.end(), Bad.begin(), Bad.end());
        Data.insert(Data.end(), {0, 0, 0});
        EXPECT_THROW(ObjectBinaryToText(Data), EReadError) << Bad;
    }
}

TEST(FormText, MalformedTextRaisesReadErrorsWithTheLine) {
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
        "object A: T\n  X = #300\nend\n",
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
    std::string Deep = "object A: T\n  X = " + std::string(500, '(') + std::string(500, ')') + "\nend\n";
    EXPECT_THROW(ObjectTextToBinary(Deep), EReadError);
}

} // namespace
