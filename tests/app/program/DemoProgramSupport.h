// Helpers of the program tests: a scratch directory holding a generated
// "Demo.wav", the program started in it, and what a test reads of the
// running program from outside (its WAV output, its signal masks, its
// threads).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/ThreadTestSupport.h"
#include "tests/support/WaveFileSupport.h"
#include "tools/demowav/DemoWave.h"

class TDemoDirectory {
public:
    // AFrames of the demo's music at 11025 Hz stereo as "Demo.wav" (none
    // when AFrames is 0).
    explicit TDemoDirectory(std::uint32_t AFrames) {
        std::string Pattern = (std::filesystem::temp_directory_path() / "demo-XXXXXX").string();
        Path = mkdtemp(Pattern.data());
        if (AFrames > 0)
            WriteWaveFile(Path + "/Demo.wav", DemoMusic(AFrames, 11025, 2), 11025, 2);
    }
    ~TDemoDirectory() { std::filesystem::remove_all(Path); }
    std::string Path;
};

// The program in ADir with the given environment and arguments.
inline TChildProcess::TOptions DemoOptions(const TDemoDirectory& ADir,
                                           std::vector<std::pair<std::string, std::string>> AEnvironment,
                                           std::vector<std::string> AArguments = {}) {
    TChildProcess::TOptions O;
    O.Arguments = std::move(AArguments);
    O.Environment = std::move(AEnvironment);
    O.WorkingDirectory = ADir.Path;
    O.OutputPath = ADir.Path + "/program-output.txt";
    return O;
}

// The bytes of a file, empty when it does not exist.
inline std::string ReadFile(const std::string& APath) {
    std::ifstream In(APath, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

using pn_test::Le32;

// The size of a file, 0 while it does not exist.
inline std::uintmax_t SizeOf(const std::string& APath) {
    std::error_code Error;
    const auto S = std::filesystem::file_size(APath, Error);
    return Error ? 0 : S;
}

// The header of the program's output: 16-bit stereo, so plain PCM (tag 1)
// with a 16-byte fmt chunk, the data chunk's bytes following at 44.
constexpr std::uint32_t HeaderBytes = 44;

// A canonical WAV file at the start of a file's bytes: its data chunk's
// size, and where the WAV file ends (after the chunk's pad byte).
struct TWavPrefix {
    std::uint32_t DataBytes = 0;
    std::size_t End = 0;
};

// The canonical WAV file at the start of AFile, after checking its header:
// the RIFF chunk covers the header and the data chunk, which AFile holds
// whole.
inline TWavPrefix WavPrefixOf(const std::string& AFile) {
    EXPECT_GE(AFile.size(), HeaderBytes);
    if (AFile.size() < HeaderBytes)
        return {};
    EXPECT_EQ(AFile.substr(0, 4), "RIFF");
    EXPECT_EQ(AFile.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(AFile, 16), 16u) << "fmt chunk size";
    EXPECT_EQ(Le32(AFile, 20) & 0xFFFF, 1u) << "format tag";
    const std::size_t Data = AFile.find("data", 12);
    EXPECT_EQ(Data, HeaderBytes - 8);
    if (Data == std::string::npos)
        return {};
    const std::uint32_t Size = Le32(AFile, Data + 4);
    const std::size_t End = Data + 8 + Size + Size % 2;
    EXPECT_EQ(Le32(AFile, 4), End - 8) << "RIFF chunk size";
    EXPECT_LE(End, AFile.size()) << "the data chunk's size runs past the file";
    return {Size, End};
}

// The data chunk size of a canonical WAV file, after checking its header.
inline std::uint32_t DataBytesOf(const std::string& AFile) {
    const TWavPrefix Wav = WavPrefixOf(AFile);
    EXPECT_EQ(Wav.End, AFile.size()) << "bytes after the data chunk";
    return Wav.DataBytes;
}

// True once ASignal is in the signal mask AMask ("SigCgt": caught,
// "SigIgn": ignored) of /proc/APid/status; false otherwise or once the
// process has gone.
inline bool InSignalMask(int APid, const std::string& AMask, int ASignal) {
    std::ifstream In("/proc/" + std::to_string(APid) + "/status");
    for (std::string Line; std::getline(In, Line);)
        if (Line.rfind(AMask + ":", 0) == 0)
            return (std::stoull(Line.substr(AMask.size() + 1), nullptr, 16) >> (ASignal - 1)) & 1;
    return false;
}

// True once the process APid has a handler for ASignal.
inline bool Catches(int APid, int ASignal) { return InSignalMask(APid, "SigCgt", ASignal); }

// The number of threads of the process APid (the 20th field of
// /proc/APid/stat); 0 once it has gone.
inline int ThreadsOf(int APid) {
    std::ifstream In("/proc/" + std::to_string(APid) + "/stat");
    std::string Stat((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const std::size_t End = Stat.rfind(')'); // the command name may hold spaces
    if (End == std::string::npos)
        return 0;
    std::istringstream Fields(Stat.substr(End + 2));
    std::string Field;
    for (int I = 3; I <= 20 && Fields >> Field; ++I) {
    }
    return Fields ? std::atoi(Field.c_str()) : 0;
}

// The program run headless in a directory of its own on AFrames of the
// demo's music at 11025 Hz stereo, its sound going to the WAV file Out.
struct THeadlessDemo {
    explicit THeadlessDemo(std::uint32_t AFrames)
        : Frames(AFrames), Dir(AFrames), Out(Dir.Path + "/out.wav"),
          Program(PN_DEMO_PROGRAM, DemoOptions(Dir, {{"DISPLAY", ""}, {"PN_WAVEOUT", "file:" + Out}})) {}

    // Waits until playback is under way (the device has played a block) or
    // the program has ended; true in the first case.
    bool WaitForPlayback() {
        return WaitUntil([&] { return !Program.Running() || SizeOf(Out) >= HeaderBytes + 4096; }, 20000) &&
               Program.Running();
    }

    // Waits until the program has played its whole input and begun its
    // shut-down: its run loop has returned and the threads of its sound
    // chain go away. True once they do (or the program has ended), false
    // after 20 s. It watches the thread count closely, so that a signal sent
    // at once lands in the shut-down, which takes a few milliseconds.
    bool WaitForShutDown() {
        if (!WaitUntil([&] { return !Program.Running() || SizeOf(Out) >= HeaderBytes + Frames * 4; }, 20000))
            return false;
        // The player's reading thread has gone by now; the rest go with the
        // form. A program that has ended meanwhile counts one thread until
        // it is reaped, so its end counts as the shut-down too.
        const int Played = ThreadsOf(Program.Pid());
        return Played == 0 ||
               WaitUntil([&] { return !Program.Running() || ThreadsOf(Program.Pid()) < Played; }, 20000);
    }

    // Checks the end of a program that ended cleanly: exit 0, the last line
    // saying where the sound went, and a valid WAV file of whole frames,
    // none beyond the input. Returns the frames played.
    std::uint32_t ExpectCleanEnd() {
        EXPECT_EQ(Program.ExitCode(), 0) << Program.Output();
        EXPECT_TRUE(Program.Output().ends_with("The sound went to the WAV file " + Out + "\n")) << Program.Output();
        return ExpectValidOutput();
    }

    // Checks that Out is a valid WAV file of whole frames, none beyond the
    // input; returns the frames it holds.
    std::uint32_t ExpectValidOutput() {
        const std::uint32_t Bytes = DataBytesOf(ReadFile(Out));
        EXPECT_EQ(Bytes % 4, 0u);
        EXPECT_LE(Bytes, Frames * 4);
        return Bytes / 4;
    }

    std::uint32_t Frames;
    TDemoDirectory Dir;
    std::string Out;
    TChildProcess Program;
};

// Sends AFirst to the program and, AGap later, ASecond (none when 0).
// Returns the most time that can have passed between the program taking
// the first signal and taking the second: from the first send to the moment
// the second is seen no longer pending (a loaded machine oversleeps AGap,
// and runs a handler some time after the send, by tens of milliseconds at
// times, more under a sanitizer). Zero without a second signal.
inline std::chrono::microseconds SendSignals(TChildProcess& AProgram, int AFirst, int ASecond,
                                             std::chrono::microseconds AGap) {
    using TClock = std::chrono::steady_clock;
    const auto FirstSent = TClock::now();
    AProgram.Signal(AFirst);
    if (ASecond == 0)
        return {};
    std::this_thread::sleep_for(AGap);
    AProgram.Signal(ASecond);
    // Pending until a thread of the program takes it (a signal sent while
    // the same one is still pending is taken with it).
    const auto GiveUp = TClock::now() + std::chrono::seconds(2);
    while (InSignalMask(AProgram.Pid(), "ShdPnd", ASecond) && TClock::now() < GiveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - FirstSent);
}
