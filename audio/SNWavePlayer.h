// Unit SNWavePlayer: the player for files of the media file layer (WAVE, and
// the audio of AVI files). PCM and extensible PCM go out as they are (the
// format normalised to the extensible layout); every other format, extensible
// float included, is decoded to 16-bit PCM through the audio compression
// layer while it is read. A file that cannot be decoded is refused ("Can't
// open codec"); it is never sent as PCM. An optional text stream supplies
// captions block by block through OnCaptionText.
//
// Positions: the player counts PCM frames. For decoded files the reader keeps
// whole codec blocks (stream samples) and converts between the two, so seeks,
// segments and loops land on the right frame, and the "fact" chunk's frame
// count ends the data (the padding of the last codec block is dropped).
//
// Errors at open go to OnError, else raise EDFException with
// "<text> - <code> - <code in hex>"; the player stays closed.
//
// Ownership: the player owns its file, streams and codec stream.
// Threads: as TSNCommonPlayer; reading and OnCaptionText run on the pumping
// thread under the component lock.
#pragma once

#include <vector>

#include "audio/SNCommonPlayer.h"
#include "platform/acm/AudioCompression.h"
#include "platform/mediafile/MediaFile.h"

class TSNWavePlayer : public TSNCommonPlayer {
    PN_CLASS(TSNWavePlayer, TSNCommonPlayer)
    explicit TSNWavePlayer(TComponent* AOwner);
    ~TSNWavePlayer() override;

    static void DeclareProperties(TPropertyDeclarer<TSNWavePlayer>& P) {
        P.Property("OnCaptionText", &TSNWavePlayer::FOnCaptionText);
        P.Property("OnError", &TSNWavePlayer::GetOnError, &TSNWavePlayer::SetOnError);
    }

    TDFTextCaptionEvent OnCaptionText() const { return FOnCaptionText; }
    void SetOnCaptionText(TDFTextCaptionEvent AValue) { FOnCaptionText = AValue; }
    TDFErrorEvent GetOnError() const { return FOnError; }
    void SetOnError(TDFErrorEvent AValue);
    // The block delay in milliseconds of the open file.
    Integer FrameDelay();
    // Whether the open file is decoded through a codec.
    bool Decoding();

protected:
    // OnError, else EDFException "AText - ACode - ACode in hex".
    void ReportError(const std::string& AText, Integer ACode);

    void DoOpen() override;
    void DoClose() override;
    void DoStart(bool ASendStart) override;
    void Rewind() override;
    Integer ReadSamples(void* AData, Integer ACount) override;
    void BufferHook() override;

private:
    // ReadSamples for decoded files: frames from whole codec blocks.
    Integer ReadDecoded(Byte* AData, Integer ACount);
    // Decodes the codec blocks of at least AFrames frames into FUncompressed;
    // false at the end of the stream or on an error (AError set then).
    bool DecodeMore(Integer AFrames, bool& AError);
    // Milliseconds of a frame position.
    Integer FrameTime(Int64 AFrame);
    void ReleaseFile();

    // All guarded by FLock.
    platform::mediafile::MediaFile* FAVIFile = nullptr;
    platform::mediafile::MediaStream* FAudioStream = nullptr;
    platform::mediafile::MediaStream* FTextStream = nullptr;
    Integer FReadPosition = 0; // next codec block (stream sample) to read
    Integer FAudioStart = 0;
    // Atomic: Decoding reads it without the lock (see TSNCommonPlayer).
    std::atomic<platform::acm::HAcmStream> FPACMStream{nullptr};
    TSNWaveFormatExtensible FUncompressedAudioFormat{};
    Integer FUncompressedLength = 0; // frames in FUncompressed
    Integer FExtractPosition = 0;    // frames of FUncompressed handed out
    std::vector<Byte> FUncompressed; // the last decoded blocks
    std::vector<Byte> FCompressed;   // codec blocks as read
    Integer FFramesPerBlock = 1;     // frames of one codec block
    Integer FSkipFrames = 0;         // frames to drop from the next decoded block (after a seek)
    Int64 FDecodedPosition = 0;      // the frame the next decoded frame is
    Integer FOldTextStart = -1;
    TDFTextCaptionEvent FOnCaptionText;
    TDFErrorEvent FOnError; // written under the write lock
    std::vector<Byte> FFormat; // the stream's format block as stored (lpFormat, cbFormat)
};

// Registers the player's class for form descriptions (start-up, after the
// audio stream types); the finalization unregisters it.
void SNWavePlayerInitialization();
void SNWavePlayerFinalization();
