// The program run headless: it ends by itself once playback has ended (exit
// 0), says where the sound went (on standard error when its WAV file is
// standard output's own file, which then holds the sound alone; nowhere when
// standard error is that file too, where errors still go), takes a
// wave file from its command line, refuses at once and with the reason an
// input that is missing or not a regular file, reports an input the codec
// chain cannot convert with exit 1, names a sound device that does not open
// (an output FIFO at once), prints its usage for --help, ends cleanly on
// SIGINT or SIGTERM during start-up and playback, leaving a valid WAV file
// behind, takes the same signal twice back to back as one, ends by a second
// signal a clear interval after the first while its start-up blocks, keeps a
// signal ignored at its start ignored, and ends by itself when its input is
// cut short while it plays.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "tests/app/program/DemoProgramSupport.h"
#include "tests/app/program/DemoSignalSweep.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ThreadTestSupport.h"
#include "tests/support/WaitingFifoEnd.h"

namespace {

TEST(DemoProgram, HeadlessRunEndsByItselfOnceThePlaybackHasEnded) {
    THeadlessDemo Demo(5000);
    ASSERT_TRUE(Demo.Program.Started());
    ASSERT_TRUE(Demo.Program.Wait(30000)) << Demo.Program.Output();
    EXPECT_EQ(Demo.ExpectCleanEnd(), 5000u);
}

TEST(DemoProgram, TakesTheWaveFileFromItsCommandLine) {
    TDemoDirectory Dir(0);
    const std::string Wav = Dir.Path + "/other.wav";
    WriteWaveFile(Wav, DemoMusic(3000, 11025, 2), 11025, 2);
    const std::string Out = Dir.Path + "/out.wav";
    TChildProcess Program(PN_DEMO_PROGRAM,
                          DemoOptions(Dir, {{"DISPLAY", ""}, {"PN_WAVEOUT", "filefast:" + Out}}, {Wav}));
    ASSERT_TRUE(Program.Wait(30000)) << Program.Output();
    EXPECT_EQ(Program.ExitCode(), 0) << Program.Output();
    EXPECT_EQ(DataBytesOf(ReadFile(Out)), 3000u * 4);
}

TEST(DemoProgram, WithoutADeviceSettingTheSoundGoesToTheDefaultDeviceOrAWavFileItNames) {
    TDemoDirectory Dir(2000);
    TChildProcess Program(PN_DEMO_PROGRAM, DemoOptions(Dir, {{"DISPLAY", ""}, {"PN_WAVEOUT", ""}, {"AUDIODEV", ""}}));
    ASSERT_TRUE(Program.Wait(30000)) << Program.Output();
    EXPECT_EQ(Program.ExitCode(), 0) << Program.Output();
    const std::string Output = Program.Output();
    const std::string FileLine = "The sound went to the WAV file ";
    const std::size_t At = Output.find(FileLine);
    if (At == std::string::npos) {
        EXPECT_NE(Output.find("The sound went to the ALSA device default"), std::string::npos) << Output;
    } else {
        const std::string Path = Output.substr(At + FileLine.size(), Output.find('\n', At) - At - FileLine.size());
        EXPECT_EQ(DataBytesOf(ReadFile(Path)), 2000u * 4) << Path;
    }
}

// A WAV file that is standard output's own file holds the sound alone, byte
// for byte as a WAV file of its own name: the program's lines go to standard
// error then, or nowhere when standard error is that file too (> f 2>&1 or
// >> f 2>&1). They once went to standard output, and then to standard error
// whatever it was, into the WAV file: the last one landed among the samples
// (>) or after them (>>). Standard output's file is named as /dev/stdout, as
// /proc/self/fd/1, as standard error's /proc/self/fd/2 or by a second name (a
// hard link). Beside a WAV file of its own the lines stay on standard output.
TEST(DemoProgram, AWavFileOnStandardOutputHoldsTheSoundAloneAndTheLinesGoToStandardErrorOrNowhere) {
    TDemoDirectory Dir(5000);
    enum class TErrors { Apart, OnOutput, OnOutputAppending };
    struct TRun {
        int ExitCode;
        std::string Output, Errors;
    };
    auto Run = [&](const std::string& ATarget, const std::string& AOutputPath, TErrors AErrors) {
        TChildProcess::TOptions Options = DemoOptions(Dir, {{"DISPLAY", ""}, {"PN_WAVEOUT", ATarget}});
        Options.OutputPath = AOutputPath;
        Options.ErrorPath = AErrors == TErrors::Apart ? Dir.Path + "/program-errors.txt" : "";
        Options.AppendOutput = AErrors == TErrors::OnOutputAppending;
        TChildProcess Program(PN_DEMO_PROGRAM, Options);
        EXPECT_TRUE(Program.Wait(30000)) << "the program did not end";
        return TRun{Program.ExitCode(), Program.Output(), Program.ErrorOutput()};
    };
    auto Lines = [](const std::string& AWavFile) {
        return "Playing Demo.wav on the WAV file " + AWavFile + "\nAudio Compression Demo\n" +
               "  Audio Transmit Simulation\nThe sound went to the WAV file " + AWavFile + "\n";
    };

    const std::string Named = Dir.Path + "/named.wav";
    const TRun Plain = Run("filefast:" + Named, Dir.Path + "/program-output.txt", TErrors::Apart);
    EXPECT_EQ(Plain.ExitCode, 0) << Plain.Errors;
    EXPECT_EQ(Plain.Output, Lines(Named));
    EXPECT_EQ(Plain.Errors, "");
    const std::string Reference = ReadFile(Named);
    ASSERT_EQ(DataBytesOf(Reference), 5000u * 4);

    const std::string Stdout = Dir.Path + "/stdout.wav", SecondName = Dir.Path + "/second-name.wav";
    struct TCase {
        const char* Kind;
        std::string WavFile;
        TErrors Errors;
    };
    const TCase Cases[] = {
        {"file:", "/dev/stdout", TErrors::Apart},
        {"filefast:", "/proc/self/fd/1", TErrors::Apart},
        {"file:", SecondName, TErrors::Apart},
        {"file:", "/dev/stdout", TErrors::OnOutput},
        {"file:", "/dev/stdout", TErrors::OnOutputAppending},
        {"filefast:", "/proc/self/fd/2", TErrors::OnOutput},
        {"file:", SecondName, TErrors::OnOutputAppending},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Kind << C.WavFile << ", standard error "
                                        << (C.Errors == TErrors::Apart      ? "apart"
                                            : C.Errors == TErrors::OnOutput ? "on standard output (> 2>&1)"
                                                                            : "on standard output (>> 2>&1)"));
        std::filesystem::remove(SecondName);
        std::ofstream{Stdout}; // the child's standard output opens it again
        std::filesystem::create_hard_link(Stdout, SecondName);
        const TRun R = Run(C.Kind + C.WavFile, Stdout, C.Errors);
        EXPECT_EQ(R.ExitCode, 0) << R.Errors;
        if (C.Errors == TErrors::Apart) {
            EXPECT_EQ(R.Errors, Lines(C.WavFile));
        }
        const std::string Wav = ReadFile(Stdout);
        const auto Differs = std::mismatch(Wav.begin(), Wav.end(), Reference.begin(), Reference.end()).first;
        EXPECT_TRUE(Wav == Reference)
            << Wav.size() << " bytes (" << Reference.size() << " in the named file), the first that differ at "
            << (Differs - Wav.begin()) << ": \"" << std::string(Differs, std::min(Differs + 48, Wav.end())) << "\"";
    }
}

// With both standard streams on the WAV file, an error that ends the program
// is still written there, and the exit status is 1: a user who finds a
// broken or empty file also finds why. A missing input ends the start-up
// before the file opens: the file holds the message alone. A file-size
// limit fails a write while the program plays: the file holds a valid WAV
// file of the blocks that fitted, then the message. With > the message once
// landed at standard error's own offset, 0, over the RIFF header (the sound
// output had opened the file anew, with an offset of its own).
TEST(DemoProgram, AnErrorIsStillWrittenWhenBothStandardStreamsAreTheWavFile) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Arguments;
        std::uint64_t SizeLimit; // 0: none
        std::string Message;
    };
    const TCase Cases[] = {
        {"a missing input", {"missing.wav"}, 0,
         "Can't open file : missing.wav . No such file or directory - 2147794946 - 8004c002\n"},
        {"a write that fails while playing", {}, HeaderBytes + 3 * 4096 + 100, // the fourth block does not fit
         "Can't write audio device. - 1 - 1\n/dev/stdout: File too large\n"},
    };
    TDemoDirectory Dir(11025 * 20);
    for (const TCase& C : Cases)
        for (bool Append : {false, true}) {
            SCOPED_TRACE(testing::Message() << C.Name << (Append ? ", >> 2>&1" : ", > 2>&1"));
            TChildProcess::TOptions Options =
                DemoOptions(Dir, {{"DISPLAY", ""}, {"PN_WAVEOUT", "filefast:/dev/stdout"}}, C.Arguments);
            Options.OutputPath = Dir.Path + "/both.wav";
            Options.AppendOutput = Append;
            std::filesystem::remove(Options.OutputPath);
            std::unique_ptr<TChildProcess> Program;
            {
                std::optional<TFileSizeLimit> Limit;
                if (C.SizeLimit > 0)
                    Limit.emplace(C.SizeLimit);
                Program = std::make_unique<TChildProcess>(PN_DEMO_PROGRAM, Options);
            }
            ASSERT_TRUE(Program->Wait(30000)) << "the program did not end";
            EXPECT_EQ(Program->ExitCode(), 1);
            const std::string Both = ReadFile(Options.OutputPath);
            if (C.SizeLimit == 0) {
                EXPECT_EQ(Both, C.Message);
                continue;
            }
            const TWavPrefix Wav = WavPrefixOf(Both);
            EXPECT_EQ(Wav.DataBytes, 3u * 4096) << "the blocks that fitted";
            const std::string After = Both.substr(std::min(Wav.End, Both.size()));
            EXPECT_TRUE(After == C.Message) << "after the WAV file's " << Wav.End << " bytes: \""
                                            << After.substr(0, 80) << "\"; the file begins with \""
                                            << Both.substr(0, 80) << "\"";
        }
}

// An input that is missing or not a regular file ends the program at once
// with the file's name, the reason and exit status 1. A FIFO that nobody
// writes once held the program in its open for good.
TEST(DemoProgram, AnInputThatIsNotAPlayableFileIsRefusedAtOnceWithTheReason) {
    TDemoDirectory Dir(0);
    ASSERT_EQ(mkfifo((Dir.Path + "/f.wav").c_str(), 0600), 0);
    std::filesystem::create_directory(Dir.Path + "/folder.wav");
    int Pipe[2]; // the child inherits the read end, as from <(cat Demo.wav)
    ASSERT_EQ(pipe(Pipe), 0);
    const std::string PipeName = "/dev/fd/" + std::to_string(Pipe[0]);
    struct TCase {
        std::vector<std::string> Arguments;
        std::string Message;
    };
    const TCase Cases[] = {
        {{}, "Can't open file : Demo.wav . No such file or directory - 2147794946 - 8004c002\n"},
        {{"f.wav"}, "Can't open file : f.wav . is a pipe or FIFO, not a regular file - 2147794946 - 8004c002\n"},
        {{PipeName}, "Can't open file : " + PipeName + " . is a pipe or FIFO, not a regular file - 2147794946 - 8004c002\n"},
        {{"folder.wav"}, "Can't open file : folder.wav . Is a directory - 2147794946 - 8004c002\n"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Message);
        TChildProcess Program(PN_DEMO_PROGRAM, DemoOptions(Dir, {{"DISPLAY", ""}, {"PN_WAVEOUT", "null"}}, C.Arguments));
        ASSERT_TRUE(Program.Wait(30000)) << "the program did not end: " << Program.Output();
        EXPECT_EQ(Program.ExitCode(), 1);
        EXPECT_NE(Program.Output().find(C.Message), std::string::npos) << Program.Output();
    }
    close(Pipe[0]);
    close(Pipe[1]);
}

TEST(DemoProgram, AnInputTheCodecChainCannotConvertEndsWithTheCodecError) {
    // 0.5 s of 100 channels: more than the converter to the codec's PCM
    // format takes. Nothing is played as another format; the program says why
    // and fails.
    TDemoDirectory Dir(0);
    ASSERT_TRUE(WriteWaveFile(Dir.Path + "/Demo.wav", std::vector<std::int16_t>(5512 * 100, 1000), 11025, 100));
    const std::string Out = Dir.Path + "/out.wav";
    TChildProcess Program(PN_DEMO_PROGRAM, DemoOptions(Dir, {{"DISPLAY", ""}, {"PN_WAVEOUT", "file:" + Out}}));
    ASSERT_TRUE(Program.Wait(30000)) << Program.Output();
    EXPECT_EQ(Program.ExitCode(), 1);
    EXPECT_NE(Program.Output().find("Can't open codec : PCM 16 bit, 100 channels, 11025 Hz . - 512 - 200"),
              std::string::npos)
        << Program.Output();
    EXPECT_EQ(SizeOf(Out), 0u) << "nothing reached the sound output";
}

// A sound device that does not open ends the program with the system's
// message, then the device and the layer's reason, and exit status 1. An
// output FIFO is refused at once: without a reader it once held the program
// in its open for good, and a reader waiting on it was let through before
// the header's seek failed; now it goes on waiting.
TEST(DemoProgram, DeviceThatDoesNotOpenIsNamedWithItsReason) {
    struct TCase {
        const char* Target;
        const char* Error;
    };
    const TCase Cases[] = {
        {"file:/dev/full", "Can't open audio device. - 1 - 1\n/dev/full: No space left on device\n"},
        {"filefast:/dev/full", "Can't open audio device. - 1 - 1\n/dev/full: No space left on device\n"},
        {"alsa:hw:29", "Can't open audio device. - 6 - 6\nalsa:hw:29: no such card"},
        {"file:waited.fifo", "Can't open audio device. - 1 - 1\nwaited.fifo: is a pipe or FIFO, not a regular file\n"},
        {"file:out.fifo", "Can't open audio device. - 1 - 1\nout.fifo: is a pipe or FIFO, not a regular file\n"},
    };
    TDemoDirectory Dir(2000);
    ASSERT_EQ(mkfifo((Dir.Path + "/out.fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((Dir.Path + "/waited.fifo").c_str(), 0600), 0);
    TWaitingFifoEnd Reader(Dir.Path + "/waited.fifo", TWaitingFifoEnd::Reader);
    ASSERT_TRUE(WaitUntil([&] { return Reader.Waiting(); }));
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Target);
        TChildProcess Program(PN_DEMO_PROGRAM, DemoOptions(Dir, {{"DISPLAY", ""}, {"PN_WAVEOUT", C.Target}}));
        ASSERT_TRUE(Program.Wait(30000)) << Program.Output();
        EXPECT_EQ(Program.ExitCode(), 1) << Program.Output();
        EXPECT_NE(Program.Output().find(C.Error), std::string::npos) << Program.Output();
        EXPECT_EQ(Program.Output().find("The sound went to"), std::string::npos) << Program.Output();
    }
    EXPECT_TRUE(Reader.StillWaiting()) << "the waiting reader was let through";
}

// A WAV file that stops taking data while it plays (a file-size limit
// here, a full disk alike) stops the program with the file and the reason,
// exit status 1, and leaves a valid WAV of the blocks written before.
// The program starts with SIGXFSZ at its default action, as from a shell: it
// must ignore the signal itself, or the limit ends it by the signal.
TEST(DemoProgram, FullDiskWhilePlayingStopsWithTheFileAndTheReason) {
    for (const char* Target : {"filefast:", "file:"}) {
        SCOPED_TRACE(Target);
        TDemoDirectory Dir(11025 * 20);
        const std::string Out = Dir.Path + "/out.wav";
        std::unique_ptr<TChildProcess> Program;
        {
            TFileSizeLimit Limit(HeaderBytes + 3 * 4096 + 100); // the fourth block does not fit
            Program = std::make_unique<TChildProcess>(
                PN_DEMO_PROGRAM, DemoOptions(Dir, {{"DISPLAY", ""}, {"PN_WAVEOUT", Target + Out}}));
        }
        ASSERT_TRUE(Program->Wait(30000)) << Program->Output();
        EXPECT_EQ(Program->ExitCode(), 1) << Program->Output();
        EXPECT_NE(Program->Output().find("Can't write audio device. - 1 - 1\n" + Out + ": File too large\n"),
                  std::string::npos)
            << Program->Output();
        EXPECT_EQ(Program->Output().find("The sound went to"), std::string::npos) << Program->Output();
        EXPECT_EQ(DataBytesOf(ReadFile(Out)), 3u * 4096);
    }
}

TEST(DemoProgram, HelpPrintsTheUsageOnStandardOutputAndBadUsageOnStandardError) {
    struct TCase {
        std::vector<std::string> Arguments;
        int ExitCode;
        bool OnStandardOutput; // else on standard error
    };
    const TCase Cases[] = {
        {{"--help"}, 0, true},
        {{"-h"}, 0, true},
        {{"a.wav", "b.wav"}, 2, false},
    };
    const std::string Usage = "usage: AudioCompressionDemo [WAVE-FILE]\n";
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Arguments[0]);
        TDemoDirectory Dir(0); // no "Demo.wav": nothing may be played
        TChildProcess::TOptions Options = DemoOptions(Dir, {{"DISPLAY", ""}, {"PN_WAVEOUT", "null"}}, C.Arguments);
        Options.ErrorPath = Dir.Path + "/program-errors.txt";
        TChildProcess Program(PN_DEMO_PROGRAM, Options);
        ASSERT_TRUE(Program.Wait(30000)) << Program.Output();
        EXPECT_EQ(Program.ExitCode(), C.ExitCode) << Program.Output() << Program.ErrorOutput();
        const std::string Shown = C.OnStandardOutput ? Program.Output() : Program.ErrorOutput();
        const std::string Quiet = C.OnStandardOutput ? Program.ErrorOutput() : Program.Output();
        EXPECT_EQ(Shown.rfind(Usage, 0), 0u) << Shown;
        EXPECT_EQ(Quiet, "");
    }
}

TEST(DemoProgram, SignalDuringPlaybackEndsCleanlyWithWholeFrames) {
    for (int Signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(Signal);
        THeadlessDemo Demo(11025 * 20); // 20 s: still playing when the signal comes
        ASSERT_TRUE(Demo.WaitForPlayback()) << Demo.Program.Output();
        Demo.Program.Signal(Signal);
        ASSERT_TRUE(Demo.Program.Wait(20000)) << "no end after the signal";
        const std::uint32_t Played = Demo.ExpectCleanEnd();
        EXPECT_GT(Played, 0u);
        EXPECT_LT(Played, Demo.Frames);
    }
}

// The same SIGTERM twice, 0.5 ms apart, as a supervisor that signals the
// program and then its process group delivers it, is one request to end:
// exit 0, the last line and a valid WAV file. The second one once came
// after the first had ended the run loop and ended the program by the
// signal (exit 143, no last line). The pair comes while the program plays,
// or while it shuts down after playing its input to the end (its worker
// threads are going away); each moment several times, since the pair may
// come before the program has noticed the first signal.
TEST(DemoProgram, TheSameSignalTwiceBackToBackEndsTheProgramCleanly) {
    enum class TMoment { Playing, ShuttingDown };
    for (TMoment Moment : {TMoment::Playing, TMoment::ShuttingDown})
        for (int Round = 0; Round < 3; ++Round) {
            SCOPED_TRACE(testing::Message() << (Moment == TMoment::Playing ? "while playing" : "while shutting down")
                                            << ", round " << Round);
            THeadlessDemo Demo(11025); // 1 s
            ASSERT_TRUE(Demo.WaitForPlayback()) << Demo.Program.Output();
            if (Moment == TMoment::ShuttingDown) {
                ASSERT_TRUE(Demo.WaitForShutDown());
            }
            SendSignals(Demo.Program, SIGTERM, SIGTERM, std::chrono::microseconds(500));
            ASSERT_TRUE(Demo.Program.Wait(20000)) << "no end after the signals";
            Demo.ExpectCleanEnd();
        }
}

// An X display that takes a connection and never answers until it hangs
// up: a program opening it blocks in its start-up meanwhile. It listens on
// the abstract socket of a free display number, which the X library tries
// first.
class TSilentDisplay {
public:
    TSilentDisplay() {
        for (FNumber = 700; FNumber < 800; ++FNumber) {
            FListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const std::string Path = "/tmp/.X11-unix/X" + std::to_string(FNumber);
            sockaddr_un Address{};
            Address.sun_family = AF_UNIX;
            std::memcpy(Address.sun_path + 1, Path.data(), Path.size()); // abstract: a leading zero byte
            const auto Size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + Path.size());
            if (bind(FListener, reinterpret_cast<sockaddr*>(&Address), Size) == 0 && listen(FListener, 4) == 0)
                return;
            close(FListener);
            FListener = -1;
        }
    }
    ~TSilentDisplay() {
        HangUp();
        if (FListener >= 0)
            close(FListener);
    }
    bool Listening() const { return FListener >= 0; }
    std::string Name() const { return ":" + std::to_string(FNumber); }
    // Waits up to ATimeoutMs for a connection and the client's first bytes
    // (its connection setup); true once they came. The client then waits for
    // the answer, and a hang-up meets it reading, not writing.
    bool Accept(int ATimeoutMs) {
        pollfd P{FListener, POLLIN, 0};
        if (poll(&P, 1, ATimeoutMs) != 1)
            return false;
        FClient = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        pollfd C{FClient, POLLIN, 0};
        char Setup[64];
        return FClient >= 0 && poll(&C, 1, ATimeoutMs) == 1 && read(FClient, Setup, sizeof Setup) > 0;
    }
    // Closes the connection: opening the display then fails.
    void HangUp() {
        if (FClient >= 0)
            close(FClient);
        FClient = -1;
    }

private:
    int FNumber = 0;
    int FListener = -1;
    int FClient = -1;
};

// A signal at any moment of the start-up ends the program through its
// normal shut-down once it is up: exit status 0 and a valid WAV file. The
// handlers were once installed only after the units had started and the
// display had been opened, so a signal while the start-up was under way or
// blocked (here in opening a display that does not answer) ended the
// program by the signal. The moments: while the start-up blocks, and 10 to
// 400 ms after exec. No code of the program runs before the dynamic loader
// has mapped and linked its libraries, which on a busy machine takes more
// than 10 ms: a signal goes no earlier than its handlers are in place.
TEST(DemoProgram, SignalDuringStartUpEndsCleanly) {
    struct TCase {
        int Signal;
        int DelayMs; // after exec; -1: while the start-up blocks
    };
    std::vector<TCase> Cases;
    for (int DelayMs : {-1, 10, 30, 100, 400})
        for (int Signal : {SIGINT, SIGTERM})
            Cases.push_back({Signal, DelayMs});
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << "signal " << C.Signal << " "
                                        << (C.DelayMs < 0 ? "while the start-up blocks"
                                                          : std::to_string(C.DelayMs) + " ms after exec"));
        TDemoDirectory Dir(11025 * 20);
        const std::string Out = Dir.Path + "/out.wav";
        TSilentDisplay Display;
        ASSERT_TRUE(Display.Listening());
        TChildProcess Program(PN_DEMO_PROGRAM, DemoOptions(Dir, {{"DISPLAY", C.DelayMs < 0 ? Display.Name() : ""},
                                                                 {"PN_WAVEOUT", "file:" + Out}}));
        if (C.DelayMs < 0) {
            ASSERT_TRUE(Display.Accept(20000)) << "the program did not open the display";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(C.DelayMs));
            WaitUntil([&] { return !Program.Running() || Catches(Program.Pid(), C.Signal); }, 20000);
        }
        Program.Signal(C.Signal);
        Display.HangUp(); // the program goes on without a display
        ASSERT_TRUE(Program.Wait(20000)) << "no end after the signal";
        EXPECT_EQ(Program.ExitCode(), 0) << Program.Output();
        EXPECT_NE(Program.Output().find("The sound went to the WAV file " + Out), std::string::npos)
            << Program.Output();
        EXPECT_LT(DataBytesOf(ReadFile(Out)), 11025u * 20 * 4);
    }
}

// A second signal while the start-up blocks (here in opening a display that
// takes the connection and never answers, as a stale forwarded X
// connection does) ends the program at once by that signal, as a second
// Ctrl-C does: the first one only asks for the shut-down, which waits for
// the start-up to end. Once the handlers caught every signal, so nothing
// ended such a program until the display hung up.
TEST(DemoProgram, ASecondSignalWhileTheStartUpBlocksEndsTheProgramByThatSignal) {
    const std::pair<int, int> Cases[] = {{SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGINT, SIGTERM}};
    for (const auto& [First, Second] : Cases) {
        SCOPED_TRACE(testing::Message() << "signals " << First << " and " << Second);
        TDemoDirectory Dir(11025 * 20);
        TSilentDisplay Display;
        ASSERT_TRUE(Display.Listening());
        TChildProcess Program(PN_DEMO_PROGRAM,
                              DemoOptions(Dir, {{"DISPLAY", Display.Name()}, {"PN_WAVEOUT", "null"}}));
        ASSERT_TRUE(Display.Accept(20000)) << "the program did not open the display";
        Program.Signal(First);
        // A second Ctrl-C: well past the 500 ms within which a further
        // signal counts as the first one delivered again.
        EXPECT_FALSE(Program.Wait(1000)) << "the first signal ended the program: " << Program.ExitCode();
        Program.Signal(Second);
        ASSERT_TRUE(Program.Wait(1000)) << "the second signal did not end the program";
        EXPECT_EQ(Program.ExitCode(), 128 + Second) << Program.Output();
    }
}

// A program started with SIGINT ignored (a shell script's background job
// has it so) keeps it ignored and plays on; SIGTERM still ends it through
// the normal shut-down.
TEST(DemoProgram, ASignalIgnoredAtTheStartStaysIgnored) {
    TDemoDirectory Dir(11025 * 20);
    const std::string Out = Dir.Path + "/out.wav";
    TChildProcess::TOptions Options = DemoOptions(Dir, {{"DISPLAY", ""}, {"PN_WAVEOUT", "file:" + Out}},
                                                  {"-c", "trap '' INT; exec \"$0\"", PN_DEMO_PROGRAM});
    TChildProcess Program("/bin/sh", Options);
    ASSERT_TRUE(Program.Started());
    ASSERT_TRUE(WaitUntil([&] { return !Program.Running() || SizeOf(Out) >= HeaderBytes + 4096; }, 20000));
    ASSERT_TRUE(Program.Running()) << Program.Output();
    EXPECT_TRUE(InSignalMask(Program.Pid(), "SigIgn", SIGINT));
    EXPECT_TRUE(Catches(Program.Pid(), SIGTERM));
    Program.Signal(SIGINT);
    const std::uintmax_t Played = SizeOf(Out);
    EXPECT_TRUE(WaitUntil([&] { return !Program.Running() || SizeOf(Out) > Played + 4096; }, 20000));
    ASSERT_TRUE(Program.Running()) << "SIGINT ended the program: " << Program.Output();
    Program.Signal(SIGTERM);
    ASSERT_TRUE(Program.Wait(20000)) << "no end after SIGTERM";
    EXPECT_EQ(Program.ExitCode(), 0) << Program.Output();
    EXPECT_LT(DataBytesOf(ReadFile(Out)), 11025u * 20 * 4);
}

TEST(DemoProgram, AnInputCutShortWhilePlayingEndsTheProgram) {
    // 20 s of input cut 1.5 s into the playback, to the header alone and to
    // sizes behind and ahead of what the player has read: each program plays
    // what is left and ends by itself. The runs go side by side.
    struct TRun {
        std::uintmax_t Size = 0;
        std::unique_ptr<TDemoDirectory> Dir = std::make_unique<TDemoDirectory>(11025 * 20);
        std::unique_ptr<TChildProcess> Program;
        bool Cut = false;
    };
    std::vector<TRun> Runs;
    for (std::uintmax_t Size : {44u, 100000u, 150000u, 200000u}) {
        TRun& R = Runs.emplace_back();
        R.Size = Size;
        R.Program = std::make_unique<TChildProcess>(
            PN_DEMO_PROGRAM, DemoOptions(*R.Dir, {{"DISPLAY", ""}, {"PN_WAVEOUT", "file:" + R.Dir->Path + "/out.wav"}}));
        ASSERT_TRUE(R.Program->Started());
    }
    const std::uintmax_t Played = HeaderBytes + 11025 * 4 * 3 / 2;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (bool AllCut = false; !AllCut && std::chrono::steady_clock::now() < Deadline;) {
        AllCut = true;
        for (TRun& R : Runs) {
            if (!R.Cut && SizeOf(R.Dir->Path + "/out.wav") >= Played) {
                std::filesystem::resize_file(R.Dir->Path + "/Demo.wav", R.Size);
                R.Cut = true;
            }
            AllCut = AllCut && R.Cut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (TRun& R : Runs) {
        SCOPED_TRACE(R.Size);
        EXPECT_TRUE(R.Cut) << "playback did not get under way";
        ASSERT_TRUE(R.Program->Wait(20000)) << "the program did not end after the cut";
        EXPECT_EQ(R.Program->ExitCode(), 0) << R.Program->Output();
        // Everything before the cut was played, in whole frames, and less than the whole file.
        const std::uint32_t Bytes = DataBytesOf(ReadFile(R.Dir->Path + "/out.wav"));
        EXPECT_EQ(Bytes % 4, 0u);
        EXPECT_GE(Bytes, (R.Size - 44) / 4 * 4);
        EXPECT_LT(Bytes, 11025u * 20 * 4);
    }
}

// A short sweep of signal timings (see SweepSignalTimings); the slow tests
// run a long one.
TEST(DemoProgram, SignalsAtRandomMomentsEndTheProgramCleanly) { SweepSignalTimings(24, 4); }

} // namespace
