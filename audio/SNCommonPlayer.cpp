#include "audio/SNCommonPlayer.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "platform/core/PlatformSync.h"
#include "platform/msgloop/PlatformMessageLoop.h"
#include "platform/streaming/PlatformFiler.h"

// TSNAudioPlayerSegment

TSNAudioPlayerSegment::TSNAudioPlayerSegment(TComponent* AOwner, const IPtr<ICBLock>& ALock)
    : TCBPersistent(AOwner, ALock) {}

void TSNAudioPlayerSegment::SetStartSample(Int64 AValue) { SetEnd(FStartSample, AValue, true); }

void TSNAudioPlayerSegment::SetStopSample(Int64 AValue) { SetEnd(FStopSample, AValue, false); }

void TSNAudioPlayerSegment::SetEnd(std::atomic<Int64>& AField, Int64 AValue, bool AIsStart) {
    AValue = std::max<Int64>(AValue, 0);
    Write([this, &AField, AValue, AIsStart] {
        if (AValue == AField.load())
            return;
        AField.store(AValue);
        // The other end follows so that start <= stop holds.
        if (FStopSample.load() < FStartSample.load())
            (AIsStart ? FStopSample : FStartSample).store(AValue);
        PropertyChanged();
    });
}

void TSNAudioPlayerSegment::SetEnabled(Boolean AValue) {
    Write([this, AValue] {
        if (AValue == FEnabled.load())
            return;
        FEnabled.store(AValue);
        PropertyChanged();
    });
}

void TSNAudioPlayerSegment::Write(std::function<void()> AWrite) {
    auto* Player = dynamic_cast<TSNCommonPlayer*>(FOwnerProperty);
    if (!Player) {
        IPtr<IPNLockSection> S = FLock->WriteLock();
        AWrite();
        return;
    }
    Player->Request(gkChange, [Player, W = std::move(AWrite)] {
        IPtr<IPNLockSection> S = Player->RequestLock();
        W();
        Player->Dispatch(rqSegment);
    });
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
    std::exception_ptr Exception;
    if (!FGate.Free([this] { FreeStep(); }, Exception)) {
        // Inside the player on this thread: freed when the thread leaves it
        // (FinishDeferredFree). An owner that frees its components goes on.
        FFreeDeferred.store(true);
        if (Owner())
            Owner()->RemoveComponent(this);
        return;
    }
    FOutputPin->Disconnect();
    TCBComponent::BeforeDestruction();
    FFreeException = Exception;
}

bool TSNCommonPlayer::DeferDelete() {
    if (FFreeDeferred.load())
        return true;
    if (!FFreeException)
        return TCBComponent::DeferDelete();
    // Nothing of the player is touched after the delete: Free returns
    // through the exception.
    const std::exception_ptr Exception = std::exchange(FFreeException, nullptr);
    delete this;
    std::rethrow_exception(Exception);
}

void TSNCommonPlayer::FinishDeferredFree() {
    FFreeDeferred.store(false);
    BeforeDestruction();
    // The call that freed the player has returned long ago: its exception
    // goes where an owner's destruction sends one.
    if (const std::exception_ptr Exception = std::exchange(FFreeException, nullptr)) {
        try {
            std::rethrow_exception(Exception);
        } catch (...) {
            Application()->HandleException(this);
        }
    }
    delete this;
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

std::string TSNCommonPlayer::GetFileName() const {
    std::lock_guard<std::mutex> G(FCopyLock);
    return FFileName;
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

Int64 TSNCommonPlayer::CurrentTime() {
    const Cardinal Rate = CopyOfWaveFormat().Format.nSamplesPerSec;
    return Rate == 0 ? 0 : FSample.load() * 10000000 / Int64(Rate);
}

Int64 TSNCommonPlayer::DurationTime() {
    const Cardinal Rate = CopyOfWaveFormat().Format.nSamplesPerSec;
    return Rate == 0 ? 0 : FLength.load() * 10000000 / Int64(Rate);
}

void TSNCommonPlayer::Send(const IPtr<IPNNotifyOperation>& AOperation) {
    CallOut([&] { FOutputPin->Notify(AOperation); });
}

void TSNCommonPlayer::RequestPump(Single ADesiredRate) {
    IPtr<IPNNotifyOperation> Op = NewOperation<TPNPumpRequestOperation>(this, ptMaster, FPumpPriority, ADesiredRate);
    Send(Op);
    auto* Request = OperationOf<TPNPumpRequestOperation>(Op);
    if (Request->Pump == this) {
        FPumpFrameRate = Request->DesiredRate;
        FIsPump = true;
    } else {
        FIsPump = false;
        FMasterPump = Request->Pump;
    }
}

void TSNCommonPlayer::BeginPlayback(bool ASendStart) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (FClockSource == csExternal)
        FIsPump = true;
    else
        RequestPump(1.0f);
    DoStart(ASendStart);
}

Int64 TSNCommonPlayer::ClockInterval() const {
    // At least 1 ms per block: a zero or negative interval would tick without end.
    return std::max<Int64>(FBlockInterval > 0 ? FBlockInterval : Int64(FFrameDelay) * 10000, 10000);
}

void TSNCommonPlayer::StartClock() {
    if (!FIsPump || FClockSource != csInternal || !FOpened) {
        StopClock();
        return;
    }
    // A generator that runs already (a new file without a restart, a start
    // from downstream) is kept, and with it its phase, while the blocks
    // last as long.
    if (FClockGen.load()) {
        if (FClockInterval == ClockInterval())
            return;
        StopClock();
    }
    FClockInterval = ClockInterval();
    FClockGen.store(Create<TDFClockGen>(this, FClockInterval, MakeMethod<&TSNCommonPlayer::ClockGenTick>(this)));
}

void TSNCommonPlayer::StopClock() {
    TDFClockGen* Gen = FClockGen.exchange(nullptr);
    if (!Gen)
        return;
    // On the generator's own thread (a handler downstream of a block): it
    // ends after this block and frees itself.
    if (Gen->ThreadID() == CurrentThreadId()) {
        Gen->Terminate();
        return;
    }
    // The running block may give the lock up downstream and take it back,
    // or wait for work it handed to the main thread: the wait is a call out.
    CallOut([Gen] {
        if (CurrentThreadId() == MainThreadID()) {
            Gen->RequestTerminate();
            while (!Gen->Finished())
                HandleMessage(1);
        }
        Gen->Free();
    });
}

void TSNCommonPlayer::ClockGenTick() {
    TEntry Entry(this, TSNPlayerGate::fkBlock);
    if (!Entry)
        return;
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (!FPaused)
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
    // Blocks run as the table says: while playing, and of the old file while
    // a switch's OnStop runs; none once the end is posted.
    const TSNPlayerState State = FState.load();
    if (!FEnabled || FPaused || (State != psPlaying && State != psSwitching) || FEndPosted)
        return;
    const Cardinal Serial = FRequestSerial;
    if (FSample <= FStopSample) {
        // A handler of the captions may make a request, which runs at once
        // when none runs: it decides what comes next.
        BufferHook();
        if (FRequestSerial != Serial)
            return;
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
        } else if (FOutputPin->IsConnected()) {
            CallOut([&] { FOutputPin->SubmitBuffer(Buffer.Get()); });
            // A request that ran meanwhile decides what comes next.
            if (FRequestSerial != Serial)
                return;
        }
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

void TSNCommonPlayer::PumpOwedBlocks() {
    while (FPumpCounter > 0) {
        --FPumpCounter;
        PumpBlock();
    }
}

void TSNCommonPlayer::ReadBuffer(Int64, IPtr<TSNAudioBuffer>& ABuffer) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    ABuffer = nullptr;
    if (!FOutputPin->IsConnected())
        return;
    // BufferSize written since the start waits for the next one: the
    // carry-over buffer holds one block of the running playback.
    const Integer Frames = BlockFrames();
    const Int64 End = std::min<Int64>(FSample + Frames, FLength);
    if (End <= FSample) {
        FSourceEnded = true;
        return;
    }
    const Integer Count = Integer(End - FSample);
    ABuffer = NewBlockBuffer(Frames);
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
        Got = ReadSamples(ABuffer->Write(), Frames);
        if (Got <= 0) {
            FSourceEnded = Got == 0;
            ABuffer = nullptr;
            Got = 0;
        } else {
            while (Got < Frames) {
                FInternalSize = ReadSamples(FInternalBuffer->Write(), Frames);
                if (FInternalSize < 1) {
                    ABuffer->Resize(Cardinal(Got), true);
                    FInternalPosition = 0;
                    break;
                }
                FInternalPosition = 0;
                Take(std::min(Frames - Got, FInternalSize));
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
        if (Got < Frames)
            ABuffer->Resize(Cardinal(Got), true);
    }
    FSample += Got;
    if (FProcessNotify && (FOnProgress || FProgressPin->IsConnected()))
        FProcessNotify->Notify(false);
}

Integer TSNCommonPlayer::BlockFrames() const {
    return FInternalBuffer ? Integer(FInternalBuffer->GetSize()) : FBufferSize.load();
}

void TSNCommonPlayer::Rewind() {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    FInternalPosition = 0;
    FEndPosted = false;
}

void TSNCommonPlayer::ProgressNotified(TObject*) {
    TEntry Entry(this, TSNPlayerGate::fkHandler);
    if (!Entry)
        return;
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

void TSNCommonPlayer::StopNotified(TObject*) {
    const Int64 PostedAt = FStopPostedAt.load();
    Request(gkStop, [this, PostedAt] { Dispatch(rqStopFromDownstream, {PostedAt, nullptr, nullptr}); });
}

void TSNCommonPlayer::StoppingNotified(TObject*) {
    Request(gkChange, [this] { Dispatch(rqEndOfData); });
}

TPNNotifyResult TSNCommonPlayer::OutputNotification(TPNBasicPin*, PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                                    TPNNotifyState) {
    auto* Pump = OperationOf<TPNMasterPumpOperation>(Operation);
    TEntry Entry(this, Pump ? TSNPlayerGate::fkBlock : TSNPlayerGate::fkHandler);
    if (!Entry)
        return {};
    if (Pump) {
        MasterPumpReceived(Pump->Pump, Operation->Instance()->OperationID());
        return {};
    }
    if (OperationOf<TPNStartSampleRateOperation>(Operation)) {
        // The start passes the operation on; one queued behind the running
        // request answers nothing now.
        auto Result = std::make_shared<TPNNotifyResult>();
        Request(gkChange, [this, Operation, Result] { Dispatch(rqStartFromDownstream, {0, Operation, Result}); });
        return *Result;
    }
    // A stop runs on the main thread (at once when it comes there); one
    // posted for a file closed since is dropped there.
    if (OperationOf<TPNStopOperation>(Operation) && FOpened) {
        FStopPostedAt.store(FCloses.load());
        if (FStopNotify)
            FStopNotify->Notify(false);
        else
            StopNotified(nullptr);
    }
    return FOutputPin->Notify(Operation);
}

void TSNCommonPlayer::MasterPumpReceived(TObject* APump, Cardinal AOperationID) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (!FIsPump && APump == FMasterPump && (AOperationID != FLastOperationID || FFirstRequest)) {
        // A slave's start is not done yet: the block is owed until it is.
        if (FState.load() == psStarting)
            ++FPumpCounter;
        else
            PumpBlock();
    }
    FFirstRequest = false;
    FLastOperationID = AOperationID;
}

void TSNCommonPlayer::Pump() {
    TEntry Entry(this, TSNPlayerGate::fkBlock);
    if (!Entry)
        return;
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (FClockSource == csExternal || FPaused)
        PumpBlock();
}

void TSNCommonPlayer::ClockTick(TPNPin*) {
    TEntry Entry(this, TSNPlayerGate::fkBlock);
    if (!Entry)
        return;
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (FPaused || (FIsPump && FClockSource == csExternal))
        PumpBlock();
}

TPNNotifyResult TSNCommonPlayer::ClockNotification(TPNBasicPin*, PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                                   TPNNotifyState) {
    if (OperationOf<TPNClockOperation>(Operation))
        return {};
    TEntry Entry(this, TSNPlayerGate::fkHandler);
    if (!Entry)
        return {};
    return FClockPin->Notify(NewOperation<TPNClockNeededOperation>(FEnabled && !FPaused));
}
