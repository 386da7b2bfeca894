// Plays a WAV file through the wave player on the sound output, waits until
// the sound has played out, and exits.
//
//     PlayFile IN.wav [TARGET]
//
// TARGET names the sound output as the variable PN_WAVEOUT does
// (file:OUT.wav, null, alsa:NAME); without it PN_WAVEOUT, else the default
// device. Exit status 0 once the whole file has played, 1 on an error (a
// file or device that does not open), 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/ProgramStartup.h"
#include "audio/SNAudioOut.h"
#include "audio/SNWavePlayer.h"
#include "platform/msgloop/PlatformMessageLoop.h"

namespace {

// The output's OnPlayedOut: every block it was given has left the device,
// so the program may end (and free the output) without losing any sound.
struct TEnd {
    void PlayedOut(TObject*) { PostQuitMessage(); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: PlayFile IN.wav [TARGET]\n", stderr);
        return 2;
    }
    if (argc == 3)
        setenv("PN_WAVEOUT", argv[2], 1); // read when the output opens its device
    ProgramStartup(); // every unit of the system, once, before any component

    // Components are owned by a component, which frees them with itself.
    TComponent* Owner = Create<TComponent>(nullptr);
    auto* Player = Create<TSNWavePlayer>(Owner);
    auto* Output = Create<TSNAudioOut>(Owner);
    TEnd End;
    Output->SetOnPlayedOut(MakeMethod<&TEnd::PlayedOut>(&End));
    int Status = 0;
    if (!Output->InputPin()->Connect(Player->GetOutputPin())) {
        // Connect only answers yes or no; ConnectionError says why.
        std::fprintf(stderr, "%s\n", Output->InputPin()->ConnectionError(Player->GetOutputPin()).c_str());
        Status = 1;
    } else {
        try {
            // Opens the file and starts playing: the player's clock thread
            // reads the blocks and hands them to the output.
            Player->SetFileName(argv[1]);
            // The player's stop at the end of the file runs here, on the main
            // thread's message loop, and so does OnPlayedOut, which ends it.
            RunMessageLoop();
        } catch (const std::exception& E) {
            std::fprintf(stderr, "%s\n", E.what());
            Status = 1;
        }
    }
    Owner->Free();
    ProgramShutdown();
    return Status;
}
