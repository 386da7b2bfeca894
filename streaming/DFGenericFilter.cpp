// Unit DFGenericFilter: the generic filters.
#include "streaming/DFGenericFilter.h"

namespace {
// A copy of a field made under a lock section.
template <class T> T LockedCopy(const IPtr<ICBLock>& ALock, const T& AField) {
    // The copy is made while the read section is held; the section ends when the function returns.
    IPtr<IPNLockSection> S = ALock->ReadLock();
    return AField;
}
template <class T> void LockedStore(const IPtr<ICBLock>& ALock, T& AField, const T& AValue) {
    IPtr<IPNLockSection> S = ALock->WriteLock();
    AField = AValue;
}
} // namespace

// TDFBasicGenericFilter

TDFBasicGenericFilter::TDFBasicGenericFilter(TComponent* AOwner)
    : TDFCommonBinaryFilter(AOwner),
      FBufferQueue(Create<TDFMainThreadBufferQueue>(MakeMethod<&TDFBasicGenericFilter::DeliverToMainThread>(this))) {}

// The hand-over queue was made in the constructor and is freed with the filter.
TDFBasicGenericFilter::~TDFBasicGenericFilter() { ::Free(FBufferQueue); }

void TDFBasicGenericFilter::SendStartCommand(Real ARate) {
    IPtr<IPNNotifyOperation> Start = NewOperation<TPNStartSampleRateOperation>(ARate);
    // The start goes upstream when there is an input, else downstream.
    if (FInputPin->IsConnected())
        FInputPin->Notify(Start);
    else
        FOutputPin->Notify(Start);
}

void TDFBasicGenericFilter::SendStopCommand() {
    if (FInputPin->IsConnected())
        FInputPin->Notify(NewOperation<TPNStopOperation>());
    else
        FOutputPin->Stop();
}

void TDFBasicGenericFilter::ClearQueue() { FBufferQueue->Clear(); }

void TDFBasicGenericFilter::SetOnStop(TNotifyEvent AValue) { LockedStore(FLock, FOnStop, AValue); }

// Read under the filter lock, as SetSynchronizeType writes it through FLock.
TDFSynchronizeType TDFBasicGenericFilter::SynchronizeType() const { return LockedCopy(FLock, FSynchronizeType); }

void TDFBasicGenericFilter::ProcessBlock(const IPtr<IDFBlockBuffer>& AInBuffer, IPtr<IDFBlockBuffer>& AOutBuffer,
                                         bool& SendOutputData, bool AOutputConnected) {
    // Copying first means that without a handler, or with stNone and an unchanged output, the
    // input passes through.
    AOutBuffer->Assign(AInBuffer);
    if (!HasProcessHandler())
        return;
    // Writers hold both locks; the caller holds the output lock.
    const TDFSynchronizeType Sync = LockedCopy(FOutputLock, FSynchronizeType);
    if (Sync == stNone) {
        // With stNone the handler runs here, on the delivering thread, and may clear
        // SendOutputData or change the output.
        DoProcessData(AInBuffer, AOutBuffer, SendOutputData);
        return;
    }
    // Nothing is sent now; DeliverToMainThread sends the handler's output later.
    SendOutputData = false;
    // The hand-over may wait for a place that only the main thread frees;
    // it waits without this filter's locks, so the main thread never waits
    // for them meanwhile.
    IPtr<IPNLockSection> Released = FLock->UnlockAll();
    // stQueue queues every buffer, and stSingleBuffer passes false so that only one waits; a
    // refused buffer is dropped, as the result is not used.
    FBufferQueue->AddBuffer(AInBuffer, Sync == stQueue);
}

void TDFBasicGenericFilter::DeliverToMainThread(TObject*, IPtr<IDFData> ABuffer) {
    IPtr<IDFBlockBuffer> InBuffer = AsBlockBuffer(ABuffer);
    // The handler gets a fresh output made from the input.
    IPtr<IDFBlockBuffer> OutBuffer = TDFBlockBuffer::CreateUniversal(InBuffer.Get());
    IPtr<IPNLockSection> S = FOutputLock->WriteLock();
    // Starting true, the copy is sent even when the filter is not enabled for output and the
    // handler is skipped.
    bool SendOutputData = true;
    if (EnabledForOutput())
        DoProcessData(InBuffer, OutBuffer, SendOutputData);
    // The handler may clear OutBuffer, and a null output sends nothing.
    if (SendOutputData && OutBuffer)
        FOutputPin->SubmitBuffer(OutBuffer.Get());
}

void TDFBasicGenericFilter::StopProcessing() {
    // Places first: a draining filter thread may be handing buffers over.
    FBufferQueue->Clear();
    // The base stop runs between two clears.
    TDFCommonBinaryFilter::StopProcessing();
    // Drops buffers that were handed over while the base stop ran.
    FBufferQueue->Clear();
    // The handler calls other components: without this filter's stop section.
    if (TNotifyEvent Stop = LockedCopy(FLock, FOnStop))
        Stop(this);
}

// TDFBasicStartGenericFilter

void TDFBasicStartGenericFilter::SetOnStart(TDFStartNotify AValue) { LockedStore(FLock, FOnStart, AValue); }

void TDFBasicStartGenericFilter::SetSampleRate(Real ARate) {
    // OnStart is copied under the lock and called without it, before the base SetSampleRate starts
    // the filter.
    if (TDFStartNotify Start = LockedCopy(FLock, FOnStart))
        Start(this, ARate);
    TDFBasicGenericFilter::SetSampleRate(ARate);
}

// TDFGenericFilter

void TDFGenericFilter::SendData(const IPtr<IDFBlockBuffer>& OutBuffer) { FOutputPin->SubmitBuffer(OutBuffer.Get()); }

void TDFGenericFilter::SetOnProcessData(TDFProcessBlockNotify AValue) { LockedStore(FLock, FOnProcessData, AValue); }

bool TDFGenericFilter::HasProcessHandler() { return static_cast<bool>(LockedCopy(FOutputLock, FOnProcessData)); }

void TDFGenericFilter::DoProcessData(const IPtr<IDFBlockBuffer>& AInBuffer, IPtr<IDFBlockBuffer>& AOutBuffer,
                                     bool& SendOutputData) {
    // An unassigned handler leaves the output as ProcessBlock copied it.
    if (TDFProcessBlockNotify Process = LockedCopy(FOutputLock, FOnProcessData))
        Process(this, AInBuffer, AOutBuffer, SendOutputData);
}

void DFGenericFilterInitialization() {
    RegisterClass(TDFBasicGenericFilter::StaticClass());
    RegisterClass(TDFBasicStartGenericFilter::StaticClass());
    RegisterClass(TDFGenericFilter::StaticClass());
}
