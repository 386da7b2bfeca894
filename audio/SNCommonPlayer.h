// Unit SNCommonPlayer: the base of components that read audio from a source
// and send it block by block out of an audio pin, and the play segment that
// restricts playback to a range of frames.
//
// A player negotiates who drives the chain (itself, with a clock generator,
// or a master pump downstream), opens its source, announces the stream,
// produces one block per clock tick or master-pump request, reports progress,
// pauses, resumes, loops, and stops at the end of the data, at a new file name
// or on request. A concrete reader supplies opening, closing, starting and the
// reading of frames (DoOpen, DoClose, DoStart, ReadSamples).
//
// Stopping: end of data, progress and stops requested by operations arriving
// from downstream move to the main thread through three notifiers; Stop (or
// Enabled false) runs the stop on the calling thread. The clock generator is
// destroyed by whoever stops or pauses the player; from the generator's own
// thread (a handler downstream stopping the player) it is told to end after
// the running block and frees itself, so nothing waits for itself; from any
// other thread the caller gives the component lock up while it waits for the
// running block to end. A new file without a restart keeps the generator when
// its blocks last as long, and otherwise rebuilds it the same way.
//
// Ownership: the player owns its pins, segment, notifiers, clock generator and
// carry-over buffer.
// Threads: every path takes the component lock (FLock); PumpBlock runs on the
// clock thread, on the thread delivering a master pump or external tick, or on
// the thread calling Pump or Resume; OnStop and OnProgress run on the main
// thread (OnStop on the caller's thread for Stop from another thread, and
// for a new file written without a restart; there it runs with the
// component lock given up, so it may wait for threads that use the player).
//
// What an OnStop handler may rely on: it runs at most once for each file
// opened, and never on two threads at once. While the OnStop of a new file
// without a restart runs, a FileName written or a start made (Enabled true,
// a start from downstream) on any thread is left to that switch, which opens
// the name current when it takes the lock back; a stop meanwhile (Stop,
// Enabled false, a stop from downstream) closes the old file without a
// second OnStop, and the switch then opens nothing unless a name was
// written or a start made after the stop. The end of the data of
// a file that was closed, rewound or left for a new one before the main
// thread handled it is dropped: it never stops the file played next.
//
// Requests during a stop: a stop holds the stop lock, past which other
// threads' requests go without the lock. A block that comes then is
// skipped; a request that changes the player (Enabled, FileName, Paused,
// CurrentSample, CurrentTime, and the segment's StartSample, StopSample
// and Enabled) waits until the stop has ended and then runs, except in a
// block's handler on the player's own clock thread, which the stop may be
// waiting for: there it is dropped, and the stop wins. A start from
// downstream that comes during a stop is dropped too.
//
// Requests that give the lock up: a start (Enabled true, the start of a
// restart, a start from downstream) sends its pump request, start-wave,
// start-pump and second pump request downstream with the lock given up, and
// a switch without a restart runs OnStop so. Meanwhile any other request
// may run. One rule holds for all of them: when such a request takes the
// lock back and a stop began since it gave it up (Stop, Enabled false, a
// stop from downstream or at the end of the data, Close, a switch to a new
// file), whether that stop has finished or still runs, the request ends
// there and leaves the player as the stop left it: it opens nothing, makes
// no clock and sets no running state (nor EnablePin), and a start from
// downstream is not passed on. The last request wins: Enabled true after
// the stop has ended plays, and announces the stream anew.
//
// Reads (the getters, and WaveFormat, CurrentSample, SamplesCount,
// CurrentTime, DurationTime, Opened, IsPump) never wait for a stop: what
// they return is held in an atomic, or (the file name and the format)
// copied under a small mutex that is held only for the copy or the
// assignment, so a read that passes a stop lock gets a whole value and
// races nothing.
//
// A closed player has no clock generator: a stop removes it, so does a new
// file that does not open (its error is reported as for any open), and Stop
// or Enabled false remove any clock left with a closed player.
//
// An OnStop that throws: the step it runs in still completes (a stop
// removes the clock, ends the stream downstream and closes the file; a
// switch closes the old file and opens the new one; Free deletes the
// stopped player), and only then does the exception reach the caller of
// Stop, Enabled, FileName or Free (or the message loop, for a stop run
// there). A player freed by its owner's destruction passes it to its
// owner's destructor, which hands it to the message loop's OnException
// (Application()->HandleException): a destructor passes nothing on. When
// the new file of a switch then fails to open too, the caller gets
// OnStop's exception and the open error is lost.
//
// What handlers and callers must not do:
// - An OnStop must not wait for a thread that is changing the player. A
//   request that changes the player (FileName, Enabled, Paused, Stop, a
//   seek, a segment write) waits for a running stop to end, so an OnStop
//   that waits for a thread making such a request deadlocks (for example
//   an OnStop that takes a mutex which a worker holds while it calls
//   SetPaused).
// - Free a player only when no other thread uses it: Free while another
//   thread's Stop is inside its OnStop destroys the player under that call,
//   and the program aborts ("pure virtual method called").
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "audio/SNSimpleAudioBuffer.h"
#include "audio/SNStreamTypes.h"
#include "framework/CBComponent.h"
#include "framework/PNStdTypesPins.h"
#include "streaming/DFClockGen.h"
#include "streaming/DFFilterTypes.h"

using TSNAudioProgressEvent =
    TMethod<void(TObject* Sender, Int64 SartSample, Int64 EndSample, Int64 CurrenSample)>;

// A range of frames; writers keep StartSample <= StopSample and neither
// negative. The writers go the way of the player's requests that change it:
// they wait for a running stop of the player to end, and are dropped in a
// block's handler on the player's clock thread during a stop. The getters
// read atomics that only those locked writers change.
class TSNAudioPlayerSegment : public TCBPersistent {
    PN_CLASS(TSNAudioPlayerSegment, TCBPersistent)
    TSNAudioPlayerSegment(TComponent* AOwner, const IPtr<ICBLock>& ALock);

    static void DeclareProperties(TPropertyDeclarer<TSNAudioPlayerSegment>& P) {
        P.Property("StartSample", &TSNAudioPlayerSegment::GetStartSample, &TSNAudioPlayerSegment::SetStartSample)
            .Default(0);
        // Always stored, 100 included.
        P.Property("StopSample", &TSNAudioPlayerSegment::GetStopSample, &TSNAudioPlayerSegment::SetStopSample)
            .NoDefault();
        P.Property("Enabled", &TSNAudioPlayerSegment::GetEnabled, &TSNAudioPlayerSegment::SetEnabled).Default(false);
    }

    Int64 GetStartSample() const { return FStartSample.load(); }
    Int64 GetStopSample() const { return FStopSample.load(); }
    Boolean GetEnabled() const { return FEnabled.load(); }
    void SetStartSample(Int64 AValue);
    void SetStopSample(Int64 AValue);
    void SetEnabled(Boolean AValue);

protected:
    // Legacy "StartFrame" and "StopFrame": read through the writers, never written.
    void DefineProperties(TFiler& Filer) override;

private:
    // Writes one end (negative values become 0) under the write lock.
    void SetEnd(std::atomic<Int64>& AField, Int64 AValue, bool AIsStart);

    std::atomic<Int64> FStartSample{0};   // written under FLock
    std::atomic<Int64> FStopSample{100};  // written under FLock
    std::atomic<Boolean> FEnabled{false}; // written under FLock
};

class TSNCommonPlayer : public TCBComponent {
    PN_CLASS(TSNCommonPlayer, TCBComponent)
    explicit TSNCommonPlayer(TComponent* AOwner);
    ~TSNCommonPlayer() override;
    // Stops the player (OnStop runs) and removes its clock, also when
    // OnStop throws; its exception is kept for DeferDelete.
    void BeforeDestruction() override;
    // Free's last step: with an exception kept by BeforeDestruction, the
    // player deletes itself here and passes the exception on to the caller
    // of Free.
    bool DeferDelete() override;

    static void DeclareProperties(TPropertyDeclarer<TSNCommonPlayer>& P) {
        P.Property("OutputPin", &TSNCommonPlayer::GetOutputPin);
        P.Property("EnablePin", &TSNCommonPlayer::GetEnablePin);
        P.Property("ProgressPin", &TSNCommonPlayer::GetProgressPin);
        P.Property("FileNamePin", &TSNCommonPlayer::GetFileNamePin);
        P.Property("PausePin", &TSNCommonPlayer::GetPausePin);
        P.Property("ClockPin", &TSNCommonPlayer::GetClockPin);
        P.Property("Enabled", &TSNCommonPlayer::GetEnabled, &TSNCommonPlayer::SetEnabled).Default(true);
        P.Property("FileName", &TSNCommonPlayer::GetFileName, &TSNCommonPlayer::SetFileName);
        P.Property("ClockSource", &TSNCommonPlayer::GetClockSource, &TSNCommonPlayer::SetClockSource)
            .Default(csInternal);
        P.Property("PumpPriority", &TSNCommonPlayer::GetPumpPriority, &TSNCommonPlayer::SetPumpPriority).Default(0);
        P.Property("RestartOnNewFile", &TSNCommonPlayer::GetRestartOnNewFile, &TSNCommonPlayer::SetRestartOnNewFile)
            .Default(true);
        P.Property("Paused", &TSNCommonPlayer::GetPaused, &TSNCommonPlayer::SetPaused).Default(false);
        P.Property("Loop", &TSNCommonPlayer::GetLoop, &TSNCommonPlayer::SetLoop).Default(false);
        P.Property("PlaySegment", &TSNCommonPlayer::GetPlaySegment, &TSNCommonPlayer::SetPlaySegment);
        P.Property("BufferSize", &TSNCommonPlayer::GetBufferSize, &TSNCommonPlayer::SetBufferSize).Default(1024);
        P.Property("OnProgress", &TSNCommonPlayer::FOnProgress);
        P.Property("OnStop", &TSNCommonPlayer::FOnStop);
    }

    TSNPNAudioSourcePin* GetOutputPin() const { return FOutputPin; }
    TPNBoolStatePin* GetEnablePin() const { return FEnablePin; }
    TPNInt64TimeRangedStatePin* GetProgressPin() const { return FProgressPin; }
    TPNStringSinkPin* GetFileNamePin() const { return FFileNamePin; }
    TPNBoolStatePin* GetPausePin() const { return FPausePin; }
    TPNClockSinkPin* GetClockPin() const { return FClockPin; }

    Boolean GetEnabled() const { return FEnabled.load(); }
    void SetEnabled(Boolean AValue);
    std::string GetFileName() const;
    void SetFileName(std::string AValue);
    TDFClockSource GetClockSource() const { return FClockSource.load(); }
    void SetClockSource(TDFClockSource AValue) { SetProperty(FClockSource, AValue); }
    Integer GetPumpPriority() const { return FPumpPriority.load(); }
    void SetPumpPriority(Integer AValue) { SetProperty(FPumpPriority, AValue); }
    Boolean GetRestartOnNewFile() const { return FRestartOnNewFile.load(); }
    void SetRestartOnNewFile(Boolean AValue) { SetProperty(FRestartOnNewFile, AValue); }
    Boolean GetPaused() const { return FPaused.load(); }
    void SetPaused(Boolean AValue);
    Boolean GetLoop() const { return FLoop.load(); }
    void SetLoop(Boolean AValue) { SetProperty(FLoop, AValue); }
    TSNAudioPlayerSegment* GetPlaySegment() const { return FPlaySegment; }
    // Copies the given segment's properties.
    void SetPlaySegment(TSNAudioPlayerSegment* AValue);
    Integer GetBufferSize() const { return FBufferSize.load(); }
    void SetBufferSize(Integer AValue) { SetProperty(FBufferSize, std::max<Integer>(AValue, 1)); }
    TSNAudioProgressEvent OnProgress() const { return FOnProgress; }
    void SetOnProgress(TSNAudioProgressEvent AValue) { FOnProgress = AValue; }
    TNotifyEvent OnStop() const { return FOnStop; }
    void SetOnStop(TNotifyEvent AValue) { FOnStop = AValue; }

    // A copy of the format of the blocks while open; 40 zero bytes otherwise.
    TSNWaveFormatExtensible WaveFormat();
    Int64 CurrentSample() { return FSample.load(); }
    // Moves to a frame, rewinds the reader and flushes downstream (after a
    // running stop, as every request that changes the player).
    void SetCurrentSample(Int64 AValue);
    Int64 SamplesCount() { return FLength.load(); }
    // Times in units of 100 ns; 0 while the rate is 0. X11's headers define
    // CurrentTime as a macro; it is kept from the declaration, so that this
    // header compiles after theirs (a program that includes both and calls
    // the method undefines the macro first).
#pragma push_macro("CurrentTime")
#undef CurrentTime
    Int64 CurrentTime();
#pragma pop_macro("CurrentTime")
    // Moves to the frame at a time; no flush is sent.
    void SetCurrentTime(Int64 AValue);
    Int64 DurationTime();
    bool Opened() { return FOpened.load(); }
    // Whether the player drives the chain itself.
    bool IsPump() { return FIsPump.load(); }
    // The clock generator while one runs (tests).
    TDFClockGen* ClockGen() { return FClockGen.load(); }

    // One block when the clock is external or the player is paused.
    void Pump();
    void Start() { SetEnabled(true); }
    void Stop() { SetEnabled(false); }
    void Pause();
    void Resume();
    void Open();
    void Close();

protected:
    void InitComponent() override;

    // The reader's part (see the unit's comment).
    virtual void DoOpen() = 0;
    virtual void DoClose() = 0;
    virtual void DoStart(bool ASendStart) = 0;
    // The next block from ASample into ABuffer (null when nothing was read),
    // through the carry-over buffer.
    virtual void ReadBuffer(Int64 ASample, IPtr<TSNAudioBuffer>& ABuffer);
    virtual void Rewind();
    // Frames written to AData (at most ACount), or -1 after a read error.
    virtual Integer ReadSamples(void* AData, Integer ACount) = 0;
    // Runs before each block is read.
    virtual void BufferHook() {}

    void BeginPlayback(bool ASendStart);
    // Writes FWaveFormat (the writer holds the write lock; readers without it
    // copy the format under FCopyLock).
    void SetWaveFormat(const TSNWaveFormatExtensible& AFormat);
    // A copy of FWaveFormat, whatever lock the caller holds or passed.
    TSNWaveFormatExtensible CopyOfWaveFormat() const;
    // A property held in an atomic, written as the component lock's setters
    // write fields: under the write lock an equal value changes nothing;
    // otherwise it is stored and PropertyChanged runs.
    template <class T> void SetProperty(std::atomic<T>& AField, T AValue) {
        IPtr<IPNLockSection> S = FLock->WriteLock();
        if (AField.load() == AValue)
            return;
        AField.store(AValue);
        PropertyChanged();
    }
    // Makes the clock generator when the player is its own pump on the
    // internal clock. A generator that runs already is kept when its interval
    // is that of the current blocks, else it is rebuilt (through StopClock,
    // which gives the lock up while it waits): false when a stop began
    // meanwhile (see StopBeganSince), and the caller's start ends there.
    bool StartClock();
    // One block's duration in units of 100 ns, at least 1 ms: the interval
    // of the clock generator.
    Int64 ClockInterval() const;
    void StopClock();
    void PumpBlock();
    void RequestStop(bool ASendStop, bool ADestroyTimer, bool AEndStop);
    void StopNow(bool ASendStop, bool ADestroyTimer, bool AEndStop);
    // The reader's DoClose; the end posted for the file and its OnStop are
    // forgotten with it. Under the write or stop lock.
    void CloseSource();
    // A stop runs on some thread, or this thread passed a pending stop lock:
    // what the thread would start now, the stop ends or has ended.
    bool StopUnderway() const;
    // The rule for every request that gives the lock up while it calls out
    // (a start, a restart, a start from downstream, a switch's OnStop): it
    // reads FStopsBegun before it gives the lock up, and on taking the lock
    // back asks this. True when a stop began meanwhile, finished or still
    // running, or this thread took the lock back passing a stop lock: the
    // request then ends there and leaves the player as the stop left it
    // (it opens nothing, makes no clock and sets no running state).
    bool StopBeganSince(Cardinal AStops) const;
    // Sends AOperation out of OutputPin (the lock given up meanwhile); false
    // when a stop began meanwhile (see StopBeganSince).
    [[nodiscard]] bool NotifyUnlessStopped(const IPtr<IPNNotifyOperation>& AOperation);
    // The write lock for a request that changes the player. A request that
    // passes a stop lock would run beside the stop unlocked: it waits until
    // no stop lock is held and tries again, except on the player's own clock
    // thread (a block's handler), which the stop may be waiting for: there it
    // gets no section, and skips its work (the stop wins).
    IPtr<IPNLockSection> WriteLockAfterStop();
    // A new file without a restart: OnStop (with the lock given up), the
    // old file closed under the write lock, and the new one started; the
    // stream downstream and the clock go on. Under the write lock (see the
    // unit's comment for what may happen while OnStop runs).
    void SwitchFile();
    // Sends a pump request for the chain and takes the answer: the player
    // drives the chain, or FMasterPump does. False (nothing taken) when a
    // stop began while the request was downstream: the caller's start then
    // ends there, and the stop wins.
    [[nodiscard]] bool RequestPump(Single ADesiredRate);
    // AUnits x 10^7 / AUnitsPerSecond rounded down: the duration in units of
    // 100 ns of AUnits units of which AUnitsPerSecond make a second.
    static Int64 DurationOf(Int64 AUnits, Int64 AUnitsPerSecond);
    // A new carry-over buffer of BufferSize frames in the format of the blocks.
    IPtr<TSNAudioBuffer> NewBlockBuffer(Integer AFrames);

    TSNPNAudioSourcePin* FOutputPin = nullptr;
    TPNBoolStatePin* FEnablePin = nullptr;
    TPNInt64TimeRangedStatePin* FProgressPin = nullptr;
    TPNStringSinkPin* FFileNamePin = nullptr;
    TPNBoolStatePin* FPausePin = nullptr;
    TPNClockSinkPin* FClockPin = nullptr;
    // Properties and playback state, all written under FLock. What a read
    // returns without the lock (see the unit's comment) is atomic, or
    // written under FCopyLock as well.
    std::atomic<Boolean> FEnabled{true};
    std::string FFileName; // written under FLock and FCopyLock
    std::atomic<TDFClockSource> FClockSource{csInternal};
    std::atomic<Integer> FPumpPriority{0};
    std::atomic<Boolean> FRestartOnNewFile{true};
    std::atomic<Boolean> FPaused{false};
    std::atomic<Boolean> FLoop{false};
    TSNAudioPlayerSegment* FPlaySegment = nullptr;
    std::atomic<Integer> FBufferSize{1024};
    // One block's duration in whole milliseconds, as pump requests report it.
    std::atomic<Integer> FFrameDelay{0};
    // One block's exact duration in units of 100 ns, the clock generator's
    // interval; set by the reader on opening (0: FFrameDelay is used). Whole
    // milliseconds would let every block come late by the rounding.
    Int64 FBlockInterval = 0;
    // Written only through SetWaveFormat.
    TSNWaveFormatExtensible FWaveFormat{};
    // Held only to copy or assign FFileName and FWaveFormat, never while
    // calling out or taking another lock.
    mutable std::mutex FCopyLock;
    IPtr<TSNAudioBuffer> FInternalBuffer;
    Integer FInternalPosition = 0;
    Integer FInternalSize = 0;
    std::atomic<Int64> FStartSample{0};
    std::atomic<Int64> FStopSample{0};
    std::atomic<Int64> FSample{0};
    std::atomic<Int64> FLength{0};
    TSNAudioProgressEvent FOnProgress;
    TNotifyEvent FOnStop;
    std::atomic<TDFClockGen*> FClockGen{nullptr};
    // FClockGen's interval in units of 100 ns, read without touching the
    // generator (another thread's stop may free it meanwhile).
    std::atomic<Int64> FClockInterval{0};
    TDFMainThreadNotify* FStopNotify = nullptr;
    TDFMainThreadNotify* FStoppingNotify = nullptr;
    TDFMainThreadNotify* FProcessNotify = nullptr;
    std::atomic<bool> FOpened{false};
    bool FRequestSendStop = false;
    bool FRequestDestroyTimer = false;
    bool FIsEndStop = false;
    std::atomic<bool> FIsPump{false};
    Real FPumpFrameRate = 0;
    TObject* FMasterPump = nullptr;
    bool FFirstRequest = true;
    bool FFirstBuffer = false;
    bool FRunning = false;
    Cardinal FLastOperationID = 0;
    // Set for the length of a slave's start (atomic: a start that a stop
    // overtook puts it back with the lock passed).
    std::atomic<bool> FInStartPump{false};
    Integer FPumpCounter = 0;
    // The end of the data was posted to the main thread; no blocks until a
    // rewind or a new start. Cleared by both and by closing, so that the
    // main thread stops only a file whose end is still pending.
    bool FEndPosted = false;
    // OnStop has run, or runs, for the open file (atomic: requests that
    // passed a pending stop read it too).
    std::atomic<bool> FStopHandled{false};
    // StopNow runs on some thread (atomic).
    std::atomic<bool> FStopRunning{false};
    // Stops begun: advanced when a stop (StopNow, Close) or a switch to a
    // new file begins, whatever it then finds (see StopBeganSince; atomic).
    std::atomic<Cardinal> FStopsBegun{0};
    // A new file's switch runs OnStop with the lock given up (atomic).
    std::atomic<bool> FSwitchInOnStop{false};
    // FStopsBegun when the last request that wants that switch came: the
    // switch itself, or a FileName written or a start made while its OnStop
    // runs. The switch opens the current FileName when it takes the lock
    // back unless a stop began since (atomic).
    std::atomic<Cardinal> FSwitchWantedAt{0};
    // The last read found no more frames (as opposed to a read error).
    bool FSourceEnded = false;
    // The format of the last start announced downstream.
    TSNWaveFormatExtensible FAnnouncedFormat{};
    // OnStop's exception of BeforeDestruction, for DeferDelete.
    std::exception_ptr FFreeException;

private:
    TPNNotifyResult OutputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                       const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);
    void MasterPumpReceived(TObject* APump, Cardinal AOperationID);
    void ClockTick(TPNPin* Sender);
    TPNNotifyResult ClockNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                      const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);
    void ClockGenTick();
    void ProgressNotified(TObject* Sender);
    void StopNotified(TObject* Sender);
    void StoppingNotified(TObject* Sender);
    void EnablePinChanged(TPNPin* Sender, Boolean AValue) { SetEnabled(AValue); }
    void PausePinChanged(TPNPin* Sender, Boolean AValue) { SetPaused(AValue); }
    void FileNamePinChanged(TPNPin* Sender, const std::string& AValue) { SetFileName(AValue); }
    void ProgressPinChanged(TPNPin* Sender, Int64 AValue, Int64, Int64, TDateTime, TDateTime, Boolean) {
        SetCurrentSample(AValue);
    }
    void FreePinsAndNotifiers();
};
