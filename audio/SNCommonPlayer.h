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
// One request at a time: every request that changes the player (Enabled,
// Stop, Paused, FileName, Open, Close, CurrentSample, CurrentTime, the
// segment's writers, a start or stop from downstream, the end of the data,
// Free) runs alone through the player's gate, in the order it came. The
// player has one state (closed, open, starting, playing, paused, stopping,
// switching) and one table of states and requests, SNPlayerTransitions and
// the tables beside it, that the dispatcher follows: the step each request
// runs in each state, the states it may leave, what goes downstream, which
// thread runs the handlers, and how a request enters while another runs
// (it waits, is queued, or, a stop, cancels the running one). The audio
// documentation carries the same tables. Blocks are not requests: they
// take the component lock and run only in the states the table lets them.
//
// What handlers may do: a request made inside a handler of the running
// request (OnStop, OnError, a sink's handler of a call out) runs right
// after that request, on its thread, and never waits; one made inside a
// block's handler runs at once, or behind the running request; one made by
// a handler of a message that the main thread dispatches while a request
// of its own waits to enter runs right after that request. A handler
// must not wait for another thread's request to the same player: that
// request waits for the handler's. Free inside a handler (or a block) is
// deferred until the thread leaves the player; Free from another thread
// cancels the running request and waits until every thread has left.
//
// An OnStop that throws, or a partner of EnablePin whose handler throws:
// the step still completes (the player ends as Enabled says), then the
// exception reaches the caller of the request (the message loop's
// OnException for the stops run on the main thread's notifiers, and for a
// player freed by its owner). When a step meets several, the caller gets
// the first and the application's exception handler the others.
//
// Reads (the getters, WaveFormat, CurrentSample, SamplesCount, CurrentTime,
// DurationTime, Opened, State) never wait: each returns a whole value held
// in an atomic or copied under a small mutex.
//
// Ownership: the player owns its pins, segment, notifiers, gate, clock
// generator and carry-over buffer.
// Threads: requests from any thread, as the table says; blocks run on the
// clock thread, the thread of a master pump or external tick, or the caller
// of Pump or Resume; OnProgress runs on the main thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "audio/SNCommonPlayerGate.h"
#include "audio/SNSimpleAudioBuffer.h"
#include "audio/SNStreamTypes.h"
#include "framework/CBComponent.h"
#include "framework/PNStdTypesPins.h"
#include "streaming/DFClockGen.h"
#include "streaming/DFFilterTypes.h"

using TSNAudioProgressEvent =
    TMethod<void(TObject* Sender, Int64 SartSample, Int64 EndSample, Int64 CurrenSample)>;

// A range of frames; writers keep StartSample <= StopSample and neither
// negative. The writers of a player's segment are requests of the player
// (they go through its gate); the getters read atomics that only those
// locked writers change.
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
    // Runs AWrite as a request of the owning player, or at once under the
    // write lock for a segment of no player.
    void Write(std::function<void()> AWrite);

    std::atomic<Int64> FStartSample{0};   // written under FLock
    std::atomic<Int64> FStopSample{100};  // written under FLock
    std::atomic<Boolean> FEnabled{false}; // written under FLock
};

class TSNCommonPlayer : public TCBComponent {
    PN_CLASS(TSNCommonPlayer, TCBComponent)
    explicit TSNCommonPlayer(TComponent* AOwner);
    ~TSNCommonPlayer() override;
    // Free's request (see the unit's comment): the player stops (OnStop
    // runs) and loses its clock, also when OnStop throws; the exception is
    // kept for DeferDelete. On a thread inside the player it is deferred.
    void BeforeDestruction() override;
    // Free's last step: a deferred Free deletes the player later; with an
    // exception kept, the player deletes itself here and passes it on.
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
    // Frames per block from the next start on: a playback keeps the block
    // length it started with, which its clock's interval follows.
    void SetBufferSize(Integer AValue) { SetProperty(FBufferSize, std::max<Integer>(AValue, 1)); }
    TSNAudioProgressEvent OnProgress() const { return FOnProgress; }
    void SetOnProgress(TSNAudioProgressEvent AValue) { FOnProgress = AValue; }
    TNotifyEvent OnStop() const { return FOnStop; }
    void SetOnStop(TNotifyEvent AValue) { FOnStop = AValue; }

    // A copy of the format of the blocks while open; 40 zero bytes otherwise.
    TSNWaveFormatExtensible WaveFormat();
    Int64 CurrentSample() { return FSample.load(); }
    // Moves to a frame, rewinds the reader and flushes downstream.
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
    // The state of the table (SNPlayerTransitions).
    TSNPlayerState State() const { return FState.load(); }
    // Threads waiting to enter a request (tests).
    int RequestsWaiting() const { return FGate.Waiting(); }

    // One block when the clock is external or the player is paused.
    void Pump();
    void Start() { SetEnabled(true); }
    void Stop() { SetEnabled(false); }
    void Pause() { SetPaused(true); }
    void Resume() { SetPaused(false); }
    void Open();
    void Close();

protected:
    void InitComponent() override;

    // The reader's part (see the unit's comment).
    virtual void DoOpen() = 0;
    virtual void DoClose() = 0;
    // Runs inside a start request; calls downstream go through Send.
    virtual void DoStart(bool ASendStart) = 0;
    // The next block from ASample into ABuffer (null when nothing was read),
    // through the carry-over buffer.
    virtual void ReadBuffer(Int64 ASample, IPtr<TSNAudioBuffer>& ABuffer);
    virtual void Rewind();
    // Frames written to AData (at most ACount), or -1 after a read error.
    virtual Integer ReadSamples(void* AData, Integer ACount) = 0;
    // Runs before each block is read.
    virtual void BufferHook() {}

    // The pump request and then DoStart.
    void BeginPlayback(bool ASendStart);
    // Writes FWaveFormat (the writer holds the write lock; readers without it
    // copy the format under FCopyLock).
    void SetWaveFormat(const TSNWaveFormatExtensible& AFormat);
    // A copy of FWaveFormat, whatever lock the caller holds.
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
    // A call out of the player (downstream, a handler, a wait for the clock
    // thread): the lock is given up around AFunction and taken back. Inside
    // a request that a stop cancelled meanwhile, the cancellation is thrown
    // then (caught where the request entered), and an exception of
    // AFunction is kept for the request's caller.
    template <class F> void CallOut(F&& AFunction) {
        try {
            IPtr<IPNLockSection> Unlocked = FLock->UnlockAll();
            AFunction();
        } catch (...) {
            if (!FGate.Cancelled())
                throw;
            FGate.Keep(std::current_exception());
        }
        FGate.ThrowIfCancelled();
    }
    // Sends AOperation out of OutputPin as a call out.
    void Send(const IPtr<IPNNotifyOperation>& AOperation);
    // Makes the clock generator when the player is its own pump on the
    // internal clock; a running one is kept when its interval is that of the
    // current blocks, else rebuilt. Removes it otherwise.
    void StartClock();
    // One block's duration in units of 100 ns, at least 1 ms: the interval
    // of the clock generator.
    Int64 ClockInterval() const;
    // Removes the clock generator; from another thread than its own it waits
    // for the running block (a call out; the main thread dispatches its
    // messages meanwhile).
    void StopClock();
    void PumpBlock();
    // Sends a pump request for the chain and takes the answer: the player
    // drives the chain, or FMasterPump does.
    void RequestPump(Single ADesiredRate);
    // AUnits x 10^7 / AUnitsPerSecond rounded down: the duration in units of
    // 100 ns of AUnits units of which AUnitsPerSecond make a second.
    static Int64 DurationOf(Int64 AUnits, Int64 AUnitsPerSecond);
    // A new carry-over buffer of BufferSize frames in the format of the blocks.
    IPtr<TSNAudioBuffer> NewBlockBuffer(Integer AFrames);
    // The frames of one block of the running playback: the length of the
    // carry-over buffer made at its start (BufferSize before any start).
    Integer BlockFrames() const;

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
    // FClockGen's interval in units of 100 ns.
    Int64 FClockInterval = 0;
    TDFMainThreadNotify* FStopNotify = nullptr;
    TDFMainThreadNotify* FStoppingNotify = nullptr;
    TDFMainThreadNotify* FProcessNotify = nullptr;
    std::atomic<bool> FOpened{false};
    std::atomic<bool> FIsPump{false};
    Real FPumpFrameRate = 0;
    TObject* FMasterPump = nullptr;
    bool FFirstRequest = true;
    bool FFirstBuffer = false;
    bool FRunning = false;
    Cardinal FLastOperationID = 0;
    // Blocks owed to the master pump: its requests during a slave's start,
    // sent when the start ends (or at Resume when paused).
    Integer FPumpCounter = 0;
    // The end of the data was posted to the main thread; no blocks until a
    // rewind or a new start. Cleared by both and by closing, so that the
    // main thread stops only a file whose end is still pending.
    bool FEndPosted = false;
    // OnStop has run, or runs, for the open file.
    bool FStopHandled = false;
    // The last read found no more frames (as opposed to a read error).
    bool FSourceEnded = false;
    // The format of the last start announced downstream.
    TSNWaveFormatExtensible FAnnouncedFormat{};

private:
    // The arguments of a step.
    struct TStepArgs {
        Int64 Value = 0;
        IPtr<IPNNotifyOperation> Operation;
        std::shared_ptr<TPNNotifyResult> Result; // of an operation passed on
    };
    // Ends every call into the player from outside: when the calling thread
    // has left its last call and a Free was deferred to that moment, the
    // player is freed here. Otherwise nothing of the player is touched: a
    // Free on another thread may have deleted it once the call's frame
    // ended.
    struct TFreeCheck {
        TSNCommonPlayer* Player;
        const TSNPlayerGate* Gate = &Player->FGate;
        ~TFreeCheck() {
            if (TSNPlayerGate::DeferredFreeDue(Gate))
                Player->FinishDeferredFree();
        }
    };
    // A call into the player from outside, in a frame of AKind (see
    // TSNPlayerGate), for the life of the object.
    struct TEntry : TFreeCheck {
        TEntry(TSNCommonPlayer* APlayer, TSNPlayerGate::TFrameKind AKind)
            : TFreeCheck{APlayer}, Frame(APlayer->FGate, AKind) {}
        explicit operator bool() const { return bool(Frame); }
        TSNPlayerGate::TFrame Frame;
    };
    // Runs ARun (which takes the lock and calls Dispatch) as a request of
    // AKind through the gate.
    void Request(TSNPlayerGateKind AKind, std::function<void()> ARun);
    // The write lock for a request's run; a request that a stop cancelled
    // while it waited for the lock ends there (the cancellation is thrown).
    IPtr<IPNLockSection> RequestLock();
    // Runs the step the table gives ARequest in the current state, then
    // settles the state from what the step left (under the write lock).
    void Dispatch(TSNPlayerRequest ARequest, const TStepArgs& AArgs);
    void Dispatch(TSNPlayerRequest ARequest);
    // The stable state that the open file, the stream and Paused give.
    void Settle();
    // Stores Enabled and sets EnablePin (a call out). One thread at a time
    // writes the pin: a stop that cancels a request inside its write leaves
    // its value to that writer, which writes the newest value last, so the
    // pin's partners end with Enabled's value in the order it was stored.
    void StoreEnabled(Boolean AValue);
    // The pin writer's loop: writes FEnablePinWanted until no newer value
    // came meanwhile. Inside a request's run (StoreEnabled's call out): a
    // partner's exception is kept for the request's caller (the gate's
    // Keep), and the step goes on.
    void WriteEnablePin();
    // The steps (see SNPlayerSteps).
    void StartStep(bool AFromDownstream);
    void SwitchStep();
    // OnStop (once per file), the clock, the file and the stream downstream,
    // each once: a stop that cancelled another one finishes what it began.
    void StopNow(bool ASendStop, bool AEndStop);
    void PauseStep();
    void ResumeStep();
    void CloseStep();
    // Pumps the blocks owed to the master pump.
    void PumpOwedBlocks();
    // The reader's DoClose; the end posted for the file and its OnStop are
    // forgotten with it. Under the write lock.
    void CloseSource();
    void FinishDeferredFree();
    // The part of Free that runs once every other thread has left.
    void FreeStep();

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

    friend class TSNAudioPlayerSegment;
    TSNPlayerGate FGate{FLock};
    std::atomic<TSNPlayerState> FState{psClosed}; // written under FLock
    // Steps run so far (a block that gave the lock up downstream ends when
    // a request ran meanwhile).
    Cardinal FRequestSerial = 0;
    // Files closed so far, and the count a stop from downstream was posted
    // at: a stop posted for a file closed since is dropped.
    std::atomic<Cardinal> FCloses{0};
    std::atomic<Cardinal> FStopPostedAt{0};
    // A Free was deferred to the end of a thread's calls into the player.
    std::atomic<bool> FFreeDeferred{false};
    // OnStop's exception of BeforeDestruction, for DeferDelete.
    std::exception_ptr FFreeException;
    // The value EnablePin is to take, its serial number, and whether a
    // thread is writing the pin (WriteEnablePin). A leaf lock, never held
    // while the pin is written.
    std::mutex FEnablePinLock;
    Boolean FEnablePinWanted = true; // guarded by FEnablePinLock
    Cardinal FEnablePinSerial = 0;   // guarded by FEnablePinLock
    bool FEnablePinWriting = false;  // guarded by FEnablePinLock
};
