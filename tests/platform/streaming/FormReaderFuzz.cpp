// Fuzz target for the form reader: any input either reads into a root (and
// then writes again) or ends in a read error; the same for conversion to
// text and back, and for parsing the input as text. Anything else (a crash,
// another exception, a hang, a huge allocation) is a finding.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"
#include "tests/platform/streaming/StreamingTestClasses.h"

using namespace streaming_test;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    RegisterTestClasses();
    std::vector<std::uint8_t> Bytes(Data, Data + Size);

    TTestForm* Form = Create<TTestForm>(nullptr);
    try {
        ReadComponentFromBytes(Bytes, Form);
        std::vector<std::uint8_t> Again = WriteComponentToBytes(Form);
        TTestForm* Copy = Create<TTestForm>(nullptr);
        ReadComponentFromBytes(Again, Copy); // what was written reads back
        Copy->Free();
    } catch (const EReadError&) {
    }
    Form->Free();

    try {
        std::string Text = ObjectBinaryToText(Bytes);
        std::string Text2 = ObjectBinaryToText(ObjectTextToBinary(Text));
        if (Text2 != Text)
            std::abort(); // text that converts back must convert to the same text
    } catch (const EReadError&) {
    }

    try {
        ObjectTextToBinary(std::string_view(reinterpret_cast<const char*>(Data), Size));
    } catch (const EReadError&) {
    }
    return 0;
}
