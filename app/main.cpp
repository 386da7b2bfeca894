// The Audio Compression Demo.
//
//     AudioCompressionDemo [WAVE-FILE]
//     AudioCompressionDemo --help
//
// Plays WAVE-FILE ("Demo.wav" in the working directory when omitted) through
// a mu-law encoder, a simulated transmission link and a decoder on the
// default sound output. With a display the window "Audio Compression Demo"
// stays open until it is closed (or SIGINT/SIGTERM arrive); headless the
// program ends by itself once playback has ended. It prints what it plays
// and where the sound went on standard output, or on standard error when the
// sound goes to a WAV file that is standard output's own file
// (PN_WAVEOUT=file:/dev/stdout > out.wav), or nowhere when standard error is
// that file too (> out.wav 2>&1): the file then holds the sound alone.
// Errors always go to standard error, into such a file too (after the
// sound), so that a broken file shows why. Exit status 0, or 1 when the
// form cannot be created (for example a missing wave file or a sound device
// that does not open), 1 when an error no component handles ends the run
// (a sound device that fails while playing, such as a full disk under a WAV
// file), or 2 on bad usage. --help (or -h) prints the usage on standard
// output and exits with 0. SIGINT and SIGTERM end the run through the normal shut-down with
// status 0 from the first instruction of main on, also when they come during
// start-up; a second one 500 ms or more after the first, while the program
// starts or shuts down, ends it at once by the signal (one sooner counts as
// the first). A signal ignored when the program starts stays ignored.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "app/ProgramStartup.h"
#include "app/SoundOutput.h"
#include "app/Unit1.h"
#include "platform/ui/PlatformUi.h"

namespace {

const char* const Usage =
    "usage: AudioCompressionDemo [WAVE-FILE]\n"
    "Plays WAVE-FILE (\"Demo.wav\" in the working directory when omitted) through\n"
    "a mu-law encoder, a simulated transmission link and a decoder on the default\n"
    "sound output; PN_WAVEOUT names another one (file:PATH.wav, null, alsa:NAME).\n";

// Headless there is no window to close: the run loop ends once playback has
// run to its end (the audio output has played out the whole file).
struct TPlaybackEnd {
    void Ended(TObject*) { QuitApplicationLoop(); }
};

// An informational line on ALines; none when ALines is null.
void PrintLine(std::FILE* ALines, const std::string& ALine) {
    if (!ALines)
        return;
    std::fprintf(ALines, "%s\n", ALine.c_str());
    std::fflush(ALines);
}

// Errors that no component's handler took, raised on the main thread's
// loop or a worker thread (the audio output's device failing while it
// plays): the first one is kept for the exit, and the run ends.
struct TRunFailure {
    std::mutex Lock;
    std::string Message; // guarded by Lock

    void Take(TObject*, const std::exception& E) {
        {
            std::lock_guard<std::mutex> G(Lock);
            if (Message.empty())
                Message = E.what();
        }
        QuitApplicationLoop();
    }
    std::string Get() {
        std::lock_guard<std::mutex> G(Lock);
        return Message;
    }
};

} // namespace

int main(int argc, char** argv) {
    // Before anything else, so that no signal finds the default action: a
    // SIGINT or SIGTERM that comes while the program starts is kept and ends
    // the run loop as soon as it runs (a second one, 500 ms or more later,
    // ends the program).
    CatchQuitSignals();
    // A file-size limit fails the write (EFBIG) that the sound output then
    // reports, where SIGXFSZ would end the program with a WAV file whose
    // header lags its data.
    std::signal(SIGXFSZ, SIG_IGN);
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
    // Where the informational lines go: standard output unless the WAV file
    // is written there, then standard error unless that is the WAV file too,
    // then nowhere. Chosen before the first line: the output may open its
    // file only once playback starts, but the target's name already names
    // the file it will write. Errors go to standard error whatever this says.
    std::FILE* const Lines = !Output.IsStandardOutput ? stdout : !Output.IsStandardError ? stderr : nullptr;
    SetHeadlessOutput(Lines);

    int Status = 0;
    TForm1* Form = nullptr;
    TRunFailure Failure;
    TPlaybackEnd PlaybackEnd;
    Application()->OnException = MakeMethod<&TRunFailure::Take>(&Failure);
    try {
        Form = CreateForm1(Application(), FileName);
        PrintLine(Lines, "Playing " + (FileName.empty() ? std::string("Demo.wav") : FileName) + " on " +
                             Output.Description);
        Form->Show();
        if (Mode == TUiMode::Headless)
            Form->OnPlaybackEnded = MakeMethod<&TPlaybackEnd::Ended>(&PlaybackEnd);
        RunApplicationLoop();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        Status = 1;
    }
    if (Form)
        Form->Free();
    Application()->OnException = {};
    if (const std::string Message = Failure.Get(); Status == 0 && !Message.empty()) {
        std::fprintf(stderr, "%s\n", Message.c_str());
        Status = 1;
    }
    if (Status == 0)
        PrintLine(Lines, "The sound went to " + Output.Description);

    FinalizeUi();
    ProgramShutdown();
    return Status;
}
