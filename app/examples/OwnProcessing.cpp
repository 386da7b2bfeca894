// Own processing between the wave player and the sound output: a gain stage
// written as one override of TSNCommonAudioFilter.
//
//     OwnProcessing IN.wav [TARGET]
//
// Plays IN.wav at half its level: every 16-bit sample s becomes
// round(s x 0.5) (halves away from zero), kept within -32768..32767; other
// sample widths pass unchanged. TARGET as for PlayFile (file:OUT.wav, null,
// alsa:NAME; else PN_WAVEOUT). Exit status 0, 1 on an error, 2 on bad usage.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/ProgramStartup.h"
#include "audio/SNAudioFilter.h"
#include "audio/SNAudioOut.h"
#include "audio/SNWavePlayer.h"
#include "platform/msgloop/PlatformMessageLoop.h"

namespace {

// The one override: Out is a copy of the block In; Modify gives its frames
// to change (a private copy, so the player's block stays as it was).
class TGain : public TSNCommonAudioFilter {
    PN_CLASS(TGain, TSNCommonAudioFilter)
    using TSNCommonAudioFilter::TSNCommonAudioFilter;
    double Gain = 0.5;

protected:
    void ProcessAudio(const IPtr<ISNAudioBuffer>& In, IPtr<ISNAudioBuffer>& Out, bool& SendOutputData) override {
        if (Out->GetSampleBitWidth() != 16)
            return;
        auto* Samples = reinterpret_cast<std::int16_t*>(Out->Modify());
        for (Cardinal I = 0, N = Out->GetSize() * Out->GetChannels(); I < N; ++I)
            Samples[I] = static_cast<std::int16_t>(std::clamp(std::lround(Samples[I] * Gain), -32768L, 32767L));
    }
};

struct TEnd {
    void PlayedOut(TObject*) { PostQuitMessage(); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: OwnProcessing IN.wav [TARGET]\n", stderr);
        return 2;
    }
    if (argc == 3)
        setenv("PN_WAVEOUT", argv[2], 1);
    ProgramStartup();
    TComponent* Owner = Create<TComponent>(nullptr);
    auto* Player = Create<TSNWavePlayer>(Owner);
    auto* Gain = Create<TGain>(Owner);
    auto* Output = Create<TSNAudioOut>(Owner);
    TEnd End;
    Output->SetOnPlayedOut(MakeMethod<&TEnd::PlayedOut>(&End));
    // Player -> gain -> output: the filter has audio pins on both sides.
    int Status = 0;
    if (!Gain->InputPin()->Connect(Player->GetOutputPin()) || !Output->InputPin()->Connect(Gain->OutputPin())) {
        std::fputs("the gain stage does not connect\n", stderr);
        Status = 1;
    } else {
        try {
            Player->SetFileName(argv[1]);
            RunMessageLoop(); // until OnPlayedOut
        } catch (const std::exception& E) {
            std::fprintf(stderr, "%s\n", E.what());
            Status = 1;
        }
    }
    Owner->Free();
    ProgramShutdown();
    return Status;
}
