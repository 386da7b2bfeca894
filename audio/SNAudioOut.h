// Unit SNAudioOut: the sink at the end of an audio chain, playing on a
// wave-out device (platform/waveout).
//
// A start-wave operation opens the device (paused) with the stream's format;
// buffers go to the device at once until more than PrefillInterval ms of
// audio is there, then the device plays. Once playing, a new buffer waits in
// the queue while the device holds two or more, and follows when a finished
// buffer comes back through the wave thread. A stop marks the stream
// stopped (a stop during the prefill starts the device so a short stream
// plays out); the next start-wave closes and reopens the device with its
// format. As pump master the output asks upstream for one buffer per
// finished device buffer.
//
// The device is never closed or reopened on the wave thread: a start-wave
// met there goes back to the head of the queue and the main thread
// finishes it.
//
// Knowing when the sound has played: the output has played out when it has
// taken a stop (or end-stop) and every buffer it wrote to the device before
// it has come back from the device (played, or handed back by a flush), and
// no further stream has arrived since (a start-wave queued behind the stop
// makes the end that of the next stream). Then OnPlayedOut runs on the main
// thread, from the message loop, once per stream end, with no lock of the
// output held: the handler may free the output, which loses nothing then.
// It is not run when another stream has arrived before the message is
// handled. WaitPlayedOut waits for that state on the calling thread; on the
// main thread it dispatches the thread's messages meanwhile (the player's
// end of data, the stop that ends the stream, comes that way), so the
// handlers of those messages, OnPlayedOut among them, run inside the wait.
// A stream cut short (a start-wave reopens the device before the buffers
// came back, or the output is freed) never counts as played out; a stop
// that comes while the output is disabled is not taken and ends nothing.
//
// Errors go to OnError (Handled stops them), else they raise EDFException
// with the message "<text> - <code> - <code in hex>", e.g.
// "Can't open audio device. - 26 - 1a", followed for device errors by a
// line with the wave-out layer's reason naming the device
// ("alsa:hw:0,0: no such card"). A device that fails while playing (a full
// disk under a WAV file) is reported once, from the wave thread, as
// "Can't write audio device." with code 1. Warnings go to OnWarning only.
//
// Ownership: the component owns its device settings, queue, threads and
// notifier; buffers at the device are held until the device returns them
// or is closed.
// Lock order: component lock, then the shared state (FParams), then the
// wave thread's list lock; no partner is called while FParams is held. The
// played-out state's own mutex comes last; under it only the event's
// message is posted.
// Threads: InputOperation on the sender's thread; BufferDone on the wave
// thread; MainThreadProcess, Flush and property changes on the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "audio/SNAudioOutDevice.h"
#include "audio/SNBasicAudioOut.h"
#include "audio/SNSimpleAudioBuffer.h"
#include "audio/SNWaveThread.h"
#include "streaming/DFFilterTypes.h"
#include "streaming/DFVariantStorages.h"

// One buffer at the device. The output keeps those the device handed back
// for the next blocks.
class TSNWaveBuffer : public TObject {
    PN_CLASS(TSNWaveBuffer, TObject)
    TSNWaveBuffer() = default;
    HWAVEOUT HOut = nullptr;
    WAVEHDR WaveHdr{};
    IPtr<ISNAudioBuffer> Data;
};

class TSNAudioOut : public TSNBasicAudioOut {
    PN_CLASS(TSNAudioOut, TSNBasicAudioOut)
    explicit TSNAudioOut(TComponent* AOwner);
    ~TSNAudioOut() override;
    void BeforeDestruction() override;

    Cardinal PrefillInterval() const { return FLock->Getter(FPrefillInterval); }
    void SetPrefillInterval(Cardinal AValue) { FLock->Setter(FPrefillInterval, AValue); }
    TSNAudioOutDevice* Device() const { return FDevice; }
    void SetDevice(TSNAudioOutDevice* AValue) { FDevice->Assign(AValue); }
    TDFErrorEvent OnError() const { return FOnError; }
    void SetOnError(TDFErrorEvent AValue);
    TDFWarningEvent OnWarning() const { return FOnWarning; }
    void SetOnWarning(TDFWarningEvent AValue);
    // Runs on the main thread when the output has played out (above).
    TNotifyEvent OnPlayedOut() const;
    void SetOnPlayedOut(TNotifyEvent AValue);
    // Waits until the output has played out or ATimeoutMs have passed;
    // whether it has (0 only asks). True before the first stream. On the
    // main thread the messages are dispatched while it waits; a handler
    // among them may free the output (OnPlayedOut may): the wait then
    // returns whether the output had played out when it was freed.
    bool WaitPlayedOut(Cardinal ATimeoutMs);

    static void DeclareProperties(TPropertyDeclarer<TSNAudioOut>& P) {
        P.Property("PrefillInterval", &TSNAudioOut::PrefillInterval, &TSNAudioOut::SetPrefillInterval).Default(300);
        P.Property("Device", &TSNAudioOut::Device, &TSNAudioOut::SetDevice);
        P.Property("OnError", &TSNAudioOut::OnError, &TSNAudioOut::SetOnError);
        P.Property("OnWarning", &TSNAudioOut::OnWarning, &TSNAudioOut::SetOnWarning);
        P.Property("OnPlayedOut", &TSNAudioOut::OnPlayedOut, &TSNAudioOut::SetOnPlayedOut);
    }

    // Drops the queued buffers and returns the device to the prefill state
    // (queued start-wave and stop operations stay).
    void Flush();
    // OnError, else raises EDFException "<AText> - <code> - <hex code>",
    // and AReason on a line of its own when given.
    void ReportError(const std::string& AText, Integer ACode, const std::string& AReason = {});
    void ReportWarning(const std::string& AText, Integer ACode);

    // State for tests and diagnostics.
    bool IsOpen() { return FParams->GetIsOpen(); }
    bool IsPump() { return FParams->GetIsPump(); }
    bool IsPaused() const { return FPaused.load(); }
    Integer BuffersAtDevice();
    Integer QueuedOperations() { return FBufferQueue->ItemsCount(); }
    Integer PendingStops();
    Integer MissedPumps() const { return FMissedPumps.load(); }
    HWAVEOUT Handle() const { return HOut.load(); }
    // Times the devices of this output ran dry while playing (a gap between
    // blocks), summed over every device it has opened and closed.
    std::uint64_t Underruns();
    // Whether a format of an earlier stream is kept for reopening.
    bool HasWaveFormat();

protected:
    void DefineProperties(TFiler& Filer) override;
    void EnabledChanged() override;
    TPNNotifyResult InputOperation(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                   const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State) override;

private:
    static void WaveOutCallback(HWAVEOUT hwo, Cardinal uMsg, std::uintptr_t dwInstance, std::uintptr_t dwParam1,
                                std::uintptr_t dwParam2);
    bool OnWaveThread() const;
    void ProcessQueue(bool InWaveThread);
    bool ProcessOperation(const IPtr<IPNNotifyOperation>& Op, bool InWaveThread);
    void OpenDevice(const TSNWaveFormatExtensible& AFormat);
    void CloseDevice(bool ClearPump);
    void WriteBuffer(const IPtr<ISNAudioBuffer>& AudioBuffer);
    // A wave buffer for the next block, and one the device handed back; both
    // with FParams held.
    TSNWaveBuffer* TakeWaveBufferLocked();
    void KeepWaveBufferLocked(TSNWaveBuffer* ABuffer);
    void RestartDevice();
    void PauseDevice();
    void DoFlush();
    void ProbeMasterPump(TPNPumpRequestOperation* ARequest);
    void SendMasterPump();
    void ReportDeviceFailure(HWAVEOUT AHandle);
    void WaveMessage(Cardinal uMsg, HWAVEOUT hwo, WAVEHDR* AWaveHdr);
    void BufferDone(HWAVEOUT hwo, WAVEHDR* AWaveHdr);
    void MainThreadProcess(TObject* Sender) { ProcessQueue(false); }
    void NotifyThreadEvent(TObject* Sender) {}
    // Marks the output played out and posts OnPlayedOut when it is stopped,
    // with nothing at the device and no start or stop pending.
    void CheckPlayedOut();
    void PlayedOutNotified(TObject* Sender);
    Cardinal OpenFlags(Cardinal ADeviceID) const;

    std::atomic<HWAVEOUT> HOut{nullptr};
    Cardinal FPrefillInterval = 300;
    IPtr<ISNAudioParams> FParams;
    std::atomic<bool> FStopped{false};
    TSNAudioOutDevice* FDevice;
    std::atomic<TSNWaveThread*> FWaveThread{nullptr}; // exists while the device is open; written under FParams
    TDFNotifyThread* FNotifyThread = nullptr;
    TDFMainThreadNotify* FProcessNotify = nullptr;
    bool FResumed = false;             // guarded by the component lock
    std::atomic<bool> FPaused{true};   // written under the component lock, read by the wave thread
    std::atomic<Integer> FMissedPumps{0};
    TDFOperationList* FBufferQueue;
    bool FStartResumed = false; // guarded by the component lock
    // Stops and start-waves in the queue, counted in the hold that queues or
    // takes them; guarded by the component lock.
    Integer FStopping = 0;
    Int64 FStartInterval = 0;   // guarded by the component lock
    TDFErrorEvent FOnError;
    TDFWarningEvent FOnWarning;
    std::atomic<bool> FFailureReported{false}; // the open device's failure was reported
    std::atomic<std::uint64_t> FClosedUnderruns{0}; // underruns of the devices closed so far
    // Wave buffers handed back, for the next blocks; guarded by FParams. Its
    // room covers every wave buffer made, so that keeping one takes no memory.
    std::vector<TSNWaveBuffer*> FSpareWaveBuffers;
    TDFMainThreadNotify* FPlayedOutNotify = nullptr;
    mutable std::mutex FPlayedOutLock;
    std::condition_variable FPlayedOutChanged;
    bool FPlayedOut = true;   // guarded by FPlayedOutLock
    TNotifyEvent FOnPlayedOut; // guarded by FPlayedOutLock
    // Outlives the output for a main-thread WaitPlayedOut whose dispatched
    // handler freed it.
    struct TFreedWhileWaiting {
        std::atomic<bool> Freed{false};
        std::atomic<bool> PlayedOut{false}; // the played-out state when freed
    };
    std::shared_ptr<TFreedWhileWaiting> FFreedWhileWaiting = std::make_shared<TFreedWhileWaiting>();
    bool WaitPlayedOutDispatching(Cardinal ATimeoutMs);
};

// Registers the audio output's classes (start-up).
void SNAudioOutInitialization();
