// Unit DFCommonFilter: the filter bases (the thread itself is in
// DFCommonFilterThread.cpp).
#include "streaming/DFCommonFilter.h"

IPtr<IDFBlockBuffer> AsBlockBuffer(const IPtr<IDFData>& ABuffer) {
    if (!ABuffer)
        return {};
    if (IPtr<IDFBlockBuffer> B = Supports<IDFBlockBuffer>(ABuffer))
        return B;
    // Any buffer without the block interface gets a new universal block buffer around it, so
    // ProcessData can treat every input and output alike.
    return IPtr<IDFBlockBuffer>(TDFBlockBuffer::CreateUniversal(ABuffer.Get()));
}

namespace {
// A new copy (sharing the data) of the buffer an operation carries.
IPtr<IDFDataBuffer> CopyOfOperationBuffer(const IPtr<IPNNotifyOperation>& AOperation) {
    // Only supplied-buffer operations carry a buffer; any other operation, or one whose buffer is
    // null, yields null, and the callers then do nothing.
    auto* Op = OperationOf<TPNSuppliedBufferOperation>(AOperation);
    if (!Op || !Op->Buffer)
        return {};
    // The copy is queried for IDFDataBuffer, so a copy without that interface also comes back
    // null.
    return Supports<IDFDataBuffer>(IPtr<IDFData>(Op->Buffer->MakeCopy()));
}

IPtr<IDFDataBuffer> CopyOf(const IPtr<IDFDataBuffer>& ABuffer) {
    // ABuffer must not be null; both callers pass a buffer they have already checked.
    return Supports<IDFDataBuffer>(IPtr<IDFData>(ABuffer->MakeCopy()));
}
} // namespace

// TDFBasicThreadedFilter

TDFBasicThreadedFilter::TDFBasicThreadedFilter(TComponent* AOwner) : TCBComponent(AOwner) {
    // FLock, the component's own lock, becomes the input lock before FLock is replaced below; the
    // threading settings are created against the input lock alone.
    FInputLock = FLock;
    FOutputLock = TCBLock::New(MakeMethod<&TDFBasicThreadedFilter::PropertyChanged>(this));
    FThreading = Create<TDFThreading>(this, FInputLock, MakeMethod<&TDFBasicThreadedFilter::PriorityChanged>(this));
    // From here anything that takes FLock, such as the enable pin created by the subclass, locks
    // both sides.
    FLock = IPtr<ICBLock>(
        Create<TCBPairedLock>(FInputLock, FOutputLock, MakeMethod<&TDFBasicThreadedFilter::PropertyChanged>(this)));
}

TDFBasicThreadedFilter::~TDFBasicThreadedFilter() {
    IPtr<IPNLockSection> S = FLock->StopLock();
    ::Free(FThreading);
}

void TDFBasicThreadedFilter::BeforeDestruction() {
    // Set before the stop, so StopProcessing passes ADrain false: queued buffers are dropped
    // instead of processed.
    FDestroying = true;
    EndFilterThread(false);
    {
        IPtr<IPNLockSection> S = FLock->StopLock();
        StopProcessing();
    }
    TCBComponent::BeforeDestruction();
}

// Runs after each write of Priority; with no thread running there is nothing to change.
void TDFBasicThreadedFilter::PriorityChanged() {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    if (FFilterThread)
        FFilterThread->ApplyPriority(FThreading->Priority());
}

void TDFBasicThreadedFilter::ThreadOperation(const IPtr<IPNNotifyOperation>& AOperation) {
    // Proceeds also when the lock passed a stop: the stop waits for this work.
    IPtr<IPNLockSection> S = FOutputLock->WriteLock();
    // The result is dropped, as the thread has no caller to return it to.
    ProcessOperation(AOperation);
}

TPNNotifyResult TDFBasicThreadedFilter::ProcessOperation(const IPtr<IPNNotifyOperation>& AOperation) {
    IPtr<IDFDataBuffer> Buffer = CopyOfOperationBuffer(AOperation);
    if (!Buffer)
        return {};
    return ProcessBuffer(Buffer);
}

TPNNotifyResult TDFBasicThreadedFilter::SubmitOperation(const IPtr<IPNNotifyOperation>& AOperation,
                                                        TPNNotifyState AState) {
    if (!CanProcess())
        return {};
    // FFilterThread is read under the input lock held by InputNotification; a queued buffer's
    // result arises later on the thread, so the caller gets an empty result.
    if (FFilterThread) {
        FFilterThread->PushOperation(AOperation);
        return {};
    }
    return ProcessOperation(AOperation);
}

void TDFBasicThreadedFilter::EndFilterThread(bool ADrain) {
    // A stop on the input lock alone: the thread and producers waking up pass
    // it, while the output lock stays free for the work in hand.
    IPtr<IPNLockSection> S = FInputLock->StopLock();
    TDFFilterThread* Thread = FFilterThread;
    if (!Thread)
        return;
    // Cleared before the thread ends, so a second call, such as the StopProcessing after
    // ReleaseInputPin, finds nothing left to end.
    FFilterThread = nullptr;
    if (Thread->IsCurrentThread()) {
        // Stopped from its own work: the thread frees itself afterwards.
        Thread->Terminate();
        return;
    }
    // Drain serves an ordinary stop, so the stop is forwarded after the queued buffers; Terminate
    // serves destruction.
    if (ADrain)
        Thread->Drain();
    else
        Thread->Terminate();
    ::Free(Thread);
}

void TDFBasicThreadedFilter::ReleaseInputPin(TPNBasicPin* AInputPin) {
    FDestroying = true;
    // The thread goes first, before the stop lock waits for the work in hand.
    EndFilterThread(false);
    // Disconnecting waits for the work in hand on both sides.
    IPtr<IPNLockSection> S = FLock->StopLock();
    AInputPin->Disconnect();
}

void TDFBasicThreadedFilter::StopProcessing() {
    // The check spares taking the input stop lock when buffers are processed inline.
    if (FFilterThread)
        EndFilterThread(!FDestroying);
    FRunning = false;
}

void TDFBasicThreadedFilter::StartProcessing() {
    FRunning = true;
    // Enabled is read only here, so changing it during a stream takes effect at the next start; a
    // second start keeps the running thread.
    if (FThreading->Enabled() && !FFilterThread)
        FFilterThread = Create<TDFFilterThread>(this, FInputLock, FThreading,
                                                MakeMethod<&TDFBasicThreadedFilter::ThreadOperation>(this));
}

TPNNotifyResult TDFBasicThreadedFilter::InputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                                          const IPtr<IPNNotifyOperation>& Operation,
                                                          TPNNotifyState State) {
    IPtr<IPNLockSection> S = FInputLock->WriteLock();
    // A null section means the lock refused entry; the operation is neither handled nor forwarded.
    if (!S)
        return {};
    // Start and stop fall through to ForwardOperation after their own handling, so with a draining
    // stop the stop leaves after the queued buffers.
    if (auto* Start = OperationOf<TPNStartSampleRateOperation>(Operation))
        StartStream(Start->SampleRate);
    else if (OperationOf<TPNStopOperation>(Operation))
        StopProcessing();
    else if (OperationOf<TPNSuppliedBufferOperation>(Operation))
        return SubmitOperation(Operation, State);
    return ForwardOperation(Operation);
}

TPNNotifyResult TDFBasicThreadedFilter::ForwardOperation(const IPtr<IPNNotifyOperation>& AOperation) {
    // Nothing goes downstream once destruction began, nor from a filter without an output pin.
    if (InState(TComponentStateFlag::csDestroying))
        return {};
    if (TDFPNSourcePin* Out = GetOutputPin())
        return Out->Notify(AOperation);
    return {};
}

// TDFBasicThreadedEnableFilter

TDFBasicThreadedEnableFilter::TDFBasicThreadedEnableFilter(TComponent* AOwner) : TDFBasicThreadedFilter(AOwner) {
    // The pin works under FLock, the pair, so an enable change takes both locks.
    FEnablePin = Create<TPNBoolSinkPin>(this, FLock,
                                        MakeMethod<&TDFBasicThreadedEnableFilter::EnablePinChanged>(this), nullptr);
}

TDFBasicThreadedEnableFilter::~TDFBasicThreadedEnableFilter() { ::Free(FEnablePin); }

void TDFBasicThreadedEnableFilter::UpdateEnabled(Boolean Value) {
    FLock->Setter(FEnabled, Value, MakeMethod<&TDFBasicThreadedEnableFilter::EnabledChanged>(this));
}

// TDFBasicCommonFilter

TPNNotifyResult TDFBasicCommonFilter::ProcessBuffer(const IPtr<IDFDataBuffer>& AInBuffer) {
    // On this path AInBuffer is already a copy; the output is a second copy of it.
    return ProcessData(AInBuffer, CopyOf(AInBuffer));
}

TPNNotifyResult TDFBasicCommonFilter::SubmitOperation(const IPtr<IPNNotifyOperation>& AOperation,
                                                      TPNNotifyState AState) {
    if (FFilterThread) {
        FFilterThread->PushOperation(AOperation);
        return {};
    }
    IPtr<IDFDataBuffer> InBuffer = CopyOfOperationBuffer(AOperation);
    if (!InBuffer)
        return {};
    IPtr<IDFDataBuffer> OutBuffer = CopyOf(InBuffer);
    // Only on the last iteration, when the subclass allows in-place work and the output is a
    // TDFGenericBuffer, is RemoveOwnerShip called; other buffers stay as copied.
    if (AState.Contains(nsLastIteration) && CanProcessInPlace())
        if (auto* G = dynamic_cast<TDFGenericBuffer*>(OutBuffer->GetInstance()))
            G->RemoveOwnerShip();
    // The inline path takes the output lock here, with the input lock of InputNotification still
    // held; the threaded path takes it in ThreadOperation.
    IPtr<IPNLockSection> S = FOutputLock->WriteLock();
    return ProcessData(InBuffer, OutBuffer);
}

// TDFCommonFilter

Real TDFCommonFilter::SampleRate() {
    IPtr<IPNLockSection> S = FLock->ReadLock();
    return FSampleRate;
}

void TDFCommonFilter::StartStream(Real ARate) {
    SetSampleRate(ARate);
    StartProcessing();
}

void TDFCommonFilter::StopProcessing() {
    // The base stop runs first, so buffers drained from the queue are processed while FSampleRate
    // still holds the stream's rate.
    TDFBasicCommonFilter::StopProcessing();
    IPtr<IPNLockSection> S = FLock->WriteLock();
    FSampleRate = 0;
}

void TDFCommonFilter::SetSampleRate(Real ARate) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    FSampleRate = ARate;
}

// TDFCommonBinaryFilter

TDFCommonBinaryFilter::TDFCommonBinaryFilter(TComponent* AOwner) : TDFCommonFilter(AOwner) {
    CreatePins(this, FOutputPin, FInputPin);
}

TDFCommonBinaryFilter::~TDFCommonBinaryFilter() {
    ::Free(FInputPin);
    ::Free(FOutputPin);
}

void TDFCommonBinaryFilter::BeforeDestruction() {
    // The thread ends and the pin is disconnected before the base BeforeDestruction, whose
    // StopProcessing then finds no thread.
    ReleaseInputPin(FInputPin);
    TDFCommonFilter::BeforeDestruction();
}

TPNNotifyResult TDFCommonBinaryFilter::OutputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                                          const IPtr<IPNNotifyOperation>& Operation,
                                                          TPNNotifyState State) {
    return PassUpstream(FInputPin, Sender, DataTypeID, Operation, State);
}

TPNNotifyResult TDFCommonBinaryFilter::ProcessData(const IPtr<IDFDataBuffer>& AInBuffer,
                                                   const IPtr<IDFDataBuffer>& AOutBuffer) {
    IPtr<IDFBlockBuffer> InBuffer = AsBlockBuffer(AInBuffer);
    IPtr<IDFBlockBuffer> OutBuffer = AsBlockBuffer(AOutBuffer);
    bool SendOutputData = true;
    // Example: disabled, the output is an unchanged copy; enabled with the output unconnected,
    // ProcessBlock skips ProcessBlockData, SendOutputData stays true and the copy is still
    // submitted.
    if (EnabledForOutput())
        ProcessBlock(InBuffer, OutBuffer, SendOutputData, FOutputPin->IsConnected());
    else
        OutBuffer->Assign(InBuffer);
    // A null output buffer is never submitted.
    if (SendOutputData && OutBuffer)
        return FOutputPin->SubmitBuffer(OutBuffer.Get());
    return {};
}

void TDFCommonBinaryFilter::ProcessBlock(const IPtr<IDFBlockBuffer>& AInBuffer, IPtr<IDFBlockBuffer>& AOutBuffer,
                                         bool& SendOutputData, bool AOutputConnected) {
    if (AOutputConnected)
        ProcessBlockData(AInBuffer, AOutBuffer, SendOutputData);
}
