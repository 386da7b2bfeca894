// Unit SNCommonPlayer, its requests: each public request enters the gate,
// and the dispatcher runs the step the table gives it in the player's state
// (SNPlayerTransitions).
#include <cassert>

#include "audio/SNCommonPlayer.h"

void TSNCommonPlayer::Request(TSNPlayerGateKind AKind, std::function<void()> ARun) {
    TFreeCheck Check{this};
    FGate.Submit(AKind, std::move(ARun));
}

void TSNCommonPlayer::InitComponent() {
    TCBComponent::InitComponent();
    if (GetEnabled())
        Request(gkChange, [this] { Dispatch(rqEnable); });
}

void TSNCommonPlayer::SetEnabled(Boolean AValue) {
    Request(AValue ? gkChange : gkStop, [this, AValue] {
        IPtr<IPNLockSection> S = RequestLock();
        StoreEnabled(AValue);
        Dispatch(AValue ? rqEnable : rqDisable);
    });
}

void TSNCommonPlayer::SetFileName(std::string AValue) {
    Request(gkChange, [this, Name = std::move(AValue)] {
        IPtr<IPNLockSection> S = RequestLock();
        if (Name == FFileName)
            return;
        {
            std::lock_guard<std::mutex> G(FCopyLock);
            FFileName = Name;
        }
        const bool Acts =
            FEnabled && !InState(TComponentStateFlag::csDesigning) && !InState(TComponentStateFlag::csLoading);
        Dispatch(!Acts ? rqNewFileStored : FRestartOnNewFile ? rqNewFileRestart : rqNewFileSwitch);
    });
}

void TSNCommonPlayer::SetPaused(Boolean AValue) {
    Request(gkChange, [this, AValue] {
        IPtr<IPNLockSection> S = RequestLock();
        if (FPaused == AValue)
            return;
        FPaused = AValue;
        CallOut([&] { FPausePin->SetValue(AValue); });
        if (!InState(TComponentStateFlag::csDesigning))
            Dispatch(AValue ? rqPause : rqResume);
    });
}

void TSNCommonPlayer::Open() {
    Request(gkChange, [this] { Dispatch(rqOpen); });
}

void TSNCommonPlayer::Close() {
    Request(gkChange, [this] { Dispatch(rqClose); });
}

void TSNCommonPlayer::SetCurrentSample(Int64 AValue) {
    Request(gkChange, [this, AValue] { Dispatch(rqSeekSample, {AValue, nullptr, nullptr}); });
}

void TSNCommonPlayer::SetCurrentTime(Int64 AValue) {
    Request(gkChange, [this, AValue] { Dispatch(rqSeekTime, {AValue, nullptr, nullptr}); });
}

void TSNCommonPlayer::FreeStep() { Dispatch(rqFree); }

void TSNCommonPlayer::Dispatch(TSNPlayerRequest ARequest) { Dispatch(ARequest, TStepArgs{}); }

IPtr<IPNLockSection> TSNCommonPlayer::RequestLock() {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    // A stop may have cancelled the request while it waited for the lock.
    FGate.ThrowIfCancelled();
    return S;
}

void TSNCommonPlayer::Dispatch(TSNPlayerRequest ARequest, const TStepArgs& AArgs) {
    IPtr<IPNLockSection> S = RequestLock();
    const TSNPlayerTransition& Row = SNPlayerTransitions[ARequest][FState.load()];
    assert(Row.Step != spNever && "the gate let a request in that cannot run in this state");
    ++FRequestSerial;
    try {
        switch (Row.Step) {
        case spNever:
        case spNothing:
        case spStore:
            break;
        case spStart:
            StartStep(false);
            break;
        case spRestart:
            // As two writes of Enabled: the old file stops with an end-stop.
            StoreEnabled(false);
            StopNow(true, true);
            StoreEnabled(true);
            StartStep(false);
            break;
        case spSwitch:
            SwitchStep();
            break;
        case spStop:
            StopNow(true, FRestartOnNewFile);
            break;
        case spStopFromDownstream:
            if (Cardinal(AArgs.Value) == FCloses.load())
                StopNow(true, false);
            break;
        case spEndOfData:
            if (!FEndPosted)
                break;
            StopNow(true, true);
            StoreEnabled(false);
            break;
        case spPause:
            PauseStep();
            break;
        case spResume:
            ResumeStep();
            break;
        case spOpen:
            DoOpen();
            break;
        case spClose:
            CloseStep();
            break;
        case spSeekSample:
            FSample = AArgs.Value;
            Rewind();
            Send(NewOperation<TPNFlushStreamOperation>());
            break;
        case spSeekTime: {
            const Cardinal Rate = FWaveFormat.Format.nSamplesPerSec;
            FSample = Rate == 0 ? 0 : AArgs.Value * Int64(Rate) / 10000000;
            Rewind();
            break;
        }
        case spStartFromDownstream:
            StartStep(true);
            CallOut([&] { *AArgs.Result = FOutputPin->Notify(AArgs.Operation); });
            break;
        case spFree:
            StopNow(true, false);
            break;
        }
    } catch (...) {
        // A cancelled step leaves the state to the stop that cancelled it.
        if (!FGate.Cancelled())
            Settle();
        throw;
    }
    Settle();
    assert(Row.Next.Contains(FState.load()) && "a step left the player in a state its table does not list");
}

void TSNCommonPlayer::Settle() {
    FState = !FOpened ? psClosed : !FRunning ? psOpen : FPaused ? psPaused : psPlaying;
}

void TSNCommonPlayer::StoreEnabled(Boolean AValue) {
    FEnabled = AValue;
    {
        std::lock_guard<std::mutex> G(FEnablePinLock);
        FEnablePinWanted = AValue;
        ++FEnablePinSerial;
        // The thread writing the pin now (a request this one cancelled, or
        // an outer write on this thread) writes this value after its own.
        if (FEnablePinWriting)
            return;
        FEnablePinWriting = true;
    }
    CallOut([&] { WriteEnablePin(); });
}

void TSNCommonPlayer::WriteEnablePin() {
    std::unique_lock<std::mutex> G(FEnablePinLock);
    for (;;) {
        const Boolean Value = FEnablePinWanted;
        const Cardinal Serial = FEnablePinSerial;
        G.unlock();
        // A partner's exception waits for the end of the step, as OnStop's
        // does: the start or the stop runs whatever the partners do.
        try {
            FEnablePin->SetValue(Value);
        } catch (...) {
            FGate.Keep(std::current_exception());
        }
        G.lock();
        if (Serial == FEnablePinSerial)
            break;
    }
    FEnablePinWriting = false;
}

void TSNCommonPlayer::StartStep(bool AFromDownstream) {
    if (!AFromDownstream &&
        (InState(TComponentStateFlag::csDesigning) || InState(TComponentStateFlag::csLoading)))
        return;
    FState = psStarting;
    FPumpCounter = 0;
    // An open error does not end the step: its exception comes after.
    FGate.Kept([&] {
        if (AFromDownstream)
            DoStart(false);
        else
            BeginPlayback(false);
    });
    // A closed player keeps no clock.
    if (!FOpened)
        StopClock();
    Settle();
    if (FState.load() == psPlaying)
        PumpOwedBlocks();
}

void TSNCommonPlayer::SwitchStep() {
    // The old file plays on while its OnStop runs; the stream downstream
    // and the clock go on to the new file.
    FState = psSwitching;
    if (FOpened && FOnStop && !FStopHandled) {
        FStopHandled = true;
        CallOut([&] { FGate.Kept([&] { FOnStop(this); }); });
    }
    if (FOpened) {
        FFirstRequest = true;
        CloseSource();
    }
    StartStep(false);
    // A new file that does not open ends the old stream, which plays out
    // what it holds.
    if (!FOpened && FRunning) {
        FRunning = false;
        CallOut([&] { FOutputPin->EndStop(); });
    }
}

void TSNCommonPlayer::StopNow(bool ASendStop, bool AEndStop) {
    FState = psStopping;
    FPumpCounter = 0;
    if (FOpened) {
        FFirstRequest = true;
        if (FOnStop && !FStopHandled) {
            FStopHandled = true;
            CallOut([&] { FGate.Kept([&] { FOnStop(this); }); });
        }
    }
    StopClock();
    // The file closes before the stream downstream ends: a stop that
    // cancelled this one finds both done, or neither.
    const bool Open = FOpened, Stream = FRunning;
    if (Open)
        CloseSource();
    FRunning = false;
    if (ASendStop && (Open || Stream))
        CallOut([&] { AEndStop ? FOutputPin->EndStop() : FOutputPin->Stop(); });
}

void TSNCommonPlayer::PauseStep() {
    FState = psPaused;
    Send(NewOperation<TPNDFPauseOperation>());
    StopClock();
}

void TSNCommonPlayer::ResumeStep() {
    FState = psPlaying;
    Send(NewOperation<TPNDFResumeOperation>());
    PumpBlock();
    StartClock();
    PumpOwedBlocks();
}

void TSNCommonPlayer::CloseStep() {
    StopClock();
    if (FOpened)
        CloseSource();
    FRunning = false;
    CallOut([&] { FOutputPin->EndStop(); });
}

void TSNCommonPlayer::CloseSource() {
    DoClose();
    FOpened = false;
    FEndPosted = false;
    FStopHandled = false;
    FCloses.fetch_add(1);
}
