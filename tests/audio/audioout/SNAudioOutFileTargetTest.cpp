// Streams played one after another on one WAV-file target (file: and
// filefast:): a later stream never erases an earlier one. Each stream
// reopens the device, which once truncated the file, so that a playlist of
// three files left the last one alone. A stream in the format of the file
// goes on at its end, the header covering all of it; one in another format
// goes to a numbered file beside it (out-2.wav, out-3.wav ...).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "AudioOutTestSupport.h"
#include "tests/support/FileClock.h"
#include "tests/support/WaveFileSupport.h"

namespace {

struct TStream {
    Word Channels;
    Cardinal Rate;
    Cardinal Frames;
};

struct TFileTargetRow {
    const char* What;
    const char* Kind; // "file:" (real time) or "filefast:"
    std::vector<TStream> Streams;
    // Each file the target leaves, with the streams it holds, in order.
    std::map<std::string, std::vector<std::size_t>> Files;
};

std::vector<TFileTargetRow> FileTargetRows() {
    const TStream CdA{2, 44100, 44100}, CdB{2, 44100, 88200};
    const TStream Stereo{2, 11025, 3000}, Mono{1, 8000, 2001}, StereoAgain{2, 11025, 1000};
    return {
        {"a playlist of three CD-format files", "filefast:", {CdA, CdB, CdA}, {{"out.wav", {0, 1, 2}}}},
        {"three streams of one format in real time",
         "file:",
         {{2, 8000, 1000}, {2, 8000, 2000}, {2, 8000, 1000}},
         {{"out.wav", {0, 1, 2}}}},
        {"two streams in another format, then one of the first",
         "filefast:",
         {Stereo, Mono, Mono, StereoAgain},
         {{"out.wav", {0}}, {"out-2.wav", {1, 2}}, {"out-3.wav", {3}}}},
        {"a stream in another format in real time", "file:", {{1, 8000, 801}, {2, 8000, 400}},
         {{"out.wav", {0}}, {"out-2.wav", {1}}}},
    };
}

// Each stream starts as the player starts one: a pump request, whose probe
// opens the device while the last stream's device is still open, then the
// start-wave, the buffers and the stop; it plays out before the next starts.
// The files the target leaves hold every stream, in order, with exact
// samples and header sizes, and no other file is left beside them.
TEST(SNAudioOutFileTarget, ALaterStreamNeverErasesAnEarlierOne) {
    for (const TFileTargetRow& Row : FileTargetRows()) {
        SCOPED_TRACE(Row.What);
        pn_test::TScratchDirectory Dir;
        std::vector<std::string> Sent;
        {
            TAudioOutRig Rig(Row.Kind + Dir.Path + "/out.wav");
            Rig.Out->MasterPumping()->FEnabled = true;
            for (std::size_t S = 0; S < Row.Streams.size(); ++S) {
                const TStream& Stream = Row.Streams[S];
                Rig.Send(NewOperation<TPNPumpRequestOperation>());
                ASSERT_TRUE(Rig.Out->IsPump()) << "the probe opened the device";
                Rig.StartWave(Stream.Channels, Stream.Rate);
                for (Cardinal Done = 0; Done < Stream.Frames; Done += 4096)
                    Rig.Send(std::min<Cardinal>(4096, Stream.Frames - Done), static_cast<std::uint32_t>(S * 100 + Done));
                Rig.Stop();
                ASSERT_TRUE(Rig.WaitAllPlayed(30000));
                Sent.push_back(Rig.Sent);
            }
        }
        std::set<std::string> Left;
        for (const auto& E : std::filesystem::directory_iterator(Dir.Path))
            Left.insert(E.path().filename().string());
        std::set<std::string> Expected;
        for (const auto& [Name, Streams] : Row.Files)
            Expected.insert(Name);
        EXPECT_EQ(Left, Expected);
        for (const auto& [Name, Streams] : Row.Files) {
            SCOPED_TRACE(Name);
            const std::string File = ReadWholeFile(Dir.Path + "/" + Name);
            std::string Data;
            for (std::size_t S : Streams)
                Data += Sent[S];
            const pn_test::TWaveRead Read = pn_test::ReadWave(Dir.Path + "/" + Name);
            EXPECT_TRUE(Read.Valid) << "the data chunk's size is the bytes present";
            EXPECT_EQ(Read.Channels, Row.Streams[Streams[0]].Channels);
            EXPECT_EQ(Read.Rate, Row.Streams[Streams[0]].Rate);
            ASSERT_GE(File.size(), 44u);
            EXPECT_EQ(File.size(), 44 + Data.size());
            EXPECT_EQ(Read.DeclaredDataBytes, Data.size());
            EXPECT_EQ(pn_test::Le32(File, 4), File.size() - 8) << "RIFF size";
            EXPECT_EQ(pn_test::BytesDiffer(WavData(File), Data), "")
                << "the samples of streams " << ::testing::PrintToString(Streams);
        }
    }
}

// A stream played to its end, WaitPlayedOut true: the output still holds
// its device, and so the file, until its next stream. Another program then
// wrote four bytes into the file in place; the next stream of the same
// format went on at the end of the changed file, as the size and time the
// sink took at close already held the change. The change now shows against
// the sink's own last write, and the next stream goes to a numbered file.
TEST(SNAudioOutFileTarget, AFileChangedWhileTheOutputHoldsItGetsNoMoreStreams) {
    for (const char* Kind : {"file:", "filefast:"}) {
        SCOPED_TRACE(Kind);
        pn_test::TScratchDirectory Dir;
        const std::string Out = Dir.Path + "/out.wav", Numbered = Dir.Path + "/out-2.wav";
        std::string First, Second;
        {
            TAudioOutRig Rig(Kind + Out);
            Rig.StartWave(2, 8000);
            Rig.Send(1000, 1);
            Rig.Stop();
            ASSERT_TRUE(Rig.WaitAllPlayed(30000));
            ASSERT_TRUE(Rig.Out->WaitPlayedOut(5000));
            First = Rig.Sent;
            pn_test::WaitUntilFileTimeMovesOn(Out);
            const std::string Dd = "dd if=/dev/zero of='" + Out + "' bs=1 seek=100 count=4 conv=notrunc status=none";
            ASSERT_EQ(std::system(Dd.c_str()), 0) << Dd;
            First.replace(100 - 44, 4, std::string(4, '\0'));
            Rig.StartWave(2, 8000);
            Rig.Send(500, 2);
            Rig.Stop();
            ASSERT_TRUE(Rig.WaitAllPlayed(30000));
            Second = Rig.Sent;
        }
        EXPECT_EQ(pn_test::BytesDiffer(WavData(ReadWholeFile(Out)), First), "") << "the changed file as it was left";
        EXPECT_EQ(pn_test::BytesDiffer(WavData(ReadWholeFile(Numbered)), Second), "");
    }
}

} // namespace
