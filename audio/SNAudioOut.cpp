#include "audio/SNAudioOut.h"

#include <algorithm>
#include <cstdio>

#include "platform/msgloop/PlatformMessageLoop.h"
#include "platform/streaming/PlatformFiler.h"

namespace {

template <class T> bool IsOp(const IPtr<IPNNotifyOperation>& Op) { return OperationOf<T>(Op) != nullptr; }

// The format the master-pump probe opens the device with.
TSNWaveFormatExtensible ProbeFormat() { return SNPcmWaveFormat(1, 11025, 16, 1); }

} // namespace

TSNAudioOut::TSNAudioOut(TComponent* AOwner) : TSNBasicAudioOut(AOwner) {
    FProcessNotify = Create<TDFMainThreadNotify>(MakeMethod<&TSNAudioOut::MainThreadProcess>(this));
    FPlayedOutNotify = Create<TDFMainThreadNotify>(MakeMethod<&TSNAudioOut::PlayedOutNotified>(this));
    FNotifyThread = Create<TDFNotifyThread>(this, MakeMethod<&TSNAudioOut::NotifyThreadEvent>(this));
    FParams = IPtr<ISNAudioParams>(CreateRef<TSNAudioParams>());
    FDevice = Create<TSNAudioOutDevice>(this, FLock);
    FBufferQueue = Create<TDFOperationList>(IPtr<IPNLock>(FLock));
}

void TSNAudioOut::BeforeDestruction() {
    IPtr<IPNLockSection> S = FLock->StopLock();
    TSNBasicAudioOut::BeforeDestruction();
    FInputPin->Disconnect();
    CloseDevice(true);
}

TSNAudioOut::~TSNAudioOut() {
    // A device whose close failed: its thread and buffers go with the output.
    if (TSNWaveThread* Thread = FWaveThread.exchange(nullptr))
        ::Free(Thread);
    for (TSNWaveBuffer* B : FParams->GetList())
        ::Free(B);
    FParams->GetList().clear();
    for (TSNWaveBuffer* B : FSpareWaveBuffers)
        ::Free(B);
    ::Free(FNotifyThread);
    ::Free(FProcessNotify);
    ::Free(FPlayedOutNotify);
    ::Free(FBufferQueue);
    ::Free(FDevice);
    {
        std::lock_guard<std::mutex> L(FPlayedOutLock);
        FFreedWhileWaiting->PlayedOut.store(FPlayedOut);
    }
    FFreedWhileWaiting->Freed.store(true);
}

void TSNAudioOut::SetOnError(TDFErrorEvent AValue) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    FOnError = AValue;
}

void TSNAudioOut::SetOnWarning(TDFWarningEvent AValue) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    FOnWarning = AValue;
}

void TSNAudioOut::DefineProperties(TFiler& Filer) {
    TSNBasicAudioOut::DefineProperties(Filer);
    // A switch of old form descriptions that no longer means anything.
    Filer.DefineProperty("PreFillEnabled", [](TReader& R) { R.ReadBoolean(); }, nullptr, false);
}

Integer TSNAudioOut::BuffersAtDevice() {
    TSNAudioParamsGuard G(FParams.Get());
    return static_cast<Integer>(FParams->GetList().size());
}

Integer TSNAudioOut::PendingStops() {
    IPtr<IPNLockSection> S = FLock->ReadLock();
    return FStopping;
}

std::uint64_t TSNAudioOut::Underruns() {
    TSNAudioParamsGuard G(FParams.Get());
    return FClosedUnderruns.load() + (FParams->GetIsOpen() ? WaveOutUnderruns(HOut) : 0);
}

bool TSNAudioOut::HasWaveFormat() {
    IPtr<IPNLockSection> S = FLock->ReadLock();
    return FWaveFormat != nullptr;
}

// ---- Errors ---------------------------------------------------------------

void TSNAudioOut::ReportError(const std::string& AText, Integer ACode, const std::string& AReason) {
    DFReportError(this, FOnError, AText, ACode, AReason);
}

void TSNAudioOut::ReportDeviceFailure(HWAVEOUT AHandle) {
    const std::string Reason = WaveOutFailure(AHandle);
    if (Reason.empty() || FFailureReported.exchange(true))
        return;
    ReportError("Can't write audio device.", static_cast<Integer>(MMSYSERR_ERROR), Reason);
}

void TSNAudioOut::ReportWarning(const std::string& AText, Integer ACode) {
    if (FOnWarning)
        FOnWarning(this, AText, ACode);
}

// ---- Input ----------------------------------------------------------------

TPNNotifyResult TSNAudioOut::InputOperation(TPNBasicPin*, PDataTypeID, const IPtr<IPNNotifyOperation>& Op,
                                            TPNNotifyState) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (!S)
        return {};
    if (IsOp<TPNDFResumeOperation>(Op)) {
        RestartDevice();
    } else if (IsOp<TPNFlushStreamOperation>(Op)) {
        DoFlush();
    } else if (FEnabled) {
        // Queued and counted in one hold, before the restart below calls
        // upstream with the lock given up: a flush or the queue's processing
        // meanwhile sees a pending stop or start-wave together with its count.
        const bool IsStop = IsOp<TPNStopOperation>(Op);
        const bool IsStart = IsOp<TPNStartWaveOperation>(Op);
        if (FBufferQueue->Push(Op) > 0 && (IsStop || IsStart))
            ++FStopping;
        if (IsStop) {
            // A short stream plays out instead of waiting for a prefill that
            // will not come.
            if (!FStartResumed && FPaused) {
                RestartDevice();
                FStartResumed = true;
            }
        } else if (IsStart) {
            std::lock_guard<std::mutex> L(FPlayedOutLock);
            FPlayedOut = false;
        }
    } else if (auto* Start = OperationOf<TPNStartWaveOperation>(Op)) {
        FWaveFormat = std::make_unique<TSNWaveFormatExtensible>(Start->WaveFormat);
    } else if (IsOp<TPNStopOperation>(Op)) {
        FWaveFormat.reset();
    }
    if (!FResumed || !FStartResumed) {
        ProcessQueue(false);
    }
    bool Hold;
    {
        TSNAudioParamsGuard G(FParams.Get());
        Hold = FStopping <= 0 && FParams->GetList().size() > 1;
    }
    if (!Hold)
        ProcessQueue(false);
    return {};
}

bool TSNAudioOut::OnWaveThread() const {
    // Also true when an upstream chain pumped from the wave thread delivers
    // here: closing the device there would wait for the thread itself.
    TSNWaveThread* T = FWaveThread.load();
    return T && T->ThreadID() == CurrentThreadId();
}

void TSNAudioOut::ProcessQueue(bool InWaveThread) {
    InWaveThread = InWaveThread || OnWaveThread();
    // Each operation is taken and handled under a hold of its own. A hold
    // given up for a fan-out comes back as a pass when a close is under way;
    // kept across the loop, a flush could then recount the pending stops
    // between the take and the count of the operation taken.
    for (;;) {
        IPtr<IPNLockSection> S = FLock->WriteLock();
        if (!S)
            return;
        IPtr<IPNNotifyOperation> Op = FBufferQueue->Pop();
        if (!Op || !ProcessOperation(Op, InWaveThread))
            return;
    }
}

bool TSNAudioOut::ProcessOperation(const IPtr<IPNNotifyOperation>& Op, bool InWaveThread) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (!S) {
        FBufferQueue->PushBack(Op);
        return false;
    }
    if (auto* Start = OperationOf<TPNStartWaveOperation>(Op)) {
        if (FParams->GetIsOpen() && InWaveThread) {
            // Reopening waits for the wave thread: the main thread finishes it.
            FBufferQueue->PushBack(Op);
            FProcessNotify->Notify(true);
            return false;
        }
        // An open device (stopped or still playing) is closed and reopened
        // with the new format.
        --FStopping;
        FStartResumed = false;
        FStartInterval = 0;
        FPaused = true;
        FResumed = false;
        OpenDevice(Start->WaveFormat);
        FStopped = false;
    } else if (IsOp<TPNStartPumpOperation>(Op)) {
        if (FParams->GetIsPump() && FMasterPumping->FEnabled) {
            SendMasterPump();
            if (FPrefillInterval != 0)
                SendMasterPump();
        }
    } else if (IsOp<TPNStopOperation>(Op)) {
        --FStopping;
        FStopped = true;
        if (!IsOp<TPNEndStopOperation>(Op))
            FNotifyThread->Notify();
        CheckPlayedOut();
    } else if (IsOp<TPNDFPauseOperation>(Op)) {
        PauseDevice();
    } else if (auto* Request = OperationOf<TPNPumpRequestOperation>(Op)) {
        ProbeMasterPump(Request);
    } else if (auto* Supplied = OperationOf<TPNSuppliedBufferOperation>(Op)) {
        WriteBuffer(TSNAudioBuffer::CreateUniversal(Supplied->Buffer.Get()));
        if (FMasterPumping->FEnabled && !FStartResumed)
            SendMasterPump();
    }
    return true;
}

void TSNAudioOut::SendMasterPump() { FInputPin->MasterPump(this); }

// ---- Device ---------------------------------------------------------------

Cardinal TSNAudioOut::OpenFlags(Cardinal ADeviceID) const {
    return CALLBACK_FUNCTION | WAVE_ALLOWSYNC | (ADeviceID != WAVE_MAPPER ? WAVE_MAPPED : 0);
}

void TSNAudioOut::WaveOutCallback(HWAVEOUT hwo, Cardinal uMsg, std::uintptr_t dwInstance, std::uintptr_t dwParam1,
                                  std::uintptr_t) {
    if (dwInstance)
        reinterpret_cast<TSNWaveThread*>(dwInstance)->PushRecord(uMsg, hwo, reinterpret_cast<WAVEHDR*>(dwParam1));
}

void TSNAudioOut::OpenDevice(const TSNWaveFormatExtensible& AFormat) {
    if (!FEnabled)
        return;
    if (FParams->GetIsOpen()) {
        CloseDevice(false);
        if (FParams->GetIsOpen())
            return; // the old device could not be closed (reported)
    }
    // Before FParams is taken: a capability warning calls the user's handler.
    const Cardinal ID = FDevice->GetDeviceID();
    TSNAudioParamsGuard G(FParams.Get());
    auto* Thread = Create<TSNWaveThread>(this, MakeMethod<&TSNAudioOut::WaveMessage>(this));
    FWaveThread = Thread;
    HWAVEOUT Handle = nullptr;
    MMRESULT R = waveOutOpen(&Handle, ID, &AFormat.Format, &TSNAudioOut::WaveOutCallback,
                             reinterpret_cast<std::uintptr_t>(Thread), OpenFlags(ID));
    FWaveFormat = std::make_unique<TSNWaveFormatExtensible>(AFormat);
    if (R != MMSYSERR_NOERROR) {
        // Stay closed: nothing may be written to a device that is not there.
        FWaveThread = nullptr;
        G.Unlock();
        ::Free(Thread);
        ReportError("Can't open audio device.", static_cast<Integer>(R), WaveOutLastError());
        return;
    }
    HOut = Handle;
    FFailureReported = false;
    FParams->SetIsOpen(true);
    R = waveOutPause(Handle);
    G.Unlock();
    if (R != MMSYSERR_NOERROR)
        ReportError("Can't pause audio device.", static_cast<Integer>(R));
}

void TSNAudioOut::CloseDevice(bool ClearPump) {
    IPtr<IPNLockSection> S = FLock->StopLock();
    TSNAudioParamsGuard G(FParams.Get());
    if (!FParams->GetIsOpen())
        return;
    TSNWaveThread* Thread = FWaveThread.load();
    Thread->Lock();
    Thread->ClearRecords();
    if (ClearPump)
        FParams->SetIsPump(false);
    Thread->Unlock();
    // The wave thread ignores the buffers the reset hands back.
    FParams->SetIsOpen(false);
    G.Unlock();
    const HWAVEOUT Handle = HOut;
    MMRESULT R = waveOutReset(Handle);
    if (R != MMSYSERR_NOERROR) {
        // Still open, handle and thread together: a later close tries again.
        FParams->SetIsOpen(true);
        ReportError("Can't restart audio device.", static_cast<Integer>(R));
        return;
    }
    Thread->Terminate();
    G.Relock();
    for (TSNWaveBuffer* B : FParams->GetList()) {
        waveOutUnprepareHeader(Handle, &B->WaveHdr, sizeof(WAVEHDR));
        ::Free(B);
    }
    FParams->GetList().clear();
    const std::uint64_t Underruns = WaveOutUnderruns(Handle);
    R = waveOutClose(Handle);
    if (R != MMSYSERR_NOERROR) {
        // The layer may still call back: keep the thread object the
        // callback names, and the handle, for the next close.
        FParams->SetIsOpen(true);
        return;
    }
    FClosedUnderruns += Underruns;
    HOut = nullptr;
    FWaveThread = nullptr;
    G.Unlock();
    ::Free(Thread);
}

void TSNAudioOut::WriteBuffer(const IPtr<ISNAudioBuffer>& AudioBuffer) {
    if (!FEnabled || !AudioBuffer)
        return;
    TSNAudioParamsGuard G(FParams.Get());
    if (!FParams->GetIsOpen())
        return; // no device: the buffer is dropped
    const HWAVEOUT Handle = HOut;
    TSNWaveBuffer* B = TakeWaveBufferLocked();
    B->HOut = Handle;
    B->Data = AudioBuffer;
    // No other holder may change the memory the device reads.
    AudioBuffer->Unique(true);
    B->WaveHdr.lpData = reinterpret_cast<char*>(AudioBuffer->Read());
    B->WaveHdr.dwBufferLength = AudioBuffer->GetByteSize();
    B->WaveHdr.dwUser = reinterpret_cast<std::uintptr_t>(B);
    if (waveOutPrepareHeader(Handle, &B->WaveHdr, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        KeepWaveBufferLocked(B);
        return;
    }
    FParams->GetList().push_back(B);
    // Each buffer at the device comes back as one event, and the close
    // sends one more: the wave thread keeps a record ready for each, so the
    // device's callback never waits for the heap.
    FWaveThread.load()->ReserveRecords(static_cast<Integer>(FParams->GetList().size()) + 1);
    G.Unlock();
    if (waveOutWrite(Handle, &B->WaveHdr, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        // Never coming back from the device: take it off the list and free it.
        G.Relock();
        auto& List = FParams->GetList();
        auto It = std::find(List.begin(), List.end(), B);
        if (It == List.end())
            return; // a close freed it meanwhile
        List.erase(It);
        waveOutUnprepareHeader(Handle, &B->WaveHdr, sizeof(WAVEHDR));
        KeepWaveBufferLocked(B);
        return;
    }
    if (!FStartResumed) {
        const Cardinal Rate = AudioBuffer->GetSampleRate();
        if (Rate != 0)
            FStartInterval += static_cast<Cardinal>(AudioBuffer->GetSize() * 1000u) / Rate;
        if (FStartInterval > static_cast<Int64>(FPrefillInterval)) {
            if (FPaused)
                RestartDevice();
            FStartResumed = true;
        }
    }
}

TSNWaveBuffer* TSNAudioOut::TakeWaveBufferLocked() {
    if (!FSpareWaveBuffers.empty()) {
        TSNWaveBuffer* B = FSpareWaveBuffers.back();
        FSpareWaveBuffers.pop_back();
        return B;
    }
    // Room to keep every wave buffer there will be, this one included.
    FSpareWaveBuffers.reserve(FParams->GetList().size() + 1);
    return Create<TSNWaveBuffer>();
}

void TSNAudioOut::KeepWaveBufferLocked(TSNWaveBuffer* ABuffer) {
    // The audio buffer goes now; the device reads no more of it.
    ABuffer->Data.Reset();
    ABuffer->HOut = nullptr;
    ABuffer->WaveHdr = WAVEHDR{};
    FSpareWaveBuffers.push_back(ABuffer);
}

void TSNAudioOut::RestartDevice() {
    if (!FEnabled || !FPaused || !FParams->GetIsOpen())
        return;
    FResumed = true;
    FPaused = false;
    const MMRESULT R = waveOutRestart(HOut);
    if (R != MMSYSERR_NOERROR)
        ReportError("Can't restart audio device.", static_cast<Integer>(R));
    // Every buffer that finished while paused owes one request upstream.
    for (Integer N = FMissedPumps.exchange(0); N > 0; --N)
        SendMasterPump();
}

void TSNAudioOut::PauseDevice() {
    FPaused = true;
    if (FParams->GetIsOpen())
        waveOutPause(HOut);
}

void TSNAudioOut::Flush() {
    // While another thread closes the device (stop lock), a request passes
    // without the lock; a flush waits for the close to end instead.
    IPtr<IPNLockSection> S = FLock->WriteLock();
    while (!S) {
        YieldThread();
        S = FLock->WriteLock();
    }
    DoFlush();
}

void TSNAudioOut::DoFlush() {
    // Buffers and other operations go; start-waves and stops stay, so the
    // next stream still opens with its own format and the pending count
    // matches what is queued.
    std::vector<IPtr<IPNNotifyOperation>> Kept;
    while (IPtr<IPNNotifyOperation> Op = FBufferQueue->Pop())
        if (IsOp<TPNStartWaveOperation>(Op) || IsOp<TPNStopOperation>(Op))
            Kept.push_back(Op);
    FStopping = static_cast<Integer>(Kept.size());
    for (const auto& Op : Kept)
        FBufferQueue->Push(Op);
    TSNAudioParamsGuard G(FParams.Get());
    if (!FParams->GetIsOpen())
        return;
    FStartResumed = false;
    FPaused = true;
    FStartInterval = 0;
    waveOutReset(HOut);
    waveOutPause(HOut);
}

void TSNAudioOut::ProbeMasterPump(TPNPumpRequestOperation* ARequest) {
    if (!FMasterPumping->FEnabled)
        return;
    const Integer Priority = FMasterPumping->FPriority;
    if (ARequest->Pump && ARequest->PumpType == ptHardware && ARequest->PumpPriority >= Priority)
        return;
    const TSNWaveFormatExtensible Format = ProbeFormat();
    const Cardinal ID = FDevice->GetDeviceID();
    HWAVEOUT Probe = nullptr;
    if (waveOutOpen(&Probe, ID, &Format.Format, &TSNAudioOut::WaveOutCallback, 0, OpenFlags(ID)) !=
        MMSYSERR_NOERROR) {
        TSNAudioParamsGuard G(FParams.Get());
        FParams->SetIsPump(false);
        return;
    }
    ARequest->Pump = this;
    ARequest->PumpPriority = Priority;
    ARequest->PumpType = ptHardware;
    {
        TSNAudioParamsGuard G(FParams.Get());
        FParams->SetIsPump(true);
    }
    waveOutClose(Probe);
}

void TSNAudioOut::EnabledChanged() {
    if (!FEnabled)
        return; // writes, opens and queueing simply stop
    FStartResumed = false;
    FStartInterval = 0;
    FPaused = true;
    if (FWaveFormat) {
        FResumed = false;
        const TSNWaveFormatExtensible Format = *FWaveFormat;
        OpenDevice(Format);
        FStopped = false;
    } else {
        PauseDevice();
    }
}

// ---- Wave thread ----------------------------------------------------------

void TSNAudioOut::WaveMessage(Cardinal uMsg, HWAVEOUT hwo, WAVEHDR* AWaveHdr) {
    if (uMsg == WOM_DONE)
        BufferDone(hwo, AWaveHdr);
}

void TSNAudioOut::BufferDone(HWAVEOUT hwo, WAVEHDR* AWaveHdr) {
    TSNAudioParamsGuard G(FParams.Get());
    if (!FParams->GetIsOpen())
        return;
    const bool Pump = FParams->GetIsPump();
    if (Pump || FClockOutputPin->IsConnected()) {
        G.Unlock();
        if (FPaused)
            FMissedPumps.fetch_add(1);
        FClockOutputPin->Clock();
        if (Pump)
            SendMasterPump();
        G.Relock();
        if (!FParams->GetIsOpen())
            return; // closed meanwhile: the close freed the buffers
    }
    // Found by its header: a header of a closed device is not read.
    auto& List = FParams->GetList();
    auto It = std::find_if(List.begin(), List.end(), [&](TSNWaveBuffer* W) { return &W->WaveHdr == AWaveHdr; });
    if (It == List.end())
        return;
    TSNWaveBuffer* B = *It;
    waveOutUnprepareHeader(hwo, AWaveHdr, sizeof(WAVEHDR));
    List.erase(It);
    KeepWaveBufferLocked(B);
    const bool Drained = FStopped && List.empty();
    if (Drained)
        FNotifyThread->Notify();
    G.Unlock();
    ProcessQueue(true);
    if (Drained)
        CheckPlayedOut();
    // A device that failed while playing still hands every buffer back:
    // the first one after the failure reports it.
    ReportDeviceFailure(hwo);
}

// ---- Played out -------------------------------------------------------------

TNotifyEvent TSNAudioOut::OnPlayedOut() const {
    std::lock_guard<std::mutex> L(FPlayedOutLock);
    return FOnPlayedOut;
}

void TSNAudioOut::SetOnPlayedOut(TNotifyEvent AValue) {
    std::lock_guard<std::mutex> L(FPlayedOutLock);
    FOnPlayedOut = AValue;
}

bool TSNAudioOut::WaitPlayedOut(Cardinal ATimeoutMs) {
    if (ATimeoutMs > 0 && CurrentThreadId() == MainThreadID())
        return WaitPlayedOutDispatching(ATimeoutMs);
    std::unique_lock<std::mutex> L(FPlayedOutLock);
    return FPlayedOutChanged.wait_for(L, std::chrono::milliseconds(ATimeoutMs), [this] { return FPlayedOut; });
}

bool TSNAudioOut::WaitPlayedOutDispatching(Cardinal ATimeoutMs) {
    // The end of a stream may still have to pass this thread's message loop
    // (the player's end of data stops there), and the played-out message
    // wakes the loop. A handler run here may free the output: only the
    // shared record is read after a dispatch until it says the output lives.
    const std::shared_ptr<TFreedWhileWaiting> Freed = FFreedWhileWaiting;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> L(FPlayedOutLock);
            if (FPlayedOut)
                return true;
        }
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0)
            return false;
        HandleMessage(static_cast<Cardinal>(Left.count()));
        if (Freed->Freed.load())
            return Freed->PlayedOut.load();
    }
}

void TSNAudioOut::CheckPlayedOut() {
    // The component lock orders this with the queue: a start-wave taken in
    // meanwhile counts as pending (FStopping) or has cleared FStopped.
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (!S || !FStopped || FStopping > 0)
        return;
    {
        TSNAudioParamsGuard G(FParams.Get());
        if (!FParams->GetList().empty())
            return;
    }
    {
        std::lock_guard<std::mutex> L(FPlayedOutLock);
        if (FPlayedOut)
            return;
        FPlayedOut = true;
        // Always through the message loop, so the handler runs with no lock
        // of this output held and may free it; posted before a waiter wakes.
        FPlayedOutNotify->Notify(true);
    }
    FPlayedOutChanged.notify_all();
}

void TSNAudioOut::PlayedOutNotified(TObject*) {
    TNotifyEvent Handler;
    {
        std::lock_guard<std::mutex> L(FPlayedOutLock);
        if (!FPlayedOut)
            return; // another stream has arrived since
        Handler = FOnPlayedOut;
    }
    // Last: the handler may free this output.
    if (Handler)
        Handler(this);
}

void SNAudioOutInitialization() {
    RegisterClass(TSNAudioOut::StaticClass());
    RegisterClass(TSNAudioOutDevice::StaticClass());
    RegisterClass(TSNAudioOutDeviceItems::StaticClass());
    RegisterClass(TSNAudioOutDeviceItem::StaticClass());
}
