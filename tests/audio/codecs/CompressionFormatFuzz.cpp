// Fuzz target for stored codec formats: any input either reads into a
// component holding a candidate list (which then writes, reads back and
// names its formats) or ends in a read error. A crash, another exception or
// a huge allocation is a finding.
#include <cstdint>
#include <vector>

#include "CodecTestSupport.h"
#include "platform/streaming/PlatformFiler.h"

using codectest::TCodecHolder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::vector<std::uint8_t> Bytes(Data, Data + Size);
    TCodecHolder* Holder = Create<TCodecHolder>(nullptr);
    try {
        ReadComponentFromBytes(Bytes, Holder);
        for (int I = 0; I < Holder->Compressions()->Count(); ++I)
            (void)Holder->Compressions()->Items(I)->Name();
        const std::vector<std::uint8_t> Again = WriteComponentToBytes(Holder);
        TCodecHolder* Copy = Create<TCodecHolder>(nullptr);
        ReadComponentFromBytes(Again, Copy);
        if (WriteComponentToBytes(Copy) != Again)
            __builtin_trap(); // what was written reads back to the same
        Copy->Free();
    } catch (const EReadError&) {
    }
    Holder->Free();
    return 0;
}
