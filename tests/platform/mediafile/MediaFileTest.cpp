// The media file layer on WAVE files the tests write themselves: stream
// information, format, reads and their size queries, times, and malformed
// files that must be refused cleanly.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <tuple>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mediafile/MediaFile.h"
#include "tests/support/NotRegularFiles.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestFolder.h"

using namespace platform::mediafile;

namespace {

using pn_test::RiffBuilder;

// Fills Bytes bytes with a pattern that changes from one byte to the next (byte 0 is 1, byte 1 is
// 8, byte 2 is 15). A read from the wrong offset therefore compares unequal to the expected slice.
std::vector<Byte> Frames(std::size_t Bytes) {
    std::vector<Byte> D(Bytes);
    for (std::size_t I = 0; I < Bytes; ++I)
        D[I] = Byte(I * 7 + 1);
    return D;
}

// Each test runs between one MediaInit and one MediaExit. TearDown ends the layer first and then
// deletes every file Write made for the test.
class MediaFileTest : public ::testing::Test {
protected:
    void SetUp() override { MediaInit(); }
    void TearDown() override {
        MediaExit();
        for (const auto& P : FPaths)
            std::filesystem::remove(P);
    }
    // Each call makes a new file in the temporary directory. Its name joins the process id, the
    // test name and the number of files written so far, so calls within one test and runs in
    // parallel processes never share a path. An empty vector gives an empty file because the write
    // is skipped. The path is kept for TearDown to remove.
    std::string Write(const std::vector<Byte>& Bytes) {
        const auto Path = std::filesystem::temp_directory_path() /
                          ("mediafile_" + std::to_string(::getpid()) + "_" + TestNameAsFileName() + "_" +
                           std::to_string(FPaths.size()) + ".wav");
        std::FILE* F = std::fopen(Path.c_str(), "wb");
        EXPECT_NE(F, nullptr);
        if (!Bytes.empty())
            std::fwrite(Bytes.data(), 1, Bytes.size(), F);
        std::fclose(F);
        FPaths.push_back(Path);
        return Path.string();
    }
    // Opens the file at APath and its first stream of AType; the stream
    // keeps the file's data.
    MediaStream* OpenStream(const std::string& APath, Cardinal AType = StreamTypeAudio) {
        // File starts null so that the early return catches an open that failed without setting
        // it.
        MediaFile* File = nullptr;
        EXPECT_EQ(MediaFileOpen(&File, APath.c_str(), MEDIA_MODE_READ), MEDIA_OK);
        if (!File)
            return nullptr;
        MediaStream* S = nullptr;
        EXPECT_EQ(MediaFileGetStream(File, &S, AType, 0), MEDIA_OK);
        // The release is expected to drop the file's last reference, yet the returned stream stays
        // usable.
        EXPECT_EQ(MediaFileRelease(File), 0u);
        return S;
    }
    // Writes Bytes to a new file and returns its first audio stream, or null if the open failed.
    MediaStream* OpenAudio(const std::vector<Byte>& Bytes) { return OpenStream(Write(Bytes)); }

private:
    // Every path Write created, in order; its size also numbers the next file name.
    std::vector<std::filesystem::path> FPaths;
};

// 5000 frames of 16-bit stereo 11025 Hz, with a LIST chunk of odd size before the data.
std::vector<Byte> StereoFile() {
    // The fmt values are tag 1, 2 channels, 11025 Hz, 44100 bytes per second, 4-byte blocks and 16
    // bits. The data is 20000 bytes, which is 5000 frames of 4 bytes.
    return RiffBuilder::Wave({RiffBuilder::Of("fmt ", RiffBuilder::Fmt(1, 2, 11025, 44100, 4, 16)),
                              RiffBuilder::Of("LIST", std::vector<Byte>(7, 'x')),
                              RiffBuilder::Of("data", Frames(5000 * 4))});
}

} // namespace

TEST_F(MediaFileTest, StreamInfoFormatAndReadsOfAPcmFile) {
    MediaStream* S = OpenAudio(StereoFile());
    ASSERT_NE(S, nullptr);
    MediaStreamInfo Info;
    ASSERT_EQ(MediaStreamGetInfo(S, &Info, sizeof Info), MEDIA_OK);
    EXPECT_EQ(Info.Type, StreamTypeAudio);
    // Scale 4 over Rate 44100 makes one sample one 4-byte frame, at 11025 samples per second.
    EXPECT_EQ(Info.Scale, 4u);
    EXPECT_EQ(Info.Rate, 44100u);
    EXPECT_EQ(Info.Start, 0u);
    EXPECT_EQ(Info.Length, 5000u);
    EXPECT_EQ(MediaStreamGetInfo(S, &Info, 140), MEDIA_ERR_BADPARAM);

    Integer Size = 0;
    // A null buffer makes this a size query: Size receives the bytes the format needs, 16 from the
    // chunk plus 2 for cbSize.
    ASSERT_EQ(MediaStreamReadFormat(S, 0, nullptr, &Size), MEDIA_OK);
    EXPECT_EQ(Size, 18) << "a 16-byte PCM chunk is given with cbSize 0";
    // The 0xAA fill would show any byte the second call leaves unwritten.
    std::vector<Byte> Format(Size, 0xAA);
    ASSERT_EQ(MediaStreamReadFormat(S, 0, Format.data(), &Size), MEDIA_OK);
    EXPECT_EQ(Format, RiffBuilder::Fmt(1, 2, 11025, 44100, 4, 16, 0));

    // Reads: whole samples that fit, size queries, the end.
    const auto All = Frames(5000 * 4);
    // 4099 is 4096 plus 3, a size that holds 1024 frames with a partial frame's worth left over.
    std::vector<Byte> Buf(4096 + 3);
    Integer Bytes = -1, Samples = -1;
    // Only 1000 frames remain from frame 4000 (5000 − 4000), so 4000 bytes come back. They start
    // at byte 16000 of the data (4000 × 4).
    ASSERT_EQ(MediaStreamRead(S, 4000, 1024, Buf.data(), Integer(Buf.size()), &Bytes, &Samples), MEDIA_OK);
    EXPECT_EQ(Samples, 1000);
    EXPECT_EQ(Bytes, 4000);
    EXPECT_TRUE(std::equal(Buf.begin(), Buf.begin() + 4000, All.begin() + 16000));
    ASSERT_EQ(MediaStreamRead(S, 10, 1024, Buf.data(), 4099, &Bytes, &Samples), MEDIA_OK);
    EXPECT_EQ(Samples, 1024) << "4099 bytes hold 1024 whole frames";
    // 10 bytes hold 2 whole frames (8 bytes); the 2 bytes left over are not filled with part of a
    // frame.
    ASSERT_EQ(MediaStreamRead(S, 10, 1024, Buf.data(), 10, &Bytes, &Samples), MEDIA_OK);
    EXPECT_EQ(Samples, 2);
    // A buffer smaller than one frame is an error rather than a read of zero samples.
    EXPECT_EQ(MediaStreamRead(S, 10, 1024, Buf.data(), 3, &Bytes, &Samples), MEDIA_ERR_BUFFERTOOSMALL);
    // A null buffer of size 0 is a size query: frames 4500 to 4999 are 500 frames, or 2000 bytes.
    ASSERT_EQ(MediaStreamRead(S, 4500, 1024, nullptr, 0, &Bytes, &Samples), MEDIA_OK);
    EXPECT_EQ(Samples, 500);
    EXPECT_EQ(Bytes, 2000);
    // Reads at or past the end, and reads at negative positions, succeed with nothing read.
    for (Integer Pos : {5000, 6000, -1}) {
        ASSERT_EQ(MediaStreamRead(S, Pos, 1024, Buf.data(), 4096, &Bytes, &Samples), MEDIA_OK) << Pos;
        EXPECT_EQ(Samples, 0) << Pos;
        EXPECT_EQ(Bytes, 0) << Pos;
    }
    // Times: one sample is 4 / 44100 s.
    EXPECT_EQ(MediaStreamSampleToTime(S, 11025), 1000);
    // 1024 frames × 4 / 44100 s is 92.87 ms, rounded down to 92. Frame 11025 is exactly one
    // second.
    EXPECT_EQ(MediaStreamSampleToTime(S, 1024), 92);
    EXPECT_EQ(MediaStreamTimeToSample(S, 1000), 11025);
    // 93 ms × 44100 / 4000 is 1025.3 frames, rounded down to 1025.
    EXPECT_EQ(MediaStreamTimeToSample(S, 93), 1025);
    EXPECT_EQ(MediaStreamTimeToSample(S, -5), -1);
    // The stream's release returns 0 because the test holds its only reference.
    EXPECT_EQ(MediaStreamRelease(S), 0u);
}

TEST_F(MediaFileTest, AFileThatShrinksWhileOpenEndsWhereItsBytesEndNow) {
    // Reads of 1024 frames from frame 1000 after the file was cut: whole
    // frames up to the cut, then nothing, and never an error or a wait.
    const auto Bytes = StereoFile();
    const auto All = Frames(5000 * 4);
    // Data is the last chunk, so its bytes begin this far from the end of the file.
    const std::size_t DataAt = Bytes.size() - All.size();
    struct Case {
        const char* What;
        std::size_t Kept; // data bytes left in the file
        Integer Frames;   // what the read from frame 1000 gives
    };
    // Kept counts data bytes. 999 × 4 ends one frame before frame 1000. 1100 × 4 + 3 keeps 1100
    // whole frames, so 100 of them lie from frame 1000 on. 4000 frames leave the whole 1024-frame
    // read in place.
    const Case Cases[] = {
        {"cut to the header", 0, 0},
        {"cut before the read", 999 * 4, 0},
        {"cut inside a frame of the read", 1100 * 4 + 3, 100},
        {"cut after the read", 4000 * 4, 1024},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string Path = Write(Bytes);
        MediaStream* S = OpenStream(Path);
        ASSERT_NE(S, nullptr);
        std::vector<Byte> Buf(4096);
        Integer Got = -1, Samples = -1;
        // This read runs while the file is whole; the reads after the cut show the stream
        // following the file's current length.
        ASSERT_EQ(MediaStreamRead(S, 0, 1024, Buf.data(), 4096, &Got, &Samples), MEDIA_OK);
        EXPECT_EQ(Samples, 1024);
        // The file is truncated on disk while the stream is still open on it.
        std::filesystem::resize_file(Path, DataAt + C.Kept);
        ASSERT_EQ(MediaStreamRead(S, 1000, 1024, Buf.data(), 4096, &Got, &Samples), MEDIA_OK);
        EXPECT_EQ(Samples, C.Frames);
        EXPECT_EQ(Got, C.Frames * 4);
        // Whatever did come back must be the data from frame 1000, which is byte 4000.
        EXPECT_TRUE(std::equal(Buf.begin(), Buf.begin() + Got, All.begin() + 4000));
        // Cut is the number of whole frames kept. A read starting there must be empty; the
        // full-length file has no such position.
        const Integer Cut = Integer(C.Kept / 4);
        if (Cut < 5000) {
            ASSERT_EQ(MediaStreamRead(S, Cut, 1024, Buf.data(), 4096, &Got, &Samples), MEDIA_OK);
            EXPECT_EQ(Samples, 0) << "the stream ends at the cut";
        }
        MediaStreamRelease(S);
    }
    // Chunk samples (an AVI text stream) end at the last whole chunk.
    using R = RiffBuilder;
    auto Text = [](const char* T) { return std::vector<Byte>(T, T + std::strlen(T)); };
    // Stream 0 is audio and stream 1 is text. The chunks are tagged with their stream: text "Hi",
    // text "odd", 8 audio bytes, text "end".
    const auto Avi = R::Avi({{"auds", 2, 16000, 0, 4, 2, R::Fmt(1, 1, 8000, 16000, 2, 16)}, {"txts", 1, 100, 0, 3, 0, {}}},
                            {{1, Text("Hi")}, {1, Text("odd")}, {0, Frames(8)}, {1, Text("end")}});
    const std::string Path = Write(Avi);
    MediaStream* T = OpenStream(Path, StreamTypeText);
    ASSERT_NE(T, nullptr);
    const auto OddText = Text("odd");
    // The file is cut 2 bytes into the "odd" chunk, so only "Hi" is a whole text sample. A read of
    // 3 samples gives 1.
    const auto Odd = std::search(Avi.begin(), Avi.end(), OddText.begin(), OddText.end());
    std::filesystem::resize_file(Path, std::size_t(Odd - Avi.begin()) + 2); // inside "odd"
    std::vector<Byte> Buf(16);
    Integer Got = 0, Samples = 0;
    ASSERT_EQ(MediaStreamRead(T, 0, 3, Buf.data(), 16, &Got, &Samples), MEDIA_OK);
    EXPECT_EQ(Samples, 1);
    EXPECT_EQ(std::string(Buf.begin(), Buf.begin() + Got), "Hi");
    MediaStreamRelease(T);
}

TEST_F(MediaFileTest, CompressedFileCountsCodecBlocks) {
    // IMA ADPCM mono 22050 Hz: 512-byte blocks of 1017 frames, 11100 bytes per second.
    const std::vector<Byte> Extra = {0xF9, 0x03};
    MediaStream* S = OpenAudio(RiffBuilder::Wave(
        {RiffBuilder::Of("fmt ", RiffBuilder::Fmt(0x11, 1, 22050, 11100, 512, 4, 2, Extra)),
         RiffBuilder::Of("fact", {0xB8, 0x0B, 0, 0}), RiffBuilder::Of("data", Frames(512 * 3 + 100))}));
    ASSERT_NE(S, nullptr);
    MediaStreamInfo Info;
    ASSERT_EQ(MediaStreamGetInfo(S, &Info, sizeof Info), MEDIA_OK);
    EXPECT_EQ(Info.Scale, 512u);
    EXPECT_EQ(Info.Rate, 11100u);
    EXPECT_EQ(Info.Length, 3u) << "the incomplete last block is not a sample";
    EXPECT_EQ(Info.Frames, 3000u) << "the fact chunk's frame count";
    Integer Size = 0;
    // 18 bytes of WAVEFORMATEX plus the 2 extra bytes.
    ASSERT_EQ(MediaStreamReadFormat(S, 0, nullptr, &Size), MEDIA_OK);
    EXPECT_EQ(Size, 20);
    std::vector<Byte> Buf(2048);
    Integer Bytes = 0, Samples = 0;
    // A sample here is a 512-byte block. 1000 bytes hold one block; a second would need 1024.
    EXPECT_EQ(MediaStreamRead(S, 0, 1024, Buf.data(), 1000, &Bytes, &Samples), MEDIA_OK);
    EXPECT_EQ(Samples, 1);
    // 511 bytes cannot hold even one block.
    EXPECT_EQ(MediaStreamRead(S, 0, 1024, Buf.data(), 511, &Bytes, &Samples), MEDIA_ERR_BUFFERTOOSMALL);
    MediaStreamRelease(S);
}

TEST_F(MediaFileTest, StreamsOtherThanTheAudioOneHaveNoData) {
    MediaFile* File = nullptr;
    ASSERT_EQ(MediaFileOpen(&File, Write(StereoFile()).c_str(), MEDIA_MODE_READ), MEDIA_OK);
    // S is preset to a non-null value so the test can see the failing call write nullptr.
    MediaStream* S = reinterpret_cast<MediaStream*>(1);
    EXPECT_EQ(MediaFileGetStream(File, &S, StreamTypeText, 0), MEDIA_ERR_NODATA);
    EXPECT_EQ(S, nullptr);
    // The file has a single audio stream, so index 1 does not exist.
    EXPECT_EQ(MediaFileGetStream(File, &S, StreamTypeAudio, 1), MEDIA_ERR_NODATA);
    // The stream outlives the file's last reference.
    ASSERT_EQ(MediaFileGetStream(File, &S, StreamTypeAudio, 0), MEDIA_OK);
    EXPECT_EQ(MediaFileRelease(File), 0u);
    std::vector<Byte> Buf(8);
    Integer Samples = 0;
    // The byte count pointer may be null; 2 frames of 4 bytes fill the 8-byte buffer exactly.
    EXPECT_EQ(MediaStreamRead(S, 0, 2, Buf.data(), 8, nullptr, &Samples), MEDIA_OK);
    EXPECT_EQ(Samples, 2);
    EXPECT_EQ(MediaStreamRelease(S), 0u);
}

TEST_F(MediaFileTest, OpenErrorsAndInitCount) {
    MediaFile* File = nullptr;
    EXPECT_EQ(MediaFileOpen(&File, "/nonexistent/Demo.wav", MEDIA_MODE_READ), MEDIA_ERR_FILEOPEN);
    EXPECT_EQ(File, nullptr);
    EXPECT_LT(MEDIA_ERR_FILEOPEN, 0) << "printed in decimal and hexadecimal by callers";
    // Mode 1 is not a mode this layer accepts, so a valid file still fails with BADMODE.
    EXPECT_EQ(MediaFileOpen(&File, Write(StereoFile()).c_str(), 1), MEDIA_ERR_BADMODE);
    MediaInit(); // counted: two inits need two exits
    MediaExit();
    const std::string Path = Write(StereoFile());
    ASSERT_EQ(MediaFileOpen(&File, Path.c_str(), MEDIA_MODE_READ), MEDIA_OK);
    MediaFileRelease(File);
    // This exit balances the SetUp init, so the count reaches zero and the next open fails.
    MediaExit();
    EXPECT_EQ(MediaFileOpen(&File, Path.c_str(), MEDIA_MODE_READ), MEDIA_ERR_NOTINITIALISED);
    EXPECT_STREQ(MediaLastErrorText(), "the media file layer is not started: call MediaInit() first");
    // The layer is started again so that TearDown's MediaExit has an init to match.
    MediaInit();
    EXPECT_STREQ(MediaResultName(MEDIA_ERR_BADFORMAT), "MEDIA_ERR_BADFORMAT");
}

// Only regular files open, and the open never waits: a FIFO nobody writes
// once held it for good. What is not a regular file is not opened at all:
// opening a FIFO to look at it once let a writer waiting on it through, into
// a pipe with no reader (the writer then died of SIGPIPE), and a socket's
// open fails before it can be named. Each refusal says why.
TEST_F(MediaFileTest, WhatIsNotAReadableRegularFileIsRefusedAtOnceWithTheReason) {
    TNotRegularFiles Files("mediafile_refused", TWaitingFifoEnd::Writer);
    ASSERT_TRUE(Files.Made());
    const std::string Locked = (Files.Dir / "locked.wav").string();
    std::filesystem::copy_file(Write(StereoFile()), Locked);
    // Mode 0 takes away every permission bit, so a non-root open is denied.
    chmod(Locked.c_str(), 0);
    int Pipe[2];
    // The read end of this pipe, reached through /dev/fd, is a pipe that no file path names.
    ASSERT_EQ(pipe(Pipe), 0);
    struct TCase {
        std::string Path;
        const char* Reason;
    };
    std::vector<TCase> Cases = {
        {(Files.Dir / "missing.wav").string(), "No such file or directory"},
        {Files.Dir.string(), "Is a directory"},
        {Files.Fifo, "is a pipe or FIFO, not a regular file"},
        {Files.Waited, "is a pipe or FIFO, not a regular file"},
        {"/dev/fd/" + std::to_string(Pipe[0]), "is a pipe or FIFO, not a regular file"},
        {"/dev/null", "is a device, not a regular file"},
        {Files.Socket, "is a socket, not a regular file"},
    };
    if (geteuid() != 0) // root reads the file whatever its mode
        Cases.push_back({Locked, "Permission denied"});
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Path);
        // Each open runs on another thread, so an open that blocks costs the test a timeout rather
        // than a hang.
        auto Open = std::async(std::launch::async, [&] {
            MediaFile* File = nullptr;
            const MediaResult R = MediaFileOpen(&File, C.Path.c_str(), MEDIA_MODE_READ);
            return std::make_tuple(R, File, std::string(MediaLastErrorText()));
        });
        if (Open.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Opening the FIFO's other end lets the stuck open go on.
            close(open(C.Path.c_str(), O_WRONLY | O_NONBLOCK));
            Open.wait();
            ADD_FAILURE() << "the open waited";
            continue;
        }
        // A refused open must leave File null and give the expected reason text.
        const auto [Result, File, Reason] = Open.get();
        EXPECT_EQ(Result, MEDIA_ERR_FILEOPEN);
        EXPECT_EQ(File, nullptr);
        EXPECT_EQ(Reason, C.Reason);
    }
    // This is checked after every case: no open may have reached the FIFO's waiting writer.
    EXPECT_TRUE(Files.WaitingEnd().StillWaiting()) << "the waiting writer was let through";
    close(Pipe[0]);
    close(Pipe[1]);
}

TEST_F(MediaFileTest, MalformedFilesAreRefusedOrCut) {
    using R = RiffBuilder;
    const auto GoodFmt = R::Of("fmt ", R::Fmt(1, 2, 11025, 44100, 4, 16));
    // Detail: what MediaLastErrorText says for a refused file.
    struct Case { const char* Name; std::vector<Byte> File; MediaResult Open; Cardinal Length; const char* Detail = ""; };
    // Length is the number of 4-byte frames an accepted file has. Frames(41) leaves 10 whole
    // frames after the cut. 400 data bytes are 100 frames. The 12 bytes after the 3-byte junk
    // chunk are 3 frames.
    const Case Cases[] = {
        {"empty file", {}, MEDIA_ERR_BADFORMAT, 0},
        {"not RIFF", std::vector<Byte>(64, 'a'), MEDIA_ERR_BADFORMAT, 0},
        {"RIFF but AVI without streams", [] { auto F = R::Wave({}); std::memcpy(F.data() + 8, "AVI ", 4); return F; }(),
         MEDIA_ERR_BADFORMAT, 0},
        {"no fmt", R::Wave({R::Of("data", Frames(40))}), MEDIA_ERR_BADFORMAT, 0},
        {"no data", R::Wave({GoodFmt}), MEDIA_ERR_BADFORMAT, 0},
        {"fmt of 14 bytes", R::Wave({R::Of("fmt ", std::vector<Byte>(14, 1)), R::Of("data", Frames(8))}),
         MEDIA_ERR_BADFORMAT, 0},
        {"zero channels", R::Wave({R::Of("fmt ", R::Fmt(1, 0, 11025, 44100, 4, 16)), R::Of("data", Frames(8))}),
         MEDIA_ERR_BADFORMAT, 0},
        {"zero rate", R::Wave({R::Of("fmt ", R::Fmt(1, 2, 0, 44100, 4, 16)), R::Of("data", Frames(8))}),
         MEDIA_ERR_BADFORMAT, 0, "nSamplesPerSec is 0"},
        {"PCM block align not channels x bytes",
         R::Wave({R::Of("fmt ", R::Fmt(1, 2, 11025, 44100, 3, 16)), R::Of("data", Frames(8))}), MEDIA_ERR_BADFORMAT,
         0, "nBlockAlign 3 does not match 2 channels of 16 bits"},
        {"PCM with 0 bits", R::Wave({R::Of("fmt ", R::Fmt(1, 2, 11025, 44100, 4, 0)), R::Of("data", Frames(8))}),
         MEDIA_ERR_BADFORMAT, 0, "wBitsPerSample is 0"},
        {"extensible tag with an 18-byte format",
         R::Wave({R::Of("fmt ", R::Fmt(0xFFFE, 2, 11025, 44100, 4, 16, 0)), R::Of("data", Frames(8))}),
         MEDIA_ERR_BADFORMAT, 0, "WAVE_FORMAT_EXTENSIBLE needs a 40-byte format, this one has 18 bytes"},
        {"zero align", R::Wave({R::Of("fmt ", R::Fmt(1, 2, 11025, 44100, 0, 16)), R::Of("data", Frames(8))}),
         MEDIA_ERR_BADFORMAT, 0},
        {"codec with zero bytes per second",
         R::Wave({R::Of("fmt ", R::Fmt(0x11, 1, 22050, 0, 512, 4, 2, {0xF9, 0x03})), R::Of("data", Frames(8))}),
         MEDIA_ERR_BADFORMAT, 0},
        {"huge fmt size", R::Wave({R::Of("fmt ", R::Fmt(1, 2, 11025, 44100, 4, 16), 0xFFFFFFF0u)}),
         MEDIA_ERR_BADFORMAT, 0, "the format chunk has"},
        {"truncated fmt chunk", [] { auto F = R::Wave({R::Of("fmt ", R::Fmt(1, 2, 11025, 44100, 4, 16))}); F.resize(F.size() - 6); return F; }(),
         MEDIA_ERR_BADFORMAT, 0},
        {"PCM with zero bytes per second is recomputed",
         R::Wave({R::Of("fmt ", R::Fmt(1, 2, 11025, 0, 4, 16)), R::Of("data", Frames(40))}), MEDIA_OK, 10},
        {"huge data size is cut to the file", R::Wave({GoodFmt, R::Of("data", Frames(41), 0x7FFFFFF0)}), MEDIA_OK,
         10},
        // Streaming writers leave the RIFF size 0, 0xFFFFFFFF or short: the data chunk's size counts.
        {"RIFF size shorter than the data", R::Wave({GoodFmt, R::Of("data", Frames(400))}, 4 + 24 + 8 + 40),
         MEDIA_OK, 100},
        {"RIFF size 0", R::Wave({GoodFmt, R::Of("data", Frames(400))}, 0), MEDIA_OK, 100},
        {"RIFF size 0xFFFFFFFF", R::Wave({GoodFmt, R::Of("data", Frames(400))}, 0xFFFFFFFFu), MEDIA_OK, 100},
        {"RIFF size 0 and data size 0xFFFFFFFF",
         R::Wave({GoodFmt, R::Of("data", Frames(400), 0xFFFFFFFFu)}, 0), MEDIA_OK, 100},
        {"odd chunk padding before data",
         R::Wave({R::Of("junk", std::vector<Byte>(3, 0)), GoodFmt, R::Of("data", Frames(12))}), MEDIA_OK, 3},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        MediaFile* File = nullptr;
        // The streamed message is evaluated only when the assertion fails. It then opens a second
        // copy of the file to print the name of the result that came back.
        ASSERT_EQ(MediaFileOpen(&File, Write(C.File).c_str(), MEDIA_MODE_READ), C.Open)
            << MediaResultName(MediaFileOpen(&File, Write(C.File).c_str(), MEDIA_MODE_READ));
        if (C.Open != MEDIA_OK) {
            EXPECT_EQ(File, nullptr);
            EXPECT_NE(std::string(MediaLastErrorText()).find(C.Detail), std::string::npos) << MediaLastErrorText();
            continue;
        }
        // A successful open leaves the last error text empty.
        EXPECT_STREQ(MediaLastErrorText(), "");
        MediaStream* S = nullptr;
        ASSERT_EQ(MediaFileGetStream(File, &S, StreamTypeAudio, 0), MEDIA_OK);
        MediaStreamInfo Info;
        ASSERT_EQ(MediaStreamGetInfo(S, &Info, sizeof Info), MEDIA_OK);
        EXPECT_EQ(Info.Length, C.Length);
        EXPECT_GT(Info.Rate, 0u);
        // Every accepted case has a 4-byte block, so this buffer holds exactly Length frames.
        std::vector<Byte> Buf(4 * C.Length);
        Integer Samples = 0;
        EXPECT_EQ(MediaStreamRead(S, 0, Integer(C.Length), Buf.data(), Integer(Buf.size()), nullptr, &Samples),
                  MEDIA_OK);
        EXPECT_EQ(Samples, Integer(C.Length));
        MediaStreamRelease(S);
        MediaFileRelease(File);
    }
}

TEST_F(MediaFileTest, FormatCbSizeIsCutToTheChunk) {
    // An extensible chunk of 40 bytes whose cbSize claims 200 extra bytes.
    std::vector<Byte> Extra(22, 0);
    // The 18-byte base plus 22 extra bytes make the 40-byte chunk, but the cbSize field claims
    // 200.
    MediaStream* S = OpenAudio(RiffBuilder::Wave(
        {RiffBuilder::Of("fmt ", RiffBuilder::Fmt(0xFFFE, 2, 44100, 176400, 4, 16, 200, Extra)),
         RiffBuilder::Of("data", Frames(16))}));
    ASSERT_NE(S, nullptr);
    Integer Size = 0;
    ASSERT_EQ(MediaStreamReadFormat(S, 0, nullptr, &Size), MEDIA_OK);
    // The size reported is the chunk's 40 bytes, not 18 plus the claimed 200.
    ASSERT_EQ(Size, 40);
    std::vector<Byte> F(64, 0xAA);
    Integer Small = 20;
    // Small asks for 20 bytes; it must come back unchanged and nothing past it may be written.
    ASSERT_EQ(MediaStreamReadFormat(S, 0, F.data(), &Small), MEDIA_OK);
    EXPECT_EQ(Small, 20);
    EXPECT_EQ(F[20], 0xAA) << "no more than asked for";
    ASSERT_EQ(MediaStreamReadFormat(S, 0, F.data(), &Size), MEDIA_OK);
    // Bytes 16 and 17 hold cbSize, little-endian. It now reads 22, the extra bytes actually
    // present (40 − 18).
    EXPECT_EQ(F[16] | (F[17] << 8), 22);
    MediaStreamRelease(S);
}

TEST_F(MediaFileTest, AviAudioAndTextStreams) {
    // Stream 0: 16-bit mono PCM in two data chunks; stream 1: text at 100
    // samples per second, one chunk per sample (empty ones included).
    using R = RiffBuilder;
    // 1200 bytes are 600 mono 16-bit frames. First takes 250 of them and Rest the other 350.
    const auto Audio = Frames(2 * 600);
    const std::vector<Byte> First(Audio.begin(), Audio.begin() + 500), Rest(Audio.begin() + 500, Audio.end());
    auto Bytes = [](const char* T) { return std::vector<Byte>(T, T + std::strlen(T)); };
    const auto File = R::Avi({{"auds", 2, 16000, 0, 600, 2, R::Fmt(1, 1, 8000, 16000, 2, 16)},
                              {"txts", 1, 100, 0, 4, 0, {}}},
                             {{1, Bytes("Hi")}, {0, First}, {1, {}}, {1, Bytes("odd")}, {0, Rest}, {1, Bytes("end")}});
    MediaFile* F = nullptr;
    ASSERT_EQ(MediaFileOpen(&F, Write(File).c_str(), MEDIA_MODE_READ), MEDIA_OK) << MediaLastErrorText();
    MediaStream *A = nullptr, *T = nullptr;
    ASSERT_EQ(MediaFileGetStream(F, &A, StreamTypeAudio, 0), MEDIA_OK);
    ASSERT_EQ(MediaFileGetStream(F, &T, StreamTypeText, 0), MEDIA_OK);
    // The file is released before the streams are used; each stream keeps what it needs.
    MediaFileRelease(F);

    MediaStreamInfo Info;
    ASSERT_EQ(MediaStreamGetInfo(A, &Info, sizeof Info), MEDIA_OK);
    EXPECT_EQ(Info.Length, 600u);
    EXPECT_EQ(Info.Scale, 2u);
    EXPECT_EQ(Info.Rate, 16000u);
    // A read across the two audio chunks gives the bytes in order.
    std::vector<Byte> Buf(400);
    Integer Got = 0, Samples = 0;
    // Frames 200 to 399 are bytes 400 to 799, which cross from First into Rest at byte 500.
    ASSERT_EQ(MediaStreamRead(A, 200, 200, Buf.data(), 400, &Got, &Samples), MEDIA_OK);
    EXPECT_EQ(Samples, 200);
    EXPECT_TRUE(std::equal(Buf.begin(), Buf.end(), Audio.begin() + 400));

    ASSERT_EQ(MediaStreamGetInfo(T, &Info, sizeof Info), MEDIA_OK);
    EXPECT_EQ(Info.Type, StreamTypeText);
    EXPECT_EQ(Info.Length, 4u);
    // Scale 2 over Rate 16000 is 8000 frames per second, so frame 4000 falls at 500 ms.
    EXPECT_EQ(MediaStreamSampleToTime(A, 4000), 500) << "8000 frames per second";
    EXPECT_EQ(MediaStreamTimeToSample(T, 500), 50) << "10 ms per text sample";
    // Text samples are whole chunks; a size query gives their bytes.
    ASSERT_EQ(MediaStreamRead(T, 1, 3, nullptr, 0, &Got, &Samples), MEDIA_OK);
    EXPECT_EQ(Got, 6);
    EXPECT_EQ(Samples, 3);
    // In 4 bytes the empty sample and "odd" fit (3 bytes), but adding "end" would need 6.
    ASSERT_EQ(MediaStreamRead(T, 1, 3, Buf.data(), 4, &Got, &Samples), MEDIA_OK);
    EXPECT_EQ(std::string(Buf.begin(), Buf.begin() + Got), "odd") << "only whole samples that fit";
    EXPECT_EQ(Samples, 2);
    // Sample 0 is "Hi", 2 bytes, which does not fit in 1.
    EXPECT_EQ(MediaStreamRead(T, 0, 1, Buf.data(), 1, &Got, &Samples), MEDIA_ERR_BUFFERTOOSMALL);
    MediaStreamRelease(A);
    MediaStreamRelease(T);

    // A text stream without a rate is refused.
    const auto Bad = R::Avi({{"auds", 2, 16000, 0, 1, 2, R::Fmt(1, 1, 8000, 16000, 2, 16)},
                             {"txts", 1, 0, 0, 0, 0, {}}},
                            {{0, Frames(2)}});
    // The text stream's header carries a zero, and the whole file is refused, not just that
    // stream.
    EXPECT_EQ(MediaFileOpen(&F, Write(Bad).c_str(), MEDIA_MODE_READ), MEDIA_ERR_BADFORMAT);
    EXPECT_STREQ(MediaLastErrorText(), "a stream header has a zero scale or rate");
}

TEST_F(MediaFileTest, SeedFilesOfEveryEncodingOpenWhole) {
    int Files = 0;
    // PN_MEDIAFILE_CORPUS names a directory of WAVE files that every case reads.
    for (const auto& Entry : std::filesystem::directory_iterator(PN_MEDIAFILE_CORPUS)) {
        SCOPED_TRACE(Entry.path().filename().string());
        ++Files;
        MediaFile* F = nullptr;
        ASSERT_EQ(MediaFileOpen(&F, Entry.path().c_str(), MEDIA_MODE_READ), MEDIA_OK) << MediaLastErrorText();
        MediaStream* S = nullptr;
        ASSERT_EQ(MediaFileGetStream(F, &S, StreamTypeAudio, 0), MEDIA_OK);
        MediaFileRelease(F);
        MediaStreamInfo Info;
        ASSERT_EQ(MediaStreamGetInfo(S, &Info, sizeof Info), MEDIA_OK);
        // Every byte after the header chunks is data (sox writes no trailing chunks).
        Integer Bytes = 0;
        // Asking for 1 << 20 samples as a size query counts every data byte. The samples pointer
        // may be null.
        ASSERT_EQ(MediaStreamRead(S, 0, 1 << 20, nullptr, 0, &Bytes, nullptr), MEDIA_OK);
        EXPECT_GT(Bytes, 0);
        // The bytes outside the data chunk must stay under 100, so no data is lost to a misread
        // header.
        EXPECT_LT(std::filesystem::file_size(Entry.path()) - std::uintmax_t(Bytes), 100u);
        MediaStreamRelease(S);
    }
    // An empty corpus directory would otherwise let this test pass without opening any file.
    EXPECT_GT(Files, 0);
}
