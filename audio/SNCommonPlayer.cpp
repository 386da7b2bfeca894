#include "audio/SNCommonPlayer.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

#include "platform/core/PlatformSync.h"
#include "platform/streaming/PlatformFiler.h"

namespace {

// The player whose clock generator runs a block on this thread, if any.
thread_local const TObject* TickingPlayer = nullptr;

// Holds a variable at a value for the life of the guard, then puts the old
// value back (also when an event handler throws).
template <class TVar, class TValue> class TScopedValue {
public:
    TScopedValue(TVar& AVar, TValue AValue) : FVar(AVar), FOld(AVar) { FVar = AValue; }
    ~TScopedValue() { FVar = FOld; }
    TScopedValue(const TScopedValue&) = delete;
    TScopedValue& operator=(const TScopedValue&) = delete;

private:
    TVar& FVar;
    TValue FOld;
};

// Runs steps that must all run even when one of them throws (an OnStop
// handler): the first exception is kept, and Rethrow passes it on once the
// last step has run.
class TDeferredException {
public:
    template <class TStep> void Run(TStep&& AStep) {
        try {
            AStep();
        } catch (...) {
            if (!FException)
                FException = std::current_exception();
        }
    }
    void Rethrow() {
        if (FException)
            std::rethrow_exception(std::exchange(FException, nullptr));
    }
    // The kept exception, for a caller that passes it on later; none is kept after.
    std::exception_ptr Take() { return std::exchange(FException, nullptr); }

private:
    std::exception_ptr FException;
};

// The write lock of APlayer's lock for a request that changes the player. A
// request that passes a stop lock would run beside the stop unlocked: it
// waits until no stop lock is held and tries again, except on APlayer's own
// clock thread (a block's handler), which the stop may be waiting for: there
// it gets no section, and skips its work (the stop wins).
IPtr<IPNLockSection> WriteLockAfterStopOf(const IPtr<ICBLock>& ALock, const TObject* APlayer) {
    for (;;) {
        IPtr<IPNLockSection> S = ALock->WriteLock();
        if (S || TickingPlayer == APlayer)
            return S;
        // Polled: stops are rare and short, and the lock has no wait for them.
        while (ALock->Instance()->InStopCount() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

// TSNAudioPlayerSegment

TSNAudioPlayerSegment::TSNAudioPlayerSegment(TComponent* AOwner, const IPtr<ICBLock>& ALock)
    : TCBPersistent(AOwner, ALock) {}

void TSNAudioPlayerSegment::SetStartSample(Int64 AValue) { SetEnd(FStartSample, AValue, true); }

void TSNAudioPlayerSegment::SetStopSample(Int64 AValue) { SetEnd(FStopSample, AValue, false); }

void TSNAudioPlayerSegment::SetEnd(std::atomic<Int64>& AField, Int64 AValue, bool AIsStart) {
    IPtr<IPNLockSection> S = WriteLockAfterStopOf(FLock, FOwnerProperty);
    AValue = std::max<Int64>(AValue, 0);
    if (!S || AValue == AField.load())
        return;
    AField.store(AValue);
    // The other end follows so that start <= stop holds.
    if (FStopSample.load() < FStartSample.load())
        (AIsStart ? FStopSample : FStartSample).store(AValue);
    PropertyChanged();
}

void TSNAudioPlayerSegment::SetEnabled(Boolean AValue) {
    IPtr<IPNLockSection> S = WriteLockAfterStopOf(FLock, FOwnerProperty);
    if (!S || AValue == FEnabled.load())
        return;
    FEnabled.store(AValue);
    PropertyChanged();
}

void TSNAudioPlayerSegment::DefineProperties(TFiler& Filer) {
    TCBPersistent::DefineProperties(Filer);
    Filer.DefineProperty("StartFrame", [this](TReader& R) { SetStartSample(R.ReadInteger()); }, nullptr, false);
    Filer.DefineProperty("StopFrame", [this](TReader& R) { SetStopSample(R.ReadInteger()); }, nullptr, false);
}

// TSNCommonPlayer

TSNCommonPlayer::TSNCommonPlayer(TComponent* AOwner) : TCBComponent(AOwner) {
    if (!InState(TComponentStateFlag::csDesigning)) {
        FProcessNotify = Create<TDFMainThreadNotify>(MakeMethod<&TSNCommonPlayer::ProgressNotified>(this));
        FStopNotify = Create<TDFMainThreadNotify>(MakeMethod<&TSNCommonPlayer::StopNotified>(this));
        FStoppingNotify = Create<TDFMainThreadNotify>(MakeMethod<&TSNCommonPlayer::StoppingNotified>(this));
    }
    FPlaySegment = Create<TSNAudioPlayerSegment>(this, FLock);
    FOutputPin = Create<TSNPNAudioSourcePin>(this, FLock, nullptr,
                                             MakeMethod<&TSNCommonPlayer::OutputNotification>(this));
    FFileNamePin = Create<TPNStringSinkPin>(this, FLock, MakeMethod<&TSNCommonPlayer::FileNamePinChanged>(this),
                                            nullptr);
    FProgressPin = Create<TPNInt64TimeRangedStatePin>(
        this, FLock, MakeMethod<&TSNCommonPlayer::ProgressPinChanged>(this), TPNInt64DateTimeRangeChangeEvent{},
        nullptr);
    FEnablePin = Create<TPNBoolStatePin>(this, FLock, MakeMethod<&TSNCommonPlayer::EnablePinChanged>(this), nullptr);
    FEnablePin->SetValue(true);
    FPausePin = Create<TPNBoolStatePin>(this, FLock, MakeMethod<&TSNCommonPlayer::PausePinChanged>(this), nullptr);
    FClockPin = Create<TPNClockSinkPin>(this, FLock, MakeMethod<&TSNCommonPlayer::ClockTick>(this),
                                        MakeMethod<&TSNCommonPlayer::ClockNotification>(this), nullptr);
    FOutputPin->FunctionSources()->Add(FClockPin);
}

void TSNCommonPlayer::BeforeDestruction() {
    // Every step runs also when OnStop throws: the player is deleted stopped,
    // without a clock, and the exception comes after (see DeferDelete).
    TDeferredException Exception;
    {
        IPtr<IPNLockSection> S = FLock->StopLock();
        Exception.Run([&] { StopNow(true, true, false); });
        StopClock();
    }
    FOutputPin->Disconnect();
    TCBComponent::BeforeDestruction();
    FFreeException = Exception.Take();
}

bool TSNCommonPlayer::DeferDelete() {
    if (!FFreeException)
        return TCBComponent::DeferDelete();
    // Nothing of the player is touched after the delete: Free returns
    // through the exception.
    const std::exception_ptr Exception = std::exchange(FFreeException, nullptr);
    delete this;
    std::rethrow_exception(Exception);
}

TSNCommonPlayer::~TSNCommonPlayer() {
    // Closed in BeforeDestruction, while the reader's part still existed.
    StopClock();
    FreePinsAndNotifiers();
}

void TSNCommonPlayer::FreePinsAndNotifiers() {
    ::Free(FPlaySegment);
    ::Free(FOutputPin);
    ::Free(FFileNamePin);
    ::Free(FProgressPin);
    ::Free(FEnablePin);
    ::Free(FPausePin);
    ::Free(FClockPin);
    ::Free(FProcessNotify);
    ::Free(FStopNotify);
    ::Free(FStoppingNotify);
}

void TSNCommonPlayer::InitComponent() {
    TCBComponent::InitComponent();
    if (GetEnabled())
        BeginPlayback(false);
}

void TSNCommonPlayer::SetEnabled(Boolean AValue) {
    IPtr<IPNLockSection> S = WriteLockAfterStop();
    if (!S)
        return;
    if (AValue == FEnabled && !(FEnabled && !FOpened))
        return;
    FEnabled = AValue;
    if (AValue) {
        if (!InState(TComponentStateFlag::csDesigning) && !InState(TComponentStateFlag::csLoading)) {
            const Cardinal Stops = FStopsBegun.load();
            BeginPlayback(false);
            // A stop that began while the start called downstream wins, and
            // sets the pin itself.
            if (StopBeganSince(Stops))
                return;
        }
        FEnablePin->SetValue(true);
        return;
    }
    // The stop completes and the pin follows also when OnStop throws; its
    // exception comes after.
    TDeferredException Exception;
    Exception.Run([&] { StopNow(true, true, FRestartOnNewFile); });
    FEnablePin->SetValue(false);
    Exception.Rethrow();
}

std::string TSNCommonPlayer::GetFileName() const {
    std::lock_guard<std::mutex> G(FCopyLock);
    return FFileName;
}

void TSNCommonPlayer::SetFileName(std::string AValue) {
    IPtr<IPNLockSection> S = WriteLockAfterStop();
    if (!S || AValue == FFileName)
        return;
    {
        std::lock_guard<std::mutex> G(FCopyLock);
        FFileName = std::move(AValue);
    }
    if (!FEnabled)
        return;
    if (FRestartOnNewFile) {
        // The new file starts also when the old one's OnStop throws; its
        // exception comes after.
        TDeferredException Exception;
        Exception.Run([&] { SetEnabled(false); });
        Exception.Run([&] { SetEnabled(true); });
        Exception.Rethrow();
    } else if (!InState(TComponentStateFlag::csDesigning) && !InState(TComponentStateFlag::csLoading)) {
        SwitchFile();
    }
}

void TSNCommonPlayer::SwitchFile() {
    // A switch whose OnStop runs opens the name written meanwhile when it
    // takes the lock back.
    if (FSwitchInOnStop.load()) {
        FSwitchWantedAt.store(FStopsBegun.load());
        return;
    }
    // A stop under way wins: it closes the file, and the name waits for the
    // next start.
    if (StopUnderway())
        return;
    // The switch stops the old file, and counts as a stop: a start that has
    // given the lock up meanwhile ends when it takes it back, and the switch
    // starts the new file itself.
    const Cardinal Stops = FStopsBegun.fetch_add(1) + 1;
    // The old file is stopped and closed here and now: a stop deferred to
    // the main thread would close the file opened next. OnStop is a call out
    // of the player and runs with its lock given up, so that the handler may
    // wait for another thread that uses the player meanwhile (a block's
    // handler on the clock thread reading CurrentSample). Requests of other
    // threads then take the lock rather than pass it, as they would under a
    // stop lock: no block runs unlocked into the close below. An OnStop that
    // throws does not end the switch: its exception comes once the new file
    // is open.
    TDeferredException Exception;
    if (FOpened && FOnStop && !FStopHandled.exchange(true)) {
        FSwitchWantedAt.store(Stops);
        {
            TScopedValue InOnStop(FSwitchInOnStop, true);
            IPtr<IPNLockSection> Unlocked = FLock->UnlockAll();
            Exception.Run([&] { FOnStop(this); });
        }
        // A stop that began meanwhile has closed the file, or will: it wins,
        // unless a name was written or a start made after it.
        if (StopBeganSince(FSwitchWantedAt.load())) {
            Exception.Rethrow();
            return;
        }
    }
    if (FEnabled) {
        if (FOpened) {
            FFirstRequest = true;
            CloseSource();
        }
        const Cardinal BeforeStart = FStopsBegun.load();
        Exception.Run([&] { BeginPlayback(false); });
        // A new file that did not open leaves the player closed, and a
        // closed player keeps no clock (the open error is reported as ever).
        // A stop that began meanwhile has done both.
        if (!StopBeganSince(BeforeStart) && !FOpened)
            StopClock();
    }
    Exception.Rethrow();
}

void TSNCommonPlayer::SetPaused(Boolean AValue) {
    IPtr<IPNLockSection> S = WriteLockAfterStop();
    if (!S || AValue == FPaused)
        return;
    if (AValue)
        Pause();
    else
        Resume();
}

void TSNCommonPlayer::SetPlaySegment(TSNAudioPlayerSegment* AValue) {
    if (AValue && AValue != FPlaySegment)
        FPlaySegment->Assign(AValue);
}

TSNWaveFormatExtensible TSNCommonPlayer::WaveFormat() {
    return FOpened ? CopyOfWaveFormat() : TSNWaveFormatExtensible{};
}

void TSNCommonPlayer::SetWaveFormat(const TSNWaveFormatExtensible& AFormat) {
    std::lock_guard<std::mutex> G(FCopyLock);
    FWaveFormat = AFormat;
}

TSNWaveFormatExtensible TSNCommonPlayer::CopyOfWaveFormat() const {
    std::lock_guard<std::mutex> G(FCopyLock);
    return FWaveFormat;
}

void TSNCommonPlayer::SetCurrentSample(Int64 AValue) {
    IPtr<IPNLockSection> S = WriteLockAfterStop();
    if (!S)
        return;
    FSample = AValue;
    Rewind();
    FOutputPin->Notify(NewOperation<TPNFlushStreamOperation>());
}

Int64 TSNCommonPlayer::CurrentTime() {
    const Cardinal Rate = CopyOfWaveFormat().Format.nSamplesPerSec;
    return Rate == 0 ? 0 : FSample.load() * 10000000 / Int64(Rate);
}

void TSNCommonPlayer::SetCurrentTime(Int64 AValue) {
    IPtr<IPNLockSection> S = WriteLockAfterStop();
    if (!S)
        return;
    const Cardinal Rate = FWaveFormat.Format.nSamplesPerSec;
    FSample = Rate == 0 ? 0 : AValue * Int64(Rate) / 10000000;
    Rewind();
}

Int64 TSNCommonPlayer::DurationTime() {
    const Cardinal Rate = CopyOfWaveFormat().Format.nSamplesPerSec;
    return Rate == 0 ? 0 : FLength.load() * 10000000 / Int64(Rate);
}

void TSNCommonPlayer::Pump() {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (FClockSource == csExternal || FPaused)
        PumpBlock();
}

void TSNCommonPlayer::Pause() {
    IPtr<IPNLockSection> S = WriteLockAfterStop();
    if (!S || FPaused)
        return;
    FPaused = true;
    FPausePin->SetValue(true);
    if (InState(TComponentStateFlag::csDesigning))
        return;
    if (FEnabled)
        FOutputPin->Notify(NewOperation<TPNDFPauseOperation>());
    StopClock();
}

void TSNCommonPlayer::Resume() {
    IPtr<IPNLockSection> S = WriteLockAfterStop();
    if (!S || !FPaused)
        return;
    FPaused = false;
    FPausePin->SetValue(false);
    if (InState(TComponentStateFlag::csDesigning) || !FEnabled)
        return;
    FOutputPin->Notify(NewOperation<TPNDFResumeOperation>());
    PumpBlock();
    // A stop meanwhile cleared the clock, and blocks skip it.
    (void)StartClock();
    while (FPumpCounter > 0) {
        --FPumpCounter;
        PumpBlock();
    }
}

void TSNCommonPlayer::Open() {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (!FOpened)
        DoOpen();
}

void TSNCommonPlayer::Close() {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (!FOpened)
        return;
    // A stop too: a start that has given the lock up meanwhile ends there.
    FStopsBegun.fetch_add(1);
    FOutputPin->EndStop();
    FRunning = false;
    CloseSource();
    // A closed player keeps no clock.
    StopClock();
}

bool TSNCommonPlayer::RequestPump(Single ADesiredRate) {
    IPtr<IPNNotifyOperation> Op = NewOperation<TPNPumpRequestOperation>(this, ptMaster, FPumpPriority, ADesiredRate);
    if (!NotifyUnlessStopped(Op))
        return false;
    auto* Request = OperationOf<TPNPumpRequestOperation>(Op);
    if (Request->Pump == this) {
        FPumpFrameRate = Request->DesiredRate;
        FIsPump = true;
    } else {
        FIsPump = false;
        FMasterPump = Request->Pump;
    }
    return true;
}

void TSNCommonPlayer::BeginPlayback(bool ASendStart) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    // While a switch's OnStop runs, a start is left to that switch: a file
    // opened now could get its own OnStop beside the running one.
    if (FSwitchInOnStop.load()) {
        FSwitchWantedAt.store(FStopsBegun.load());
        return;
    }
    if (FClockSource == csExternal) {
        FIsPump = true;
        DoStart(ASendStart);
        return;
    }
    if (!RequestPump(1.0f))
        return;
    if (FIsPump) {
        DoStart(ASendStart);
        return;
    }
    TScopedValue InStartPump(FInStartPump, true);
    DoStart(ASendStart);
}

Int64 TSNCommonPlayer::ClockInterval() const {
    // At least 1 ms per block: a zero or negative interval would tick without end.
    return std::max<Int64>(FBlockInterval > 0 ? FBlockInterval : Int64(FFrameDelay) * 10000, 10000);
}

bool TSNCommonPlayer::StartClock() {
    const Cardinal Stops = FStopsBegun.load();
    while (FClockGen.load()) {
        // A generator runs already (a new file without a restart, or a start
        // from downstream): it is kept, and with it its phase, while the
        // blocks last as long.
        if (!FIsPump || FClockSource != csInternal || FClockInterval.load() == ClockInterval())
            return true;
        // Blocks of another duration: the generator is torn down as a stop
        // does it (from its own thread it frees itself after the running
        // block) and a new one is made. The teardown may give the lock up
        // while it waits: whoever ran meanwhile may have stopped or paused
        // the player, or started a generator of their own.
        StopClock();
        if (StopBeganSince(Stops))
            return false;
        if (!FOpened || FPaused || !FEnabled)
            return true;
    }
    // A closed player needs no clock (it is made when a file opens), and a
    // stop under way clears the clock or has cleared it: a generator made
    // now would tick on after it.
    if (!FIsPump || FClockSource != csInternal || StopUnderway() || !FOpened)
        return true;
    const Int64 Interval = ClockInterval();
    FClockInterval.store(Interval);
    FClockGen.store(Create<TDFClockGen>(this, Interval, MakeMethod<&TSNCommonPlayer::ClockGenTick>(this)));
    return true;
}

void TSNCommonPlayer::StopClock() {
    TDFClockGen* Gen = FClockGen.exchange(nullptr);
    if (!Gen)
        return;
    // On the generator's own thread (a handler downstream stopped or paused
    // the player): it ends after this block and frees itself.
    if (Gen->ThreadID() == CurrentThreadId()) {
        Gen->Terminate();
        return;
    }
    // The generator's thread may be inside a block that has given the
    // component lock up around a call downstream and waits to take it back:
    // the levels this thread holds are given up while it waits for that block.
    IPtr<IPNLockSection> Unlocked = FLock->UnlockAll();
    Gen->Free();
}

void TSNCommonPlayer::ClockGenTick() {
    TScopedValue Ticking(TickingPlayer, static_cast<const TObject*>(this));
    // No block while a stop is under way (see PumpBlock).
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (S && !FPaused)
        PumpBlock();
}

Int64 TSNCommonPlayer::DurationOf(Int64 AUnits, Int64 AUnitsPerSecond) {
    constexpr Int64 UnitsOf100ns = 10000000;
    if (AUnits <= 0 || AUnitsPerSecond <= 0)
        return 0;
    // Whole seconds and the rest apart, so that no product overflows (the
    // rest is below the rate, and rates stay below 2^32); durations beyond
    // the 64-bit range are held at its top.
    const Int64 Seconds = AUnits / AUnitsPerSecond;
    const Int64 Rest = AUnits % AUnitsPerSecond;
    if (Seconds > (std::numeric_limits<Int64>::max() - UnitsOf100ns) / UnitsOf100ns)
        return std::numeric_limits<Int64>::max();
    return Seconds * UnitsOf100ns + Rest * UnitsOf100ns / AUnitsPerSecond;
}

IPtr<TSNAudioBuffer> TSNCommonPlayer::NewBlockBuffer(Integer AFrames) {
    const TSNWaveFormatExtensible& F = FWaveFormat;
    return TSNAudioBuffer::CreateSizeEx(Integer(F.Format.nSamplesPerSec), F.wValidBitsPerSample, F.Format.nChannels,
                                        AFrames, TSNSpeakers::FromBits(F.dwChannelMask));
}

void TSNCommonPlayer::PumpBlock() {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    // A block that passed a stop, or that comes while a stop on another
    // thread has given the lock up around a call, is skipped: the stop closes
    // the file, and would close it under the block's read.
    if (!S || StopUnderway() || !FEnabled)
        return;
    if (FPaused) {
        if (FInStartPump)
            FPumpCounter = 2;
        return;
    }
    // Once the end is posted, no more blocks until the stop or a new start.
    if (FEndPosted)
        return;
    if (FSample <= FStopSample) {
        BufferHook();
        IPtr<TSNAudioBuffer> Buffer;
        FSourceEnded = false;
        if (FOpened)
            ReadBuffer(FSample, Buffer);
        if (!Buffer) {
            // A read error is skipped (the next tick tries again); a source
            // that has nothing more ends (an empty file, or fewer frames than
            // its header promised).
            if (!FSourceEnded)
                return;
            FSample = FStopSample + 1;
        } else if (FOutputPin->IsConnected())
            FOutputPin->SubmitBuffer(Buffer.Get());
    }
    if (FSample > FStopSample) {
        if (FLoop && !FSourceEnded) {
            FSample = FStartSample.load();
            Rewind();
        } else {
            FSample = std::max<Int64>(FStopSample, 0);
            FEndPosted = true;
            if (FStoppingNotify)
                FStoppingNotify->Notify(false);
        }
    }
}

void TSNCommonPlayer::ReadBuffer(Int64, IPtr<TSNAudioBuffer>& ABuffer) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    ABuffer = nullptr;
    if (!FOutputPin->IsConnected())
        return;
    const Int64 End = std::min<Int64>(FSample + FBufferSize, FLength);
    if (End <= FSample) {
        FSourceEnded = true;
        return;
    }
    const Integer Count = Integer(End - FSample);
    ABuffer = NewBlockBuffer(FBufferSize);
    Integer Got = 0;
    // Takes N frames of the carry-over buffer into ABuffer at Got.
    auto Take = [&](Integer N) {
        FInternalBuffer->CopyChannelsTo(FInternalPosition, ABuffer.Get(), Got, N);
        Got += N;
        FInternalPosition += N;
        if (FInternalPosition >= FInternalSize)
            FInternalPosition = 0;
    };
    if (FInternalPosition == 0) {
        Got = ReadSamples(ABuffer->Write(), FBufferSize);
        if (Got <= 0) {
            FSourceEnded = Got == 0;
            ABuffer = nullptr;
            Got = 0;
        } else {
            while (Got < FBufferSize) {
                FInternalSize = ReadSamples(FInternalBuffer->Write(), FBufferSize);
                if (FInternalSize < 1) {
                    ABuffer->Resize(Cardinal(Got), true);
                    FInternalPosition = 0;
                    break;
                }
                FInternalPosition = 0;
                Take(std::min(FBufferSize - Got, FInternalSize));
            }
        }
    } else if (FInternalSize > 0) {
        Take(std::min(Count, FInternalSize - FInternalPosition));
        while (Got != Count) {
            FInternalSize = ReadSamples(FInternalBuffer->Write(), Count);
            if (FInternalSize < 1)
                break;
            FInternalPosition = 0;
            Take(std::min(Count - Got, FInternalSize));
        }
        if (Got < FBufferSize)
            ABuffer->Resize(Cardinal(Got), true);
    }
    FSample += Got;
    if (FProcessNotify && (FOnProgress || FProgressPin->IsConnected()))
        FProcessNotify->Notify(false);
}

void TSNCommonPlayer::Rewind() {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    FInternalPosition = 0;
    FEndPosted = false;
}

void TSNCommonPlayer::ProgressNotified(TObject*) {
    Int64 First, Last, Sample;
    Cardinal Rate;
    {
        IPtr<IPNLockSection> S = FLock->ReadLock();
        First = FStartSample;
        Last = FStopSample;
        Sample = FSample;
        Rate = CopyOfWaveFormat().Format.nSamplesPerSec;
    }
    if (FOnProgress)
        FOnProgress(this, First, Last, Sample);
    auto Days = [Rate](Int64 AFrames) { return TDateTime(Rate == 0 ? 0.0 : double(AFrames) / Rate / 86400.0); };
    FProgressPin->SubmitValueRange(Sample, First, Last, Days(First), Days(Last));
}

void TSNCommonPlayer::RequestStop(bool ASendStop, bool ADestroyTimer, bool AEndStop) {
    IPtr<IPNLockSection> S = FLock->StopLock();
    // A stop that runs already (see StopNow) closes the file.
    if (FStopRunning.load() || !FOpened)
        return;
    FRequestSendStop = ASendStop;
    FRequestDestroyTimer = ADestroyTimer;
    FIsEndStop = AEndStop;
    if (FStopNotify)
        FStopNotify->Notify(false);
    else
        StopNow(ASendStop, ADestroyTimer, AEndStop);
}

void TSNCommonPlayer::StopNotified(TObject*) {
    IPtr<IPNLockSection> S = FLock->StopLock();
    // Disabled after an end-stop also when OnStop throws; its exception goes
    // on to the message loop after.
    TDeferredException Exception;
    Exception.Run([&] { StopNow(FRequestSendStop, FRequestDestroyTimer, FIsEndStop); });
    if (FIsEndStop)
        FEnabled = false;
    Exception.Rethrow();
}

void TSNCommonPlayer::StoppingNotified(TObject*) {
    // Only an end still pending for the open file stops it: the end of a
    // file closed, rewound or being left for a new one since it was posted
    // is dropped, so that it never stops the file played next.
    IPtr<IPNLockSection> S = WriteLockAfterStop();
    if (!S || !FEndPosted || FSwitchInOnStop.load())
        return;
    // The end of the data always ends the stream downstream with an end-stop,
    // so codecs drain and outputs play what they hold.
    RequestStop(true, true, true);
}

void TSNCommonPlayer::StopNow(bool ASendStop, bool ADestroyTimer, bool AEndStop) {
    IPtr<IPNLockSection> S = FLock->StopLock();
    // Every stop counts, also one that finds nothing open or another stop
    // running: a request that has given the lock up meanwhile (a start, a
    // switch's OnStop) ends when it takes it back, and the stop wins.
    FStopsBegun.fetch_add(1);
    // Parts of a stop run with the lock given up (waiting for the clock
    // thread, calling downstream), and a stop lock taken meanwhile gets it: a
    // stop that finds another one running leaves the file to that one.
    // Meanwhile no block runs and no clock is made (StopUnderway).
    if (FStopRunning.load())
        return;
    if (!FOpened) {
        // Nothing to stop; a clock left with the closed player goes.
        if (ADestroyTimer)
            StopClock();
        return;
    }
    TScopedValue Running(FStopRunning, true);
    FFirstRequest = true;
    // The stop completes also when OnStop throws; its exception comes after.
    TDeferredException Exception;
    if (FOnStop && !FStopHandled.exchange(true))
        Exception.Run([&] { FOnStop(this); });
    if (ADestroyTimer)
        StopClock();
    if (ASendStop) {
        if (AEndStop)
            FOutputPin->EndStop();
        else
            FOutputPin->Stop();
        FRunning = false;
    }
    CloseSource();
    Exception.Rethrow();
}

void TSNCommonPlayer::CloseSource() {
    DoClose();
    FOpened = false;
    FEndPosted = false;
    FStopHandled.store(false);
}

bool TSNCommonPlayer::StopUnderway() const {
    return FStopRunning.load() || FLock->Instance()->OwningThread() != CurrentThreadId();
}

bool TSNCommonPlayer::StopBeganSince(Cardinal AStops) const {
    return FStopsBegun.load() != AStops || FLock->Instance()->OwningThread() != CurrentThreadId();
}

bool TSNCommonPlayer::NotifyUnlessStopped(const IPtr<IPNNotifyOperation>& AOperation) {
    const Cardinal Stops = FStopsBegun.load();
    FOutputPin->Notify(AOperation);
    return !StopBeganSince(Stops);
}

IPtr<IPNLockSection> TSNCommonPlayer::WriteLockAfterStop() { return WriteLockAfterStopOf(FLock, this); }

TPNNotifyResult TSNCommonPlayer::OutputNotification(TPNBasicPin*, PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                                    TPNNotifyState) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (OperationOf<TPNStartSampleRateOperation>(Operation)) {
        // A start that comes while a stop runs (the lock passed), or that a
        // stop overtakes while it calls downstream, ends there and is not
        // passed on: the stop wins.
        if (!S)
            return {};
        if (FSwitchInOnStop.load())
            FSwitchWantedAt.store(FStopsBegun.load()); // left to the switch, as in BeginPlayback
        else {
            const Cardinal Stops = FStopsBegun.load();
            DoStart(false);
            if (StopBeganSince(Stops))
                return {};
        }
    } else if (OperationOf<TPNStopOperation>(Operation))
        RequestStop(true, true, false);
    else if (auto* Pump = OperationOf<TPNMasterPumpOperation>(Operation)) {
        MasterPumpReceived(Pump->Pump, Operation->Instance()->OperationID());
        return {};
    }
    return FOutputPin->Notify(Operation);
}

void TSNCommonPlayer::MasterPumpReceived(TObject* APump, Cardinal AOperationID) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    // No block while a stop is under way (see PumpBlock).
    if (!S)
        return;
    if (!FIsPump && APump == FMasterPump && (AOperationID != FLastOperationID || FFirstRequest))
        PumpBlock();
    FFirstRequest = false;
    FLastOperationID = AOperationID;
}

void TSNCommonPlayer::ClockTick(TPNPin*) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (FPaused || (FIsPump && FClockSource == csExternal))
        PumpBlock();
}

TPNNotifyResult TSNCommonPlayer::ClockNotification(TPNBasicPin*, PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                                   TPNNotifyState) {
    if (OperationOf<TPNClockOperation>(Operation))
        return {};
    bool Needed;
    {
        IPtr<IPNLockSection> S = FLock->ReadLock();
        Needed = FEnabled && !FPaused;
    }
    return FClockPin->Notify(NewOperation<TPNClockNeededOperation>(Needed));
}
