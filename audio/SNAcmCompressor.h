// Unit SNAcmCompressor: the codec chain that encodes PCM audio into a codec
// format. Many codecs take only certain PCM formats, so the chain converts
// in up to three stages: input -> the PCM suggested for the input -> the PCM
// suggested for the codec -> the codec format. When both suggested PCM
// formats agree (channels, rate, block align), the codec stage alone runs.
//
// Each stage converts everything it is given (the codec layer keeps partial
// blocks); a stage that fails makes the whole block produce nothing, so no
// stale or unconverted bytes are ever handed out as encoded. A conversion
// with AEnd gives out what the stages hold (the last frames of a resampler,
// a codec's partial block padded with silence), stage by stage.
//
// Ownership: the chain owns its streams and working buffers; the owner
// closes it before freeing it. Threads: one thread at a time (the owner's lock).
#pragma once

#include <vector>

#include "audio/SNSimpleAudioBuffer.h"
#include "platform/acm/AudioCompression.h"

class TSNAcmCompressor : public TObject {
    PN_CLASS(TSNAcmCompressor, TObject)
    TSNAcmCompressor() = default;
    ~TSNAcmCompressor() override;

    // Opens the chain from the PCM format AFromFormat to the codec format
    // AToFormat (a whole format block); false, with nothing open, when a
    // suggestion or an open fails. An open chain is closed first.
    bool OpenCompressor(const tWAVEFORMATEX* AFromFormat, const tWAVEFORMATEX* AToFormat);
    void CloseCompressor();
    bool Opened() const { return FSteps[2] != nullptr; }
    // True when the chain has three stages.
    bool NeedsConvertion() const { return FNeedsConvertion; }

    // Encodes ASize bytes at AData; AOut points to the chain's output (valid
    // until the next call) and ABytesUsed is its byte count, 0 when a stage
    // failed or the codec held everything back. With AEnd the stages give
    // out what they hold (ASize may be 0).
    void CompressBuffer(const Byte* AData, Cardinal ASize, const Byte*& AOut, Cardinal& ABytesUsed,
                        bool AEnd = false);
    // The frames of an audio buffer.
    void CompressBuffer(const IPtr<ISNAudioBuffer>& InBuffer, const Byte*& AOut, Cardinal& ABytesUsed);

private:
    // One stage: converts ASize bytes of ASource into ADestination (grown as
    // needed); false on any failure.
    bool ConvertStage(int AStage, const Byte* ASource, Cardinal ASize, std::vector<Byte>& ADestination,
                      Cardinal& ABytesUsed, bool AEnd);

    platform::acm::HAcmStream FSteps[3] = {}; // stage 3 (index 2) produces the codec format
    bool FFirstBuffer[3] = {};                // the stage has converted its first block
    bool FNeedsConvertion = false;
    std::vector<Byte> FCompressionBuffer1;    // stage 1 and 3 output; the chain's output
    std::vector<Byte> FCompressionBuffer2;    // stage 2 output
};
