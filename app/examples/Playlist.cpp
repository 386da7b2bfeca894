// Plays WAV files one after another through the wave player on the sound
// output, each to its last frame, and exits after the last one.
//
//     Playlist IN.wav [IN.wav ...]
//
// The sound output is the one PN_WAVEOUT names (file:OUT.wav, null,
// alsa:NAME), else the default device. Files of one format played into one
// WAV file follow each other in it. Exit status 0 once every file has
// played, 1 on an error (a file or device that does not open), 2 on bad
// usage.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/ProgramStartup.h"
#include "audio/SNAudioOut.h"
#include "audio/SNWavePlayer.h"
#include "platform/msgloop/PlatformMessageLoop.h"

namespace {

// Advances in the output's OnPlayedOut: the sound of the file before has
// left the device, so the next stream, for which the output reopens its
// device, cuts nothing short. At the end of each file the player turns
// disabled: the next name is stored, and Start plays it.
struct TPlaylist {
    TSNWavePlayer* Player = nullptr;
    std::vector<std::string> Files;
    std::size_t Next = 0;
    int Status = 0;

    void PlayedOut(TObject*) {
        if (++Next == Files.size()) {
            PostQuitMessage();
            return;
        }
        try {
            Player->SetFileName(Files[Next]);
            Player->Start();
        } catch (const std::exception& E) {
            std::fprintf(stderr, "%s\n", E.what());
            Status = 1;
            PostQuitMessage();
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: Playlist IN.wav [IN.wav ...]\n", stderr);
        return 2;
    }
    ProgramStartup();
    TComponent* Owner = Create<TComponent>(nullptr);
    auto* Player = Create<TSNWavePlayer>(Owner);
    auto* Output = Create<TSNAudioOut>(Owner);
    TPlaylist List;
    List.Player = Player;
    List.Files.assign(argv + 1, argv + argc);
    Output->SetOnPlayedOut(MakeMethod<&TPlaylist::PlayedOut>(&List));
    if (!Output->InputPin()->Connect(Player->GetOutputPin())) {
        std::fprintf(stderr, "%s\n", Output->InputPin()->ConnectionError(Player->GetOutputPin()).c_str());
        List.Status = 1;
    } else {
        try {
            // The player starts enabled: the first name starts it.
            Player->SetFileName(List.Files[0]);
            RunMessageLoop();
        } catch (const std::exception& E) {
            std::fprintf(stderr, "%s\n", E.what());
            List.Status = 1;
        }
    }
    Owner->Free();
    ProgramShutdown();
    return List.Status;
}
