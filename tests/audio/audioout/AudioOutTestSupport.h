// A rig for audio-output tests: a source component whose audio pin feeds a
// TSNAudioOut ("SNAudioOut1"), PCM test buffers, the WAV file the output
// plays into, and recorders for errors, warnings, clock ticks and the
// master-pump requests that reach the source.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/AudioStartup.h"
#include "audio/SNAudioOut.h"
#include "tests/support/BufferPinSupport.h"

TSNWaveFormatExtensible PcmWaveFormat(Word AChannels, Cardinal ARate, Word ABits);

// A path in the temporary folder, removed by the rig.
std::string AudioOutTempPath(const std::string& AStem);
std::string ReadWholeFile(const std::string& APath);
// The data chunk of a WAV file the file sink wrote (the bytes after its
// header, whose size the header gives).
std::string WavData(const std::string& AFile);

// The source side: records every operation its pin is handed (master pumps
// and the like) and may run a hook on each.
class TSourceComponent : public TBufferRecorder {
    PN_CLASS(TSourceComponent, TBufferRecorder)
    explicit TSourceComponent(TComponent* AOwner);
    ~TSourceComponent() override;
    TSNPNAudioSourcePin* Pin() const { return FPin; }
    Integer MasterPumps();
    // Runs on whatever thread a master pump arrives on (the wave thread).
    std::function<void()> OnMasterPump;
    // Whether deliveries are kept (long runs turn it off).
    bool Record = true;

private:
    TPNNotifyResult Handle(TPNBasicPin* Sender, PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                           TPNNotifyState State);
    TSNPNAudioSourcePin* FPin;
};

// Counts clock operations on a clock sink pin.
class TClockCounter : public TComponent {
    PN_CLASS(TClockCounter, TComponent)
    explicit TClockCounter(TComponent* AOwner);
    ~TClockCounter() override;
    TPNClockSinkPin* Pin() const { return FPin; }
    std::atomic<int> Ticks{0};

private:
    void Tick(TPNPin* Sender) { ++Ticks; }
    TPNClockSinkPin* FPin;
};

class TAudioOutRig {
public:
    // The mapper plays on ATarget ("filefast:" + File() when empty). The
    // destructor removes File() and the numbered files beside it.
    explicit TAudioOutRig(const std::string& ATarget = "");
    ~TAudioOutRig();

    void StartWave(Word AChannels = 2, Cardinal ARate = 11025, Word ABits = 16);
    // Sends AFrames frames of a pattern from ASeed in the current format;
    // returns the bytes sent.
    std::string Send(Cardinal AFrames = 1024, std::uint32_t ASeed = 0);
    void Stop();
    void Send(const IPtr<IPNNotifyOperation>& AOperation) { Source->Pin()->Notify(AOperation); }
    // Waits until the device has handed every buffer back.
    bool WaitAllPlayed(std::uint64_t ATimeoutMs = 10000);
    std::vector<std::string> Log() { return WaveFileSinkLog(FPath); }
    // Positions of log entries equal to AEntry.
    std::vector<std::size_t> Find(const std::string& AEntry);
    const std::string& File() const { return FPath; }
    // The file the last stream opened goes to: File(), or the numbered file
    // beside it that the sink's log names.
    std::string StreamFile();

    TComponent* Form;
    TSourceComponent* Source;
    TSNAudioOut* Out;
    std::string Sent; // every byte sent since the last start-wave

    struct TReport {
        std::string Text;
        Integer Code;
    };
    std::vector<TReport> Errors, Warnings; // guarded by ReportLock
    bool HandleErrors = true;
    std::mutex ReportLock;

private:
    void Error(TObject* Sender, std::string Text, Integer Code, bool& Handled);
    void Warning(TObject* Sender, std::string Text, Integer Code);
    TSNWaveFormatExtensible FFormat;
    std::string FPath;
};
