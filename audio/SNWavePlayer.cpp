/*
 * Plays the audio of a media file through the common player. DoOpen opens the file and its audio
 * stream and reads the stored format block. PCM is passed on in the extensible layout; any other
 * format gets a codec stream that decodes it to 16-bit PCM, and DoOpen sets the length, frames per
 * codec block, block delay and block interval from it. DoStart opens if needed, picks the start
 * and stop frames and rewinds. Rewind maps the frame position to a stream read position, from
 * which ReadSamples reads PCM directly or through ReadDecoded and DecodeMore. BufferHook sends the
 * text-stream bytes for each block to OnCaptionText.
 */
#include "audio/SNWavePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace platform;

namespace {

std::string FormatText(const char* AFormat, const std::string& AName) {
    // The 64 spare bytes hold the fixed text of the formats used here; longer output is cut by
    // snprintf, not overrun.
    std::vector<char> Buf(AName.size() + 64);
    std::snprintf(Buf.data(), Buf.size(), AFormat, AName.c_str());
    return Buf.data();
}

// A x B / C rounded to the nearest integer (halves away from zero).
Integer MulDiv(Int64 A, Int64 B, Int64 C) {
    const Int64 P = A * B;
    // Worked: P = 7, C = 2 gives (7 + 1) / 2 = 4; P = -7 gives (-7 - 1) / 2 = -4.
    return Integer((P >= 0 ? P + C / 2 : P - C / 2) / C);
}

// Sets one bit per channel, for example 2 channels give 3. From 32 up all bits are set, because
// shifting a 32-bit value by 32 is undefined.
Cardinal MaskOf(Word AChannels) { return AChannels >= 32 ? 0xFFFFFFFFu : (1u << AChannels) - 1u; }

} // namespace

// Paired with MediaExit in the destructor.
TSNWavePlayer::TSNWavePlayer(TComponent* AOwner) : TSNCommonPlayer(AOwner) { mediafile::MediaInit(); }

TSNWavePlayer::~TSNWavePlayer() {
    // Closed by BeforeDestruction; what an open that failed half-way left is released here.
    ReleaseFile();
    // Comes after ReleaseFile so that the streams and file are released while the layer is still
    // initialised.
    mediafile::MediaExit();
}

void TSNWavePlayer::SetOnError(TDFErrorEvent AValue) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    FOnError = AValue;
}

Integer TSNWavePlayer::FrameDelay() { return FFrameDelay.load(); }

// Reads the atomic handle without taking FLock.
bool TSNWavePlayer::Decoding() { return FPACMStream.load() != nullptr; }

void TSNWavePlayer::ReportError(const std::string& AText, Integer ACode) { DFReportError(this, FOnError, AText, ACode); }

void TSNWavePlayer::ReleaseFile() {
    // The codec stream is closed before the streams and the file it reads from. Every handle is
    // null-checked and then nulled, so a second call releases nothing twice.
    if (FPACMStream) {
        (void)acm::StreamClose(FPACMStream);
        FPACMStream = nullptr;
    }
    if (FAudioStream)
        mediafile::MediaStreamRelease(FAudioStream);
    if (FTextStream)
        mediafile::MediaStreamRelease(FTextStream);
    if (FAVIFile)
        mediafile::MediaFileRelease(FAVIFile);
    FAudioStream = nullptr;
    FTextStream = nullptr;
    FAVIFile = nullptr;
    FFormat.clear();
    FUncompressed.clear();
    FCompressed.clear();
    FUncompressedLength = 0;
    FExtractPosition = 0;
}

void TSNWavePlayer::DoOpen() {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    // An open file keeps its positions; reopening needs DoClose first.
    if (FOpened)
        return;
    FExtractPosition = 0;
    FFirstRequest = true;
    // With no file name the player stays closed and nothing is reported.
    if (FFileName.empty())
        return;
    mediafile::MediaResult R = mediafile::MediaFileOpen(&FAVIFile, FFileName.c_str(), mediafile::MEDIA_MODE_READ);
    if (R != mediafile::MEDIA_OK) {
        // The reason a file was refused follows the message.
        std::string Text = FormatText("Can't open file : %s .", FFileName);
        if (*mediafile::MediaLastErrorText())
            Text += std::string(" ") + mediafile::MediaLastErrorText();
        // Nulled so that ReleaseFile never releases a file that did not open.
        FAVIFile = nullptr;
        ReportError(Text, R);
        return;
    }
    R = mediafile::MediaFileGetStream(FAVIFile, &FAudioStream, mediafile::StreamTypeAudio, 0);
    if (!FAudioStream) {
        ReleaseFile();
        ReportError(FormatText("Can't open stream : %s .", FFileName), R);
        return;
    }
    mediafile::MediaStreamInfo Info;
    Integer Size = 0;
    // The first ReadFormat, with no buffer, only asks for the size. A block shorter than 18 bytes
    // is refused before any Format field is read from it.
    if (mediafile::MediaStreamGetInfo(FAudioStream, &Info, sizeof Info) != mediafile::MEDIA_OK ||
        mediafile::MediaStreamReadFormat(FAudioStream, 0, nullptr, &Size) != mediafile::MEDIA_OK || Size < 18) {
        ReleaseFile();
        ReportError(FormatText("Can't open stream : %s .", FFileName), mediafile::MEDIA_ERR_BADFORMAT);
        return;
    }
    FFormat.assign(std::size_t(Size), 0);
    (void)mediafile::MediaStreamReadFormat(FAudioStream, 0, FFormat.data(), &Size);
    const auto* File = reinterpret_cast<const TSNWaveFormatExtensible*>(FFormat.data());
    const Word Tag = File->Format.wFormatTag;
    // Extensible is PCM only with the PCM sub-format (the layer checked that it has 40 bytes).
    const bool Pcm = Tag == WAVE_FORMAT_PCM ||
                     (Tag == WAVE_FORMAT_EXTENSIBLE && FFormat.size() >= sizeof(TSNWaveFormatExtensible) &&
                      File->SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
    if (Pcm) {
        TSNWaveFormatExtensible W{};
        if (Tag == WAVE_FORMAT_EXTENSIBLE)
            std::memcpy(&W, File, sizeof W);
        else {
            W.Format = File->Format;
            // 22 is the size of the extensible fields that follow the basic header.
            W.Format.cbSize = 22;
            W.wValidBitsPerSample = File->Format.wBitsPerSample;
            W.dwChannelMask = MaskOf(File->Format.nChannels);
            W.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        }
        W.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        // Rounds the container size up to whole bytes, for example 12 bits become 16 and 24 stays
        // 24; wValidBitsPerSample keeps the stored value.
        W.Format.wBitsPerSample = Word((W.Format.wBitsPerSample + 7) / 8 * 8);
        SetWaveFormat(W);
        FLength = Info.Length;
        FFramesPerBlock = 1;
        // With Scale 1, Rate 11025 and 1024 frames per block: 1024000 / 11025 = 92.88, which
        // rounds to 93 ms.
        FFrameDelay = MulDiv(Int64(Info.Scale) * FBufferSize, 1000, Info.Rate);
        FBlockInterval = DurationOf(Int64(Info.Scale) * FBufferSize, Info.Rate);
    } else {
        // Decoding targets 16-bit PCM with the file's channel count and sample rate.
        TSNWaveFormatExtensible& U = FUncompressedAudioFormat;
        U = TSNWaveFormatExtensible{};
        U.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        U.Format.nChannels = File->Format.nChannels;
        U.Format.nSamplesPerSec = File->Format.nSamplesPerSec;
        U.Format.wBitsPerSample = 16;
        // Two bytes per channel: stereo gives 4, and at 11025 Hz nAvgBytesPerSec is 44100.
        U.Format.nBlockAlign = Word(2 * U.Format.nChannels);
        U.Format.nAvgBytesPerSec = U.Format.nBlockAlign * U.Format.nSamplesPerSec;
        U.Format.cbSize = 22;
        U.wValidBitsPerSample = 16;
        U.dwChannelMask = MaskOf(U.Format.nChannels);
        U.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        SetWaveFormat(U);
        const auto* Src = reinterpret_cast<const acm::WaveFormatEx*>(FFormat.data());
        acm::HAcmStream Stream = nullptr;
        acm::AcmResult A = acm::StreamOpen(&Stream, Src, &U.Format, acm::ACM_STREAMOPENF_NONREALTIME);
        // Stored even if the open failed, so that ReleaseFile closes whatever was returned.
        FPACMStream = Stream;
        Cardinal BlockBytes = 0;
        if (A == acm::AcmResult::Ok)
            A = acm::StreamSize(FPACMStream, File->Format.nBlockAlign, &BlockBytes, acm::ACM_STREAMSIZEF_SOURCE);
        // A block that decodes to less than one frame would give zero frames per block, so it is
        // refused.
        if (A == acm::AcmResult::Ok && BlockBytes < U.Format.nBlockAlign)
            A = acm::AcmResult::NotPossible;
        if (A != acm::AcmResult::Ok) {
            // Compressed bytes are never sent as PCM: the file is refused.
            ReleaseFile();
            ReportError(FormatText("Can't open codec : %s .", FFileName), Integer(A));
            return;
        }
        // Frames are counted exactly: whole codec blocks, cut to the "fact"
        // chunk's count when the file has one.
        FFramesPerBlock = Integer(BlockBytes / U.Format.nBlockAlign);
        // Info.Length counts codec blocks here. For example, 100 blocks of 505 frames give 50500
        // frames, cut to 50000 if the fact count says so.
        FLength = Int64(Info.Length) * FFramesPerBlock;
        if (Info.Frames > 0)
            FLength = std::min<Int64>(FLength, Info.Frames);
        // At 11025 Hz with 1024 frames: 999 / 10.767 = 92.8, which rounds to 93 ms.
        FFrameDelay = Integer(std::lround(999.0 / (double(U.Format.nSamplesPerSec) / FBufferSize)));
        // The clock follows the decoded frames of a block, not the rounded delay.
        FBlockInterval = DurationOf(FBufferSize, U.Format.nSamplesPerSec);
    }
    // Both branches leave a delay of at least 1 ms.
    FFrameDelay = std::max<Integer>(FFrameDelay, 1);
    (void)mediafile::MediaFileGetStream(FAVIFile, &FTextStream, mediafile::StreamTypeText, 0);
    // Counted in stream samples, which are codec blocks for decoded files; DoStart multiplies it
    // by FFramesPerBlock.
    FAudioStart = Integer(Info.Start);
    FOpened = true;
}

void TSNWavePlayer::DoClose() {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    ReleaseFile();
}

void TSNWavePlayer::DoStart(bool ASendStart) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (FFileName.empty())
        return;
    // Does nothing if the file is already open.
    DoOpen();
    const Int64 First = Int64(FAudioStart) * FFramesPerBlock;
    if (FPlaySegment->GetEnabled()) {
        // Segment bounds past the end are pulled back to the last frame.
        FStartSample = std::min(FPlaySegment->GetStartSample(), FLength - 1);
        FStopSample = std::min(FPlaySegment->GetStopSample(), FLength - 1);
    } else {
        FStartSample = First;
        FStopSample = FLength - 1;
    }
    // An empty file: nothing to play, the first tick ends it.
    FStartSample = std::max<Int64>(FStartSample, 0);
    FSample = FStartSample.load();
    FFirstBuffer = true;
    // Recomputes the read position from FSample, which was just set.
    Rewind();
    // Each operation goes downstream as a call out (see TSNCommonPlayer::CallOut).
    if (FOpened) {
        // A new file of another format is announced even when the stream runs on.
        if (ASendStart || !FRunning || std::memcmp(&FAnnouncedFormat, &FWaveFormat, sizeof FWaveFormat) != 0) {
            FAnnouncedFormat = FWaveFormat;
            Send(NewOperation<TPNStartWaveOperation>(&FAnnouncedFormat, FPaused));
        }
        if (FClockSource == csInternal && !FIsPump)
            Send(NewOperation<TPNStartPumpOperation>(FMasterPump));
    }
    FInternalBuffer = NewBlockBuffer(FBufferSize);
    RequestPump(Single(FFrameDelay));
    // Set after RequestPump has used the delay.
    if (FFrameDelay == 0)
        FFrameDelay = 10;
    // A file that did not open announced no start: the player is not running.
    if (!FOpened)
        return;
    // A paused start announces the format but leaves the clock stopped.
    if (!FPaused)
        StartClock();
    FRunning = true;
}

void TSNWavePlayer::Rewind() {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    TSNCommonPlayer::Rewind();
    // A negative position counts as frame 0.
    const Int64 Frame = std::max<Int64>(FSample, 0);
    if (FPACMStream) {
        // Back to the codec block holding the frame; the frames before it in
        // that block are dropped after decoding.
        FReadPosition = FAudioStart + Integer(Frame / FFramesPerBlock);
        FSkipFrames = Integer(Frame % FFramesPerBlock);
        FDecodedPosition = Frame;
        // A zero length makes the next ReadDecoded call DecodeMore first.
        FUncompressedLength = 0;
        // The next conversion carries the start flag, so the codec restarts after a seek.
        FFirstBuffer = true;
    } else
        FReadPosition = Integer(FSample);
    FExtractPosition = 0;
    FOldTextStart = -1;
}

Integer TSNWavePlayer::ReadSamples(void* AData, Integer ACount) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (!FAudioStream || ACount <= 0)
        return FAudioStream ? 0 : -1;
    if (FPACMStream)
        return ReadDecoded(static_cast<Byte*>(AData), ACount);
    Integer Bytes = 0, Samples = 0;
    const Integer FrameBytes = FWaveFormat.Format.nBlockAlign;
    if (mediafile::MediaStreamRead(FAudioStream, FReadPosition, ACount, AData, ACount * FrameBytes, &Bytes, &Samples) !=
        mediafile::MEDIA_OK)
        return -1;
    // Samples may be fewer than ACount at the end of the stream.
    FReadPosition += Samples;
    return Samples;
}

bool TSNWavePlayer::DecodeMore(Integer AFrames, bool& AError) {
    // Whole codec blocks, at least one, so a block larger than the frames
    // asked for is still read.
    const Integer Align = reinterpret_cast<const acm::WaveFormatEx*>(FFormat.data())->nBlockAlign;
    // 1024 frames at 505 per block need 3 blocks, which hold 1515 frames.
    const Integer Blocks = std::max<Integer>(1, (AFrames + FFramesPerBlock - 1) / FFramesPerBlock);
    FCompressed.resize(std::size_t(Blocks) * Align);
    Integer Bytes = 0, Samples = 0;
    if (mediafile::MediaStreamRead(FAudioStream, FReadPosition, Blocks, FCompressed.data(), Integer(FCompressed.size()),
                                   &Bytes, &Samples) != mediafile::MEDIA_OK) {
        AError = true;
        return false;
    }
    // Zero blocks read marks the end of the stream.
    if (Samples == 0)
        return false;
    FReadPosition += Samples;
    FUncompressedLength = 0;
    FExtractPosition = 0;
    Cardinal Need = 0;
    if (acm::StreamSize(FPACMStream, Cardinal(Bytes), &Need, acm::ACM_STREAMSIZEF_SOURCE) != acm::AcmResult::Ok)
        return true; // the blocks are skipped
    FUncompressed.resize(Need);
    acm::StreamHeader H;
    H.StructSize = sizeof H;
    H.Source = FCompressed.data();
    H.SourceLength = Cardinal(Bytes);
    H.Destination = FUncompressed.data();
    H.DestinationLength = Need;
    if (acm::StreamPrepareHeader(FPACMStream, &H) != acm::AcmResult::Ok)
        return true;
    // The start flag goes only with the first conversion after an open or a rewind.
    const Cardinal Flags = acm::ACM_STREAMCONVERTF_BLOCKALIGN | (FFirstBuffer ? acm::ACM_STREAMCONVERTF_START : 0);
    FFirstBuffer = false;
    const bool Converted = acm::StreamConvert(FPACMStream, &H, Flags) == acm::AcmResult::Ok;
    (void)acm::StreamUnprepareHeader(FPACMStream, &H);
    if (!Converted)
        return true;
    FUncompressedLength = Integer(H.DestinationLengthUsed / FWaveFormat.Format.nBlockAlign);
    // After the seek above, 224 of the 1515 frames are dropped. If the skip is larger than the
    // block, the rest carries over to the next decode.
    FExtractPosition = std::min(FSkipFrames, FUncompressedLength);
    FSkipFrames -= FExtractPosition;
    return true;
}

Integer TSNWavePlayer::ReadDecoded(Byte* AData, Integer ACount) {
    const Integer FrameBytes = FWaveFormat.Format.nBlockAlign;
    Integer Result = 0;
    while (ACount > 0) {
        if (FExtractPosition >= FUncompressedLength) {
            bool Error = false;
            if (!DecodeMore(ACount, Error)) {
                // -1 only when nothing was copied; otherwise the frames already copied are
                // returned.
                if (Error && Result == 0)
                    return -1;
                break;
            }
            continue;
        }
        // Frames past the file's count are the last block's padding.
        const Int64 Left = FLength - FDecodedPosition;
        if (Left <= 0)
            break;
        // Takes the smallest of the frames asked for, the frames decoded and the frames left in
        // the file.
        const Integer N = Integer(std::min<Int64>({ACount, FUncompressedLength - FExtractPosition, Left}));
        std::memcpy(AData, FUncompressed.data() + std::size_t(FExtractPosition) * FrameBytes,
                    std::size_t(N) * FrameBytes);
        AData += std::size_t(N) * FrameBytes;
        FExtractPosition += N;
        FDecodedPosition += N;
        ACount -= N;
        Result += N;
    }
    return Result;
}

Integer TSNWavePlayer::FrameTime(Int64 AFrame) {
    if (!FPACMStream)
        return mediafile::MediaStreamSampleToTime(FAudioStream, Integer(AFrame));
    // For example, frame 11025 at 11025 Hz is 1000 ms.
    return Integer(AFrame * 1000 / FWaveFormat.Format.nSamplesPerSec);
}

void TSNWavePlayer::BufferHook() {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (!FEnabled || !FTextStream || !FAudioStream)
        return;
    const Int64 Sample = FSample, Stop = FStopSample;
    // Once past the stop, the range starts one frame before it.
    const Int64 First = Sample > Stop ? Stop - 1 : Sample;
    const Int64 Last = std::min<Int64>(Sample + BlockFrames(), Stop);
    const Integer TextStart = mediafile::MediaStreamTimeToSample(FTextStream, FrameTime(std::max<Int64>(First, 0)));
    const Integer TextEnd = mediafile::MediaStreamTimeToSample(FTextStream, FrameTime(std::max<Int64>(Last, 0)));
    // Each text start is sent once; Rewind resets FOldTextStart to -1 so that text is sent again
    // after a seek.
    if (TextStart == FOldTextStart)
        return;
    FOldTextStart = TextStart;
    if (TextStart >= TextEnd)
        return;
    Integer Bytes = 0;
    // The first read, without a buffer, only measures the size in bytes.
    if (mediafile::MediaStreamRead(FTextStream, TextStart, TextEnd - TextStart, nullptr, 0, &Bytes, nullptr) !=
            mediafile::MEDIA_OK ||
        Bytes <= 0)
        return;
    std::string Text(std::size_t(Bytes), '\0');
    if (mediafile::MediaStreamRead(FTextStream, TextStart, TextEnd - TextStart, Text.data(), Bytes, &Bytes, nullptr) !=
        mediafile::MEDIA_OK)
        return;
    // Keeps only the bytes the second read delivered.
    Text.resize(std::size_t(Bytes));
    if (!Text.empty() && FOnCaptionText)
        FOnCaptionText(this, Text);
}

// Registers the class so that it can be named in form descriptions.
void SNWavePlayerInitialization() { RegisterClass(TSNWavePlayer::StaticClass()); }

void SNWavePlayerFinalization() { UnRegisterClass(TSNWavePlayer::StaticClass()); }
