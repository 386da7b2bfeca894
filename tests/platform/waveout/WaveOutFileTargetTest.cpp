// A WAV-file target opened again and again by one process: a later stream
// never erases what an earlier one wrote there. It goes on at the end of
// the file when the formats match and nobody else wrote to the file or has
// it open; otherwise it goes to a numbered file beside it, and says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "WaveOutTestSupport.h"
#include "tests/support/FileClock.h"
#include "tests/support/WaveFileSupport.h"

namespace {

// One stream through the mapper, open until Close.
class TStream {
public:
    explicit TStream(const TTestFormat& AFormat) {
        EXPECT_EQ(waveOutOpen(&FHandle, WAVE_MAPPER, AFormat.Get(), &TWaveRecorder::Callback, FRec.Instance(),
                              CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR)
            << WaveOutLastError();
    }
    ~TStream() { Close(); }
    bool Opened() const { return FHandle != nullptr; }
    // Plays ABytes bytes of a pattern from ASeed; the bytes.
    std::string Play(std::size_t ABytes, std::uint32_t ASeed) {
        if (!FHandle)
            return {};
        WAVEHDR* H = FBuffers.Add(ABytes, ASeed);
        FBuffers.WriteAll(FHandle);
        EXPECT_TRUE(FRec.WaitDone(FBuffers.Count()));
        return std::string(H->lpData, ABytes);
    }
    void Close() {
        if (!FHandle)
            return;
        FBuffers.UnprepareAll(FHandle);
        EXPECT_EQ(waveOutClose(FHandle), MMSYSERR_NOERROR);
        FHandle = nullptr;
    }

private:
    TWaveRecorder FRec;
    TTestBuffers FBuffers;
    HWAVEOUT FHandle = nullptr;
};

// Writes ABytes over the file's bytes at AOffset, as `dd conv=notrunc` from
// another program would, and into AData (what the file's data chunk, at
// offset 44, is expected to hold); after the file system's clock has moved
// on from the file's last write, so that the write shows in its time.
void ChangeInPlace(const std::string& APath, std::size_t AOffset, const std::string& ABytes, std::string& AData) {
    pn_test::WaitUntilFileTimeMovesOn(APath);
    const int File = ::open(APath.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(File, 0);
    EXPECT_EQ(::pwrite(File, ABytes.data(), ABytes.size(), off_t(AOffset)), ssize_t(ABytes.size()));
    ::close(File);
    AData.replace(AOffset - 44, ABytes.size(), ABytes);
}

class WaveOutFileTarget : public ::testing::Test {
protected:
    void SetUp() override {
        WaveFileSinkLogging(true);
        Out = Dir.Path + "/out.wav";
        WaveOutSetMapperSetting("filefast:" + Out);
    }
    void TearDown() override { WaveOutSetMapperSetting(std::nullopt); }

    // A whole stream: opened, played, closed; its bytes.
    // No bytes: opened and closed only, as the audio output's probe does.
    static std::string PlayStream(const TTestFormat& AFormat, std::size_t ABytes, std::uint32_t ASeed) {
        TStream S(AFormat);
        return ABytes == 0 ? std::string() : S.Play(ABytes, ASeed);
    }
    // The file's data chunk, after checking that the header's sizes cover
    // exactly the file and that a chunk of odd length has its pad byte.
    static std::string DataOf(const std::string& APath, std::size_t AHeader = 44) {
        const std::string F = ReadFile(APath);
        if (F.size() < AHeader) {
            ADD_FAILURE() << APath << ": " << F.size() << " bytes";
            return {};
        }
        const std::uint32_t Data = ReadLE(F, AHeader - 4, 4);
        EXPECT_EQ(F.size(), AHeader + Data + Data % 2) << APath;
        EXPECT_EQ(ReadLE(F, 4, 4), F.size() - 8) << APath << ": RIFF size";
        return F.substr(AHeader, Data);
    }
    std::set<std::string> FilesLeft() const {
        std::set<std::string> Names;
        for (const auto& E : std::filesystem::directory_iterator(Dir.Path))
            Names.insert(E.path().filename().string());
        return Names;
    }

    pn_test::TScratchDirectory Dir;
    std::string Out;
};

// Streams of one format make one file; a data chunk of odd length (8-bit
// mono) gets its pad byte at the end, and the next stream's data replaces
// it. The extensible header (68 bytes) goes on the same way.
TEST_F(WaveOutFileTarget, StreamsOfTheFilesFormatGoOnAtItsEnd) {
    struct TRow {
        const char* What;
        TTestFormat Format;
        std::size_t Header;
        std::vector<std::size_t> Streams; // bytes of each
    };
    const TRow Rows[] = {
        {"16-bit stereo", PcmFormat(2, 22050, 16, false), 44, {4000, 8000, 4000}},
        {"8-bit mono of odd lengths", PcmFormat(1, 8000, 8, false), 44, {333, 101, 7}},
        {"24-bit stereo, extensible", PcmFormat(2, 48000, 24, true), 68, {600, 66}},
    };
    for (const TRow& R : Rows) {
        SCOPED_TRACE(R.What);
        std::filesystem::remove(Out);
        std::string All;
        for (std::size_t S = 0; S < R.Streams.size(); ++S)
            All += PlayStream(R.Format, R.Streams[S], static_cast<std::uint32_t>(S + 1));
        EXPECT_EQ(pn_test::BytesDiffer(DataOf(Out, R.Header), All), "");
        EXPECT_EQ(FilesLeft(), std::set<std::string>{"out.wav"});
    }
}

// What cannot go on at the end of the file goes to a numbered file beside
// it: the target's name with -2, -3 ... before a .wav suffix, after any
// other name. The earlier file stays as it was.
TEST_F(WaveOutFileTarget, WhatCannotGoOnAtTheEndGoesToANumberedFile) {
    const TTestFormat Stereo = PcmFormat(2, 11025, 16, false), Mono = PcmFormat(1, 8000, 16, false);
    struct TRow {
        const char* What;
        const char* Target;   // in the scratch folder
        const char* Numbered; // the second stream's file
        const char* Written;  // what was written after the first stream's data
        // Plays the first stream, then does what the row is about before
        // the second (given the target's path); the first file's expected
        // data and the second's.
        std::function<std::pair<std::string, std::string>(const std::string&)> Play;
    };
    // A first stream whose file another writer changes in place before
    // AMoreBytes more of it play and it closes.
    auto ChangedWhileHeld = [&](std::size_t AMoreBytes) {
        return [&, AMoreBytes](const std::string& APath) {
            TStream First(Stereo);
            std::string A = First.Play(4000, 1);
            ChangeInPlace(APath, 144, "dd!!", A);
            if (AMoreBytes > 0)
                A += First.Play(AMoreBytes, 3);
            First.Close();
            return std::make_pair(A, PlayStream(Stereo, 2000, 2));
        };
    };
    const TRow Rows[] = {
        {"another format", "out.wav", "out-2.wav", "",
         [&](const std::string&) {
             const std::string A = PlayStream(Stereo, 4000, 1);
             return std::make_pair(A, PlayStream(Mono, 3000, 2));
         }},
        {"a name without .wav", "out.sound", "out.sound-2", "",
         [&](const std::string&) {
             const std::string A = PlayStream(Stereo, 4000, 1);
             return std::make_pair(A, PlayStream(Mono, 3000, 2));
         }},
        {"the file was written to since", "out.wav", "out-2.wav", "a note",
         [&](const std::string& APath) {
             const std::string A = PlayStream(Stereo, 4000, 1);
             std::ofstream(APath, std::ios::binary | std::ios::app) << "a note";
             return std::make_pair(A, PlayStream(Stereo, 2000, 2));
         }},
        // The stream keeps the file open until it closes (the audio output
        // keeps its device until its next stream): a change made meanwhile
        // counts as well, after its last block or between two.
        {"the file was changed in place while its stream held it", "out.wav", "out-2.wav", "", ChangedWhileHeld(0)},
        {"the file was changed in place between two blocks", "out.wav", "out-2.wav", "", ChangedWhileHeld(400)},
        {"the file is open in another stream", "out.wav", "out-2.wav", "",
         [&](const std::string&) {
             TStream First(Stereo);
             const std::string A = First.Play(4000, 1);
             TStream Second(Stereo);
             const std::string B = Second.Play(2000, 2);
             const std::string A2 = First.Play(400, 3); // the first goes on meanwhile
             return std::make_pair(A + A2, B);
         }},
    };
    for (const TRow& R : Rows) {
        SCOPED_TRACE(R.What);
        for (const std::string& Name : FilesLeft())
            std::filesystem::remove(Dir.Path + "/" + Name);
        const std::string Target = Dir.Path + "/" + R.Target, Numbered = Dir.Path + "/" + R.Numbered;
        WaveOutSetMapperSetting("filefast:" + Target);
        const auto [First, Second] = R.Play(Target);
        const std::string F = ReadFile(Target);
        ASSERT_GE(F.size(), 44u);
        EXPECT_EQ(ReadLE(F, 40, 4), First.size());
        EXPECT_EQ(pn_test::BytesDiffer(F.substr(44), First + R.Written), "") << "left as it was";
        EXPECT_EQ(pn_test::BytesDiffer(DataOf(Numbered), Second), "");
        EXPECT_EQ(FilesLeft(), (std::set<std::string>{R.Target, R.Numbered}));
    }
}

// The stream that goes to a numbered file says so: one line on standard
// error naming both files, and the sink's log names the file.
TEST_F(WaveOutFileTarget, ANumberedFileIsNamedOnStandardErrorAndInTheLog) {
    PlayStream(PcmFormat(2, 11025, 16, false), 400, 1);
    ::testing::internal::CaptureStderr();
    PlayStream(PcmFormat(1, 8000, 16, false), 400, 2);
    const std::string Said = ::testing::internal::GetCapturedStderr();
    const std::string Numbered = Dir.Path + "/out-2.wav";
    EXPECT_EQ(Said, Out + ": this stream goes to " + Numbered + " (the file holds another format)\n");
    const std::vector<std::string> Log = WaveFileSinkLog(Out);
    ASSERT_GE(Log.size(), 2u);
    EXPECT_EQ(Log[0], "open 1 1 8000 16");
    EXPECT_EQ(Log[1], "file " + Numbered);
}

// The audio output probes its device with a format of its own and writes
// nothing: before the first stream, the empty file takes the stream's
// format; while a stream has the file open, the numbered file the probe
// opened goes again, unnamed.
TEST_F(WaveOutFileTarget, AnOpenWithoutDataLeavesNothingBehind) {
    const TTestFormat Stereo = PcmFormat(2, 11025, 16, false), Probe = PcmFormat(1, 11025, 16, true);
    ::testing::internal::CaptureStderr();
    PlayStream(Probe, 0, 0);
    TStream First(Stereo);
    std::string A = First.Play(4000, 1);
    PlayStream(Probe, 0, 0);
    First.Close();
    PlayStream(Probe, 0, 0);
    A += PlayStream(Stereo, 800, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(pn_test::BytesDiffer(DataOf(Out), A), "");
    EXPECT_EQ(FilesLeft(), std::set<std::string>{"out.wav"});
}

// A file this process did not write, or one removed or replaced since it
// wrote it, is replaced by the next stream as before.
TEST_F(WaveOutFileTarget, AFileThisProcessDidNotWriteIsReplaced) {
    const TTestFormat Stereo = PcmFormat(2, 11025, 16, false);
    pn_test::WriteWave16(Out, pn_test::TestSignal(1000, 2), 11025, 2);
    std::string A = PlayStream(Stereo, 400, 1);
    EXPECT_EQ(pn_test::BytesDiffer(DataOf(Out), A), "") << "a file written before";
    std::filesystem::remove(Out);
    pn_test::WriteWave16(Out, pn_test::TestSignal(1000, 2), 11025, 2);
    A = PlayStream(Stereo, 400, 2);
    EXPECT_EQ(pn_test::BytesDiffer(DataOf(Out), A), "") << "a file made anew since";
    std::filesystem::rename(Out, Dir.Path + "/kept.wav");
    A = PlayStream(Stereo, 400, 3);
    EXPECT_EQ(pn_test::BytesDiffer(DataOf(Out), A), "") << "a file moved away since";
    EXPECT_EQ(FilesLeft(), (std::set<std::string>{"kept.wav", "out.wav"}));
}

// Standard error writes the WAV file itself (file:/dev/stderr under
// 2> out.wav): a stream of another format goes to a numbered file beside
// the file standard error writes, and the line that says so is not
// written, as it would land in the sound.
TEST_F(WaveOutFileTarget, NoLineIntoTheWavFileStandardErrorWrites) {
    const int Saved = dup(STDERR_FILENO);
    ASSERT_GE(Saved, 0);
    const int File = open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(File, 0);
    fflush(stderr);
    dup2(File, STDERR_FILENO);
    close(File);
    WaveOutSetMapperSetting("filefast:/dev/stderr");
    const std::string A = PlayStream(PcmFormat(2, 11025, 16, false), 400, 1);
    const std::string B = PlayStream(PcmFormat(1, 8000, 16, false), 400, 2);
    fflush(stderr);
    dup2(Saved, STDERR_FILENO);
    close(Saved);
    EXPECT_EQ(pn_test::BytesDiffer(DataOf(Out), A), "");
    EXPECT_EQ(pn_test::BytesDiffer(DataOf(Dir.Path + "/out-2.wav"), B), "");
    EXPECT_EQ(ReadFile(Out).size(), 44 + A.size()) << "nothing after the sound";
}

} // namespace
