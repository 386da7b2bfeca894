/*
 * Encodes blocks through a chain of up to three codec streams. OpenCompressor asks the codec layer
 * for a PCM format near each end and opens all three stages, or only the last when both
 * suggestions agree. CompressBuffer runs the open stages in order, alternating between two working
 * buffers so the result always ends in FCompressionBuffer1.
 */
#include "audio/SNAcmCompressor.h"

namespace acm = platform::acm;

TSNAcmCompressor::~TSNAcmCompressor() { CloseCompressor(); }

bool TSNAcmCompressor::OpenCompressor(const tWAVEFORMATEX* AFromFormat, const tWAVEFORMATEX* AToFormat) {
    // Every stage's start flag is cleared, so a reopened chain marks its next block as a stream
    // start.
    CloseCompressor();
    for (bool& F : FFirstBuffer)
        F = false;
    // Only the tag is set: with the tag flag the suggestion is limited to PCM, and the codec layer
    // fills in the rest.
    tWAVEFORMATEX Pcm1{}, Pcm2{};
    Pcm1.wFormatTag = WAVE_FORMAT_PCM;
    Pcm2.wFormatTag = WAVE_FORMAT_PCM;
    if (acm::FormatSuggest(AFromFormat, &Pcm1, sizeof Pcm1, acm::ACM_FORMATSUGGESTF_WFORMATTAG) != acm::AcmResult::Ok)
        return false;
    if (acm::FormatSuggest(AToFormat, &Pcm2, sizeof Pcm2, acm::ACM_FORMATSUGGESTF_WFORMATTAG) != acm::AcmResult::Ok)
        return false;
    FNeedsConvertion = !SameWaveFormat(&Pcm1, &Pcm2);
    const tWAVEFORMATEX* From[3] = {AFromFormat, &Pcm1, &Pcm2};
    const tWAVEFORMATEX* To[3] = {&Pcm1, &Pcm2, AToFormat};
    for (int Stage = FNeedsConvertion ? 0 : 2; Stage < 3; ++Stage)
        if (acm::StreamOpen(&FSteps[Stage], From[Stage], To[Stage], acm::ACM_STREAMOPENF_NONREALTIME) !=
            acm::AcmResult::Ok) {
            // The failed handle is cleared so the close below releases only the stages that did
            // open.
            FSteps[Stage] = nullptr;
            CloseCompressor();
            return false;
        }
    return true;
}

void TSNAcmCompressor::CloseCompressor() {
    for (auto& Step : FSteps)
        if (Step) {
            (void)acm::StreamClose(Step);
            Step = nullptr;
        }
}

bool TSNAcmCompressor::ConvertStage(int AStage, const Byte* ASource, Cardinal ASize, std::vector<Byte>& ADestination,
                                    Cardinal& ABytesUsed, bool AEnd) {
    acm::HAcmStream Stream = FSteps[AStage];
    if (!Stream)
        return false;
    Cardinal Need = 0;
    if (acm::StreamSize(Stream, ASize, &Need, acm::ACM_STREAMSIZEF_SOURCE) != acm::AcmResult::Ok)
        return false;
    // Sized from the codec's estimate for ASize source bytes, plus one so the buffer is never
    // empty; e.g. an end-only call with ASize 0 and Need 0 still gets one byte.
    if (ADestination.size() < Need + 1)
        ADestination.resize(Need + 1); // never an empty destination
    acm::StreamHeader Header;
    Header.StructSize = sizeof Header;
    Header.Source = const_cast<Byte*>(ASource);
    Header.SourceLength = ASize;
    Header.Destination = ADestination.data();
    Header.DestinationLength = Cardinal(ADestination.size());
    if (acm::StreamPrepareHeader(Stream, &Header) != acm::AcmResult::Ok)
        return false;
    Cardinal Flags = acm::ACM_STREAMCONVERTF_BLOCKALIGN;
    // START goes only with the first block a stage converts after the open.
    if (!FFirstBuffer[AStage]) {
        Flags |= acm::ACM_STREAMCONVERTF_START;
        FFirstBuffer[AStage] = true;
    }
    if (AEnd)
        Flags |= acm::ACM_STREAMCONVERTF_END;
    const bool Ok = acm::StreamConvert(Stream, &Header, Flags) == acm::AcmResult::Ok;
    if (Ok)
        ABytesUsed = Header.DestinationLengthUsed;
    (void)acm::StreamUnprepareHeader(Stream, &Header);
    return Ok;
}

void TSNAcmCompressor::CompressBuffer(const Byte* AData, Cardinal ASize, const Byte*& AOut, Cardinal& ABytesUsed,
                                      bool AEnd) {
    ABytesUsed = 0;
    AOut = FCompressionBuffer1.data();
    Cardinal Used = 0;
    bool Ok;
    if (FNeedsConvertion) {
        // Used is read as the next stage's source size before that stage overwrites it with its
        // own output, and && stops at the first failing stage. Buffer 1 can take stage 3's output
        // because stage 2 has already consumed it into buffer 2.
        Ok = ConvertStage(0, AData, ASize, FCompressionBuffer1, Used, AEnd) &&
             ConvertStage(1, FCompressionBuffer1.data(), Used, FCompressionBuffer2, Used, AEnd) &&
             ConvertStage(2, FCompressionBuffer2.data(), Used, FCompressionBuffer1, Used, AEnd);
    } else {
        Ok = ConvertStage(2, AData, ASize, FCompressionBuffer1, Used, AEnd);
    }
    AOut = FCompressionBuffer1.data();
    ABytesUsed = Ok ? Used : 0;
}

void TSNAcmCompressor::CompressBuffer(const IPtr<ISNAudioBuffer>& InBuffer, const Byte*& AOut, Cardinal& ABytesUsed) {
    // The whole buffer, without the end flag.
    CompressBuffer(InBuffer->Read(), InBuffer->GetByteSize(), AOut, ABytesUsed);
}
