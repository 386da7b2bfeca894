// The description compiled into the program: both codec blocks hold the
// 54 bytes of the stored mu-law format, byte for byte, and the window and
// label keep their stored geometry and captions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "platform/streaming/PlatformFormText.h"

namespace {

// The block built field by field: size 50, then the format (mu-law, 2 ch,
// 11025 Hz, 22050 B/s, align 2, 8 bits, cbSize 0) and the unused 32 bytes.
std::string CodecBlockHex() {
    std::vector<std::uint8_t> B;
    auto Put = [&B](std::int64_t AValue, int ABytes) {
        for (int I = 0; I < ABytes; ++I)
            B.push_back(static_cast<std::uint8_t>(AValue >> (8 * I)));
    };
    Put(50, 4);
    for (int V : {7, 2})
        Put(V, 2);
    Put(11025, 4);
    Put(22050, 4);
    for (int V : {2, 8, 0, 500, 7, 256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
        Put(V, 2);
    EXPECT_EQ(B.size(), 54u);
    std::string Hex;
    for (std::uint8_t Byte : B) {
        static const char Digits[] = "0123456789ABCDEF";
        Hex += Digits[Byte >> 4];
        Hex += Digits[Byte & 15];
    }
    return Hex;
}

// The text with blanks and line breaks removed, so hex blocks read in one piece.
std::string Squeezed(const std::string& AText) {
    std::string S;
    for (char C : AText)
        if (C != ' ' && C != '\n')
            S += C;
    return S;
}

TEST(Form1Description, HoldsTheStoredCodecBlocksAndWindow) {
    const std::string Text = Squeezed(ObjectBinaryToText(Form1Description()));
    const std::string Block = "Format.FormatData={" + CodecBlockHex() + "}";
    const std::size_t First = Text.find(Block);
    ASSERT_NE(First, std::string::npos) << Text;
    EXPECT_NE(Text.find(Block, First + 1), std::string::npos) << "the decompressor's block";
    for (const char* Expected :
         {"objectForm1:TForm1", "Left=100", "Top=100", "Caption='AudioCompressionDemo'", "ClientHeight=74",
          "ClientWidth=269", "OnDestroy=FormDestroy", "objectLabel1:TLabel", "Caption='AudioTransmitSimulation'",
          "Font.Height=-19", "FileName='Demo.wav'", "PlaySegment.StopSample=100", "Device.AlternativeDevices=<>",
          "Device.DeviceName='Default'",
          "OnProcessData=DFGenericFilter1ProcessData"})
        EXPECT_NE(Text.find(Expected), std::string::npos) << Expected;
}

} // namespace
