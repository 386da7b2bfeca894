#include "platform/waveout/WaveOutSinks.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

const Byte KSDATAFORMAT_SUBTYPE_PCM_BYTES[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

namespace waveout {

namespace {
const Byte (&PcmSubFormat)[16] = KSDATAFORMAT_SUBTYPE_PCM_BYTES;
} // namespace

MMRESULT ValidateFormat(const WAVEFORMATEX* AFormat, TPcmFormat& AOut) {
    if (AFormat == nullptr) return MMSYSERR_INVALPARAM;
    WAVEFORMATEX F;
    std::memcpy(&F, AFormat, sizeof F);
    TPcmFormat R;
    R.Tag = F.wFormatTag;
    R.Channels = F.nChannels;
    R.Rate = F.nSamplesPerSec;
    R.Bits = F.wBitsPerSample;
    R.ValidBits = F.wBitsPerSample;
    R.BlockAlign = F.nBlockAlign;
    R.BytesPerSec = F.nAvgBytesPerSec;
    R.ChannelMask = 0;
    if (F.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (F.cbSize < 22) return WAVERR_BADFORMAT;
        const Byte* Ext = reinterpret_cast<const Byte*>(AFormat) + sizeof(WAVEFORMATEX);
        std::memcpy(&R.ValidBits, Ext, 2);
        std::memcpy(&R.ChannelMask, Ext + 2, 4);
        if (std::memcmp(Ext + 6, PcmSubFormat, 16) != 0) return WAVERR_BADFORMAT;
        R.Extensible = true;
    } else if (F.wFormatTag != WAVE_FORMAT_PCM) {
        return WAVERR_BADFORMAT;
    }
    const bool BitsOk = R.Bits == 8 || R.Bits == 16 || R.Bits == 24 || R.Bits == 32;
    if (!BitsOk || R.Channels < 1 || R.Rate < 1 || R.ValidBits < 1 || R.ValidBits > R.Bits)
        return WAVERR_BADFORMAT;
    if (R.BlockAlign != static_cast<std::uint32_t>(R.Channels) * (R.Bits / 8))
        return WAVERR_BADFORMAT;
    if (static_cast<std::uint64_t>(R.Rate) * R.BlockAlign != R.BytesPerSec) return WAVERR_BADFORMAT;
    AOut = R;
    return MMSYSERR_NOERROR;
}

// ---- Pacing ---------------------------------------------------------------

MMRESULT TPacedSink::Open(const TPcmFormat& AFormat) {
    FFormat = AFormat;
    return MMSYSERR_NOERROR;
}

void TPacedSink::Resume(TClock::time_point ANow) {
    FAnchor = ANow;
    FSinceAnchor = 0;
}

std::int64_t TPacedSink::Writable(TClock::time_point ANow) {
    if (!FRealTime) return -1;
    // Bytes due since the anchor, in whole frames.
    const auto Us = std::chrono::duration_cast<std::chrono::microseconds>(ANow - FAnchor).count();
    const std::uint64_t Frames = static_cast<std::uint64_t>(Us) * FFormat.Rate / 1000000u;
    const std::uint64_t Due = Frames * FFormat.BlockAlign;
    return Due > FSinceAnchor ? static_cast<std::int64_t>(Due - FSinceAnchor) : 0;
}

void TPacedSink::Write(const char* AData, std::size_t ABytes) {
    FSinceAnchor += ABytes;
    Consume(AData, ABytes);
}

// ---- Null sink ------------------------------------------------------------

namespace {

class TNullSink : public TPacedSink {
public:
    TNullSink() : TPacedSink(true) {}
    void Close() override {}
};

// ---- WAV file sink --------------------------------------------------------

std::mutex LogLock;
std::atomic<bool> LogEnabled{true};
std::map<std::string, std::vector<std::string>>& Logs() {
    static std::map<std::string, std::vector<std::string>> L; // guarded by LogLock
    return L;
}

void PutLE(std::vector<Byte>& AOut, std::uint32_t AValue, int ABytes) {
    for (int I = 0; I < ABytes; ++I)
        AOut.push_back(static_cast<Byte>(AValue >> (8 * I)));
}

class TFileSink : public TPacedSink {
public:
    TFileSink(std::string APath, bool ARealTime) : TPacedSink(ARealTime), FPath(std::move(APath)) {}
    ~TFileSink() override {
        if (FFile) std::fclose(FFile);
    }

    MMRESULT Open(const TPcmFormat& AFormat) override {
        TPacedSink::Open(AFormat);
        {
            std::lock_guard<std::mutex> G(LogLock);
            Logs()[FPath].clear();
        }
        FFile = std::fopen(FPath.c_str(), "wb");
        if (!FFile) {
            SetWaveOutLastError("cannot write " + FPath + ": " + std::strerror(errno));
            return MMSYSERR_ERROR;
        }
        const std::vector<Byte> H = Header(0);
        if (std::fwrite(H.data(), 1, H.size(), FFile) != H.size()) return MMSYSERR_ERROR;
        Log("open " + std::to_string(AFormat.Tag) + " " + std::to_string(AFormat.Channels) + " " +
            std::to_string(AFormat.Rate) + " " + std::to_string(AFormat.Bits));
        return MMSYSERR_NOERROR;
    }

    void Close() override {
        if (!FFile) return;
        // Patch the sizes; a data chunk of odd length gets its pad byte.
        if (FData % 2 == 1) std::fputc(0, FFile);
        const std::vector<Byte> H = Header(static_cast<std::uint32_t>(FData));
        std::fseek(FFile, 0, SEEK_SET);
        std::fwrite(H.data(), 1, H.size(), FFile);
        std::fclose(FFile);
        FFile = nullptr;
        Log("close " + std::to_string(FData));
    }

    void Log(const std::string& AEvent) override {
        if (!LogEnabled.load())
            return;
        std::lock_guard<std::mutex> G(LogLock);
        Logs()[FPath].push_back(AEvent);
    }

protected:
    void Consume(const char* AData, std::size_t ABytes) override {
        if (FFile && std::fwrite(AData, 1, ABytes, FFile) != ABytes) Failed = true;
        FData += ABytes;
        WriteSizes();
        Log("play " + std::to_string(ABytes));
    }

private:
    // Keeps the header's sizes current and the bytes in the file, so that
    // a file cut short by a killed program plays up to its last block.
    void WriteSizes() {
        if (!FFile || Failed) return;
        const std::vector<Byte> H = Header(static_cast<std::uint32_t>(FData));
        if (std::fseek(FFile, 0, SEEK_SET) != 0 || std::fwrite(H.data(), 1, H.size(), FFile) != H.size() ||
            std::fseek(FFile, 0, SEEK_END) != 0 || std::fflush(FFile) != 0)
            Failed = true;
    }

    // RIFF header with a fmt chunk holding the format as given at open
    // (the 16-byte PCM record for tag 1, the 40-byte extensible one otherwise) and the data chunk head.
    std::vector<Byte> Header(std::uint32_t ADataBytes) const {
        const TPcmFormat& F = FFormat;
        const std::uint32_t FmtSize = F.Extensible ? 40 : 16;
        std::vector<Byte> H;
        H.reserve(68);
        auto Tag = [&](const char* T) {
            for (int I = 0; I < 4; ++I)
                H.push_back(static_cast<Byte>(T[I]));
        };
        Tag("RIFF");
        PutLE(H, 4 + (8 + FmtSize) + 8 + ADataBytes + (ADataBytes % 2), 4);
        Tag("WAVE");
        Tag("fmt ");
        PutLE(H, FmtSize, 4);
        PutLE(H, F.Tag, 2);
        PutLE(H, F.Channels, 2);
        PutLE(H, F.Rate, 4);
        PutLE(H, F.BytesPerSec, 4);
        PutLE(H, F.BlockAlign, 2);
        PutLE(H, F.Bits, 2);
        if (F.Extensible) {
            PutLE(H, 22, 2);
            PutLE(H, F.ValidBits, 2);
            PutLE(H, F.ChannelMask, 4);
            for (Byte B : PcmSubFormat)
                H.push_back(B);
        }
        Tag("data");
        PutLE(H, ADataBytes, 4);
        return H;
    }

    std::string FPath;
    std::FILE* FFile = nullptr;
    std::uint64_t FData = 0; // bytes of the data chunk
};

} // namespace

std::unique_ptr<TWaveSink> MakeNullSink() {
    return std::make_unique<TNullSink>();
}

std::unique_ptr<TWaveSink> MakeFileSink(const std::string& APath, bool ARealTime) {
    return std::make_unique<TFileSink>(APath, ARealTime);
}

} // namespace waveout

std::vector<std::string> WaveFileSinkLog(const std::string& APath) {
    std::lock_guard<std::mutex> G(waveout::LogLock);
    auto It = waveout::Logs().find(APath);
    return It == waveout::Logs().end() ? std::vector<std::string>{} : It->second;
}

void WaveFileSinkLogging(bool AEnabled) { waveout::LogEnabled.store(AEnabled); }
