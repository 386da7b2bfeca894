// The Audio Compression Demo.
//
//     AudioCompressionDemo [WAVE-FILE]
//     AudioCompressionDemo --help
//
// Plays WAVE-FILE ("Demo.wav" in the working directory when omitted) through
// a mu-law encoder, a simulated transmission link and a decoder on the
// default sound output. With a display the window "Audio Compression Demo"
// stays open until it is closed (or SIGINT/SIGTERM arrive); headless the
// program ends by itself once playback has ended. It prints where the sound
// went. Exit status 0, or 1 when the form cannot be created (for example a
// missing wave file), or 2 on bad usage. --help (or -h) prints the usage on
// standard output and exits with 0.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "app/ProgramStartup.h"
#include "app/SoundOutput.h"
#include "app/Unit1.h"
#include "framework/CBComponentTimer.h"
#include "platform/ui/PlatformUi.h"

namespace {

const char* const Usage =
    "usage: AudioCompressionDemo [WAVE-FILE]\n"
    "Plays WAVE-FILE (\"Demo.wav\" in the working directory when omitted) through\n"
    "a mu-law encoder, a simulated transmission link and a decoder on the default\n"
    "sound output; PN_WAVEOUT names another one (file:PATH.wav, null, alsa:NAME).\n";

// Headless there is no window to close: ends the run loop once playback has
// run to its end.
class TPlaybackWatch : public TComponent {
    PN_CLASS(TPlaybackWatch, TComponent)
    TPlaybackWatch(TComponent* AOwner, TForm1* AForm) : TComponent(AOwner), FForm(AForm) {
        FTimer = Create<TCBTimer>(this);
        FTimer->SetInterval(50);
        FTimer->SetOnTimer(MakeMethod<&TPlaybackWatch::Check>(this));
    }

private:
    void Check(TObject*) {
        if (FForm->PlaybackEnded())
            QuitApplicationLoop();
    }
    TForm1* FForm;
    TCBTimer* FTimer = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(Usage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (argc > 2) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const std::string FileName = argc > 1 ? argv[1] : "";

    ProgramStartup();
    const TUiMode Mode = InitializeUi();
    const TSoundOutput Output = ChooseSoundOutput("AudioCompressionDemo-output.wav");

    int Status = 0;
    TForm1* Form = nullptr;
    try {
        Form = CreateForm1(Application(), FileName);
        std::printf("Playing %s on %s\n", FileName.empty() ? "Demo.wav" : FileName.c_str(),
                    Output.Description.c_str());
        std::fflush(stdout);
        Form->Show();
        if (Mode == TUiMode::Headless)
            Create<TPlaybackWatch>(Form, Form);
        RunApplicationLoop();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        Status = 1;
    }
    if (Form)
        Form->Free();
    if (Status == 0)
        std::printf("The sound went to %s\n", Output.Description.c_str());

    FinalizeUi();
    ProgramShutdown();
    return Status;
}
