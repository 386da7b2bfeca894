// The audio output in a form description: published names and defaults,
// the device settings (the device name always stored, the alternatives'
// names never), and the settings of old descriptions that are only read.
#include <gtest/gtest.h>

#include "AudioOutTestSupport.h"
#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"

namespace {

// The root is created without an owner and is released by the caller with ::Free. Its name matches
// the "object Form1" line that the text descriptions start with.
TComponent* NewForm() {
    auto* Form = Create<TComponent>(nullptr);
    Form->SetName("Form1");
    return Form;
}

TEST(SNAudioOutStreaming, DescriptionHoldsTheNonDefaultSettings) {
    TComponent* Form = NewForm();
    auto* Out = Create<TSNAudioOut>(Form);
    Out->SetName("SNAudioOut1");
    // Written as binary, then converted to text. Device.DeviceName is written even at 'Default',
    // unlike the settings checked below.
    const std::string Plain = ObjectBinaryToText(WriteComponentToBytes(Form));
    EXPECT_NE(Plain.find("    Device.DeviceName = 'Default'\n"), std::string::npos) << Plain;
    for (const char* Absent : {"PrefillInterval", "Enabled", "MasterPumping"})
        EXPECT_EQ(Plain.find(Absent), std::string::npos) << Absent << " at its default is not stored";

    Out->SetPrefillInterval(500);
    Out->SetEnabled(false);
    Out->MasterPumping()->FEnabled = true;
    Out->MasterPumping()->FPriority = 3;
    Out->Device()->SetDeviceName("Card B");
    Out->Device()->AlternativeDevices()->Add()->SetDeviceName("Card A");
    const std::string Text = ObjectBinaryToText(WriteComponentToBytes(Form));
    // The alternatives collection is written as one empty item, because an alternative's name is
    // not stored.
    for (const char* Line : {"    Enabled = False\n", "    MasterPumping.Enabled = True\n",
                             "    MasterPumping.Priority = 3\n", "    PrefillInterval = 500\n",
                             "    Device.AlternativeDevices = <\n      item\n      end>\n",
                             "    Device.DeviceName = 'Card B'\n"})
        EXPECT_NE(Text.find(Line), std::string::npos) << Line << "in\n" << Text;
    EXPECT_EQ(Text.find("Card A"), std::string::npos) << "an alternative's name is suggested, not stored";

    // Read back into a new form.
    TComponent* Copy = NewForm();
    // The text goes back to binary and is read into the new root, which creates SNAudioOut1 as its
    // child.
    ReadComponentFromBytes(ObjectTextToBinary(Text), Copy);
    auto* Read = dynamic_cast<TSNAudioOut*>(Copy->FindComponent("SNAudioOut1"));
    ASSERT_TRUE(Read);
    EXPECT_EQ(Read->PrefillInterval(), 500u);
    EXPECT_FALSE(Read->Enabled());
    EXPECT_TRUE(Read->MasterPumping()->FEnabled);
    EXPECT_EQ(Read->MasterPumping()->FPriority, 3);
    EXPECT_EQ(Read->Device()->DeviceName(), "Card B");
    // The alternative itself survives the round trip; only its name is left to be suggested again.
    EXPECT_EQ(Read->Device()->AlternativeDevices()->Count(), 1);
    ::Free(Copy);
    ::Free(Form);
}

// The description uses property names that are still read, together with a lower-case 'default'.
TEST(SNAudioOutStreaming, OldDescriptionsAreRead) {
    const std::string Text = "object Form1: TComponent\n"
                             "  object SNAudioOut1: TSNAudioOut\n"
                             "    PumpPriority = 7\n"
                             "    EnableMasterPumping = True\n"
                             "    PreFillEnabled = False\n"
                             "    Device.DeviceName = 'default'\n"
                             "  end\n"
                             "end\n";
    TComponent* Form = NewForm();
    ReadComponentFromBytes(ObjectTextToBinary(Text), Form);
    auto* Out = dynamic_cast<TSNAudioOut*>(Form->FindComponent("SNAudioOut1"));
    ASSERT_TRUE(Out);
    EXPECT_EQ(Out->MasterPumping()->FPriority, 7);
    EXPECT_TRUE(Out->MasterPumping()->FEnabled);
    // Traced: PreFillEnabled = False still leaves the prefill interval at 300.
    EXPECT_EQ(Out->PrefillInterval(), 300u);
    // The lower-case 'default' resolves to the wave mapper, as in the device-ID cases.
    EXPECT_EQ(Out->Device()->GetDeviceID(), WAVE_MAPPER);
    // Never written back.
    const std::string Written = ObjectBinaryToText(WriteComponentToBytes(Form));
    // The old names are only read: none of them appears when the form is written again.
    for (const char* Old : {"PumpPriority", "EnableMasterPumping", "PreFillEnabled"})
        EXPECT_EQ(Written.find(Old), std::string::npos) << Old;
    ::Free(Form);
}

} // namespace
