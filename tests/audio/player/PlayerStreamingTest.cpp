// The player's stored properties: their names and defaults in a form
// description, a round trip through the binary form, and the segment's
// legacy frame properties.
#include "PlayerTestSupport.h"
#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"

using namespace playertest;

namespace {

// Each test gets a fresh owner named Form1; players created with it as owner are written inside
// its object block, so the text shows their stored properties.
class PlayerStreamingTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        Form = Create<TComponent>(nullptr);
        Form->SetName("Form1");
    }
    void TearDown() override {
        Form->Free();
        PlayerFixture::TearDown();
    }
    TSNWavePlayer* AddPlayer(TComponent* AOwner) {
        auto* P = Create<TSNWavePlayer>(AOwner);
        P->SetName("SNWavePlayer1");
        return P;
    }
    // Writes Form to the binary form and converts that to text, so the tests compare readable text
    // rather than bytes.
    std::string Text() { return ObjectBinaryToText(WriteComponentToBytes(Form)); }
    TComponent* Form = nullptr;
};

TEST_F(PlayerStreamingTest, DefaultsAreLeftOutAndOtherValuesStoredByName) {
    TSNWavePlayer* P = AddPlayer(Form);
    // A fresh player writes only PlaySegment.StopSample; every other property is at its default
    // and left out.
    EXPECT_EQ(Text(), "object Form1: TComponent\n"
                      "  object SNWavePlayer1: TSNWavePlayer\n"
                      "    PlaySegment.StopSample = 100\n"
                      "  end\n"
                      "end\n");
    P->SetEnabled(false);
    P->SetFileName("Demo.wav");
    P->SetClockSource(csExternal);
    P->SetPumpPriority(3);
    P->SetRestartOnNewFile(false);
    P->SetLoop(true);
    P->SetBufferSize(0); // raised to the minimum, 1
    P->GetPlaySegment()->SetStopSample(2000);
    P->GetPlaySegment()->SetStartSample(10);
    P->GetPlaySegment()->SetEnabled(true);
    // The stored order is the player's own, not the order of the setters: StartSample comes before
    // StopSample though it was set after it, and BufferSize comes last.
    const std::string Stored = Text();
    EXPECT_EQ(Stored, "object Form1: TComponent\n"
                      "  object SNWavePlayer1: TSNWavePlayer\n"
                      "    Enabled = False\n"
                      "    FileName = 'Demo.wav'\n"
                      "    ClockSource = csExternal\n"
                      "    PumpPriority = 3\n"
                      "    RestartOnNewFile = False\n"
                      "    Loop = True\n"
                      "    PlaySegment.StartSample = 10\n"
                      "    PlaySegment.StopSample = 2000\n"
                      "    PlaySegment.Enabled = True\n"
                      "    BufferSize = 1\n"
                      "  end\n"
                      "end\n");
    // Read back into a new form: the same text again.
    P->Free();
    // P was freed, so reading the stored text into Form makes the player anew from its object
    // line; writing again must give the same text.
    ReadComponentFromBytes(ObjectTextToBinary(Stored), Form);
    EXPECT_EQ(Text(), Stored);
}

// StartFrame and StopFrame go through the sample setters in the order read: StopFrame = 300 falls
// below the StartFrame of 700, so the start moves down to 300 too.
TEST_F(PlayerStreamingTest, LegacyFramePropertiesSetTheSegment) {
    ReadComponentFromBytes(ObjectTextToBinary("object Form1: TComponent\n"
                                              "  object SNWavePlayer1: TSNWavePlayer\n"
                                              "    Enabled = False\n"
                                              "    PlaySegment.StartFrame = 700\n"
                                              "    PlaySegment.StopFrame = 300\n"
                                              "  end\n"
                                              "end\n"),
                           Form);
    // Looks up by name the player the read created; null means the read made none.
    auto* P = dynamic_cast<TSNWavePlayer*>(Form->FindComponent("SNWavePlayer1"));
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->GetPlaySegment()->GetStartSample(), 300) << "through the writers: stop below start moves it";
    EXPECT_EQ(P->GetPlaySegment()->GetStopSample(), 300);
    EXPECT_EQ(Text(), "object Form1: TComponent\n"
                      "  object SNWavePlayer1: TSNWavePlayer\n"
                      "    Enabled = False\n"
                      "    PlaySegment.StartSample = 300\n"
                      "    PlaySegment.StopSample = 300\n"
                      "  end\n"
                      "end\n")
        << "the legacy names are never written";
}

} // namespace
