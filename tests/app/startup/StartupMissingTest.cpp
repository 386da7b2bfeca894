// A program that uses a part of the system before that part's start-up: each
// case runs in a child process started afresh (nothing of this test binary
// starts anything), which must end by SIGABRT with a message on standard
// error naming what was used and the call to make. Without the checks, a
// primitive jumped through a null slot (SIGSEGV), a buffer raised "Primitive
// not available" and pins connected through no converter without a word.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "audio/SNWavePlayer.h"
#include "framework/FrameworkStartup.h"
#include "framework/PNStdTypesPins.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"
#include "primitives/dispatch/PrimitiveStartup.h"
#include "streaming/DFGenericFilter.h"
#include "streaming/DFSimpleDataBufferTyped.h"
#include "streaming/StreamingStartup.h"

namespace {

struct TCase {
    const char* What;
    std::function<void()> Run;
    // What the message says was used, and the part's own call when it has one.
    const char* Used;
    const char* PartCall;

    // The whole message, as a regular expression.
    std::string Message() const {
        std::string Text = std::string("AudioStreaming: ") + Used +
                           " before start-up\\.\nCall ProgramStartup\\(\\) \\(app/ProgramStartup\\.h\\) first";
        if (PartCall)
            Text += std::string(", or ") + PartCall;
        return Text + "\\.\n";
    }
};

constexpr const char* PrimitivesAlone =
    "PrimitivesStartup\\(\\) \\(primitives/dispatch/PrimitiveStartup\\.h\\) in a program that uses the primitives alone";

TEST(StartupMissing, EachPartNamesTheCallThatStartsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TCase Cases[] = {
        {"a primitive called through the table",
         [] {
             const std::uint8_t In[4] = {1, 2, 3, 4};
             std::uint8_t Out[4];
             (void)Primitives.ippsCopy_8u(In, Out, 4);
         },
         "the primitive ippsCopy_8u was called", PrimitivesAlone},
        {"a buffer operation, which calls a primitive",
         [] { TDFRealBuffer::CreateValue(1.5, 8); },
         "the primitive ippsSet_64f was called", PrimitivesAlone},
        {"a pin",
         [] {
             TComponent* Owner = Create<TComponent>(nullptr);
             Create<TPNFloatSourcePin>(Owner);
         },
         "the pin TPNFloatSourcePin was created",
         "FrameworkStartup\\(\\) \\(framework/FrameworkStartup\\.h\\) in a program that uses the framework alone"},
        {"a buffer filter after the framework's start-up alone",
         [] {
             PrimitivesStartup();
             FrameworkStartup();
             Create<TDFGenericFilter>(nullptr);
         },
         "a buffer pin was created", nullptr},
        {"an audio player after the buffers' start-up alone",
         [] {
             PrimitivesStartup();
             StreamingStartup();
             Create<TSNWavePlayer>(nullptr);
         },
         "an audio pin was created", nullptr},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        EXPECT_EXIT(C.Run(), testing::KilledBySignal(SIGABRT), C.Message());
    }
}

} // namespace
