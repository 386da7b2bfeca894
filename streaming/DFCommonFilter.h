// Unit DFCommonFilter: the base classes of every buffer filter.
//
// A filter receives operations on its input pin, processes supplied buffers
// and sends results and all other operations on through its output pin.
// Processing runs on the thread that delivered the buffer, or, when the
// published Threading settings enable it at the start of a stream, on a
// filter thread of its own fed through a bounded operation queue (Size
// entries plus the one that waits; a full queue blocks the producer or drops
// the buffer, by FullMode).
//
//   TDFBasicThreadedFilter        input and output lock, filter thread, the
//                                 start/stop/buffer dispatch of the input
//   TDFBasicThreadedEnableFilter  Enabled and EnablePin (disabled: no buffer
//                                 is processed)
//   TDFBasicCommonFilter          processing with an output copy (ProcessData),
//                                 also while disabled
//   TDFCommonFilter               SampleRate of the running stream
//   TDFCommonBinaryFilter         block-buffer input and output pins;
//                                 disabled it sends copies unchanged
//
// A stop that arrives while a filter thread runs waits until the thread has
// processed every buffer queued before it, so the stop reaches downstream
// after them; producers blocked on a full queue return when the thread is
// stopped or destroyed (their buffer is dropped).
//
// Example:
//     class TInvert : public TDFCommonBinaryFilter {
//         void ProcessBlockData(const IPtr<IDFBlockBuffer>& In, IPtr<IDFBlockBuffer>& Out,
//                               bool& Send) override { /* change Out */ }
//     };
//
// Threads: the input side (pin events, queueing) runs under the input lock;
// processing and output under the output lock; property writers and stops
// take both (the component lock is the pair, input first). A filter thread
// processes one buffer under the output lock while the producer queues the
// next under the input lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "framework/CBComponent.h"
#include "framework/PNStdTypesPins.h"
#include "streaming/DFClockGen.h"
#include "streaming/DFSimpleDataBufferTyped.h"
#include "streaming/DFStreamTypes.h"
#include "streaming/DFVariantStorages.h"

enum TDFQueueFullMode : Byte { fmBlock, fmDropData };
PN_ENUM_NAMES(TDFQueueFullMode, "fmBlock", "fmDropData")

class TDFThreadingQueue : public TCBPersistent {
    PN_CLASS(TDFThreadingQueue, TCBPersistent)
    using TCBPersistent::TCBPersistent;

    // Read without the lock: the filter thread reads them after every
    // operation and must not wait for the producers' input lock.
    Cardinal Size() const { return FSize.load(); }
    void SetSize(Cardinal AValue);
    TDFQueueFullMode FullMode() const { return FFullMode.load(); }
    void SetFullMode(TDFQueueFullMode AValue);

    static void DeclareProperties(TPropertyDeclarer<TDFThreadingQueue>& P) {
        P.Property("Size", &TDFThreadingQueue::Size, &TDFThreadingQueue::SetSize).Default(15);
        P.Property("FullMode", &TDFThreadingQueue::FullMode, &TDFThreadingQueue::SetFullMode).Default(fmBlock);
    }

private:
    std::atomic<Cardinal> FSize{15};
    std::atomic<TDFQueueFullMode> FFullMode{fmBlock};
};

class TDFThreading : public TCBPersistent {
    PN_CLASS(TDFThreading, TCBPersistent)
    // APriorityNotify runs after every write of Priority.
    TDFThreading(TCBComponent* AOwner, const IPtr<ICBLock>& ALock, TCBPropUpdateFunc APriorityNotify);
    ~TDFThreading() override;

    Boolean Enabled() const { return FLock->Getter(static_cast<const Boolean&>(FEnabled)); }
    void SetEnabled(Boolean AValue) { FLock->Setter(FEnabled, AValue); }
    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority AValue);
    TDFThreadingQueue* Queue() const { return FQueue; }
    // Copies the properties of AValue.
    void SetQueue(TDFThreadingQueue* AValue);

    static void DeclareProperties(TPropertyDeclarer<TDFThreading>& P) {
        P.Property("Enabled", &TDFThreading::Enabled, &TDFThreading::SetEnabled).Default(false);
        P.Property("Priority", &TDFThreading::Priority, &TDFThreading::SetPriority).Default(tpNormal);
        P.Property("Queue", &TDFThreading::Queue, &TDFThreading::SetQueue);
    }

protected:
    // "QueueSize" of old descriptions is read into Queue.Size; never written.
    void DefineProperties(TFiler& Filer) override;

private:
    Boolean FEnabled = false;
    TThreadPriority FPriority = tpNormal;
    [[maybe_unused]] TCBComponent* FOwner;
    TCBPropUpdateFunc FPriorityNotify;
    TDFThreadingQueue* FQueue; // owned
};

using TDFFilterThreadNotify = TMethod<void(const IPtr<IPNNotifyOperation>& AOperation)>;

class TDFFilterThread : public TCBThread {
    PN_CLASS(TDFFilterThread, TCBThread)
    // Named "<owner>.TDFFilterThread"; runs AOwnerNotify for every queued
    // operation. ALock is the filter's input lock, released while a producer
    // waits for room.
    TDFFilterThread(TComponent* AOwner, const IPtr<ICBLock>& ALock, TDFThreading* AThreading,
                    TDFFilterThreadNotify AOwnerNotify);
    ~TDFFilterThread() override;

    // Queues AValue behind the others. A full queue (more than Queue.Size
    // entries) drops it (fmDropData) or waits for room with the caller's
    // holds on the input lock released (fmBlock). Once the thread is
    // stopping, the operation is dropped and a waiting producer returns.
    // True when queued.
    bool PushOperation(const IPtr<IPNNotifyOperation>& AValue);
    // Signalled while the queue is empty and the thread idle.
    TPNEvent* GetQueueEvent() const { return FQueueEmptyEvent; }
    // Lets the thread process every operation queued so far, then ends it.
    // Later pushes are dropped. Not on the thread itself.
    void Drain();
    // Ends the thread after the operation in hand; queued operations are
    // dropped and waiting producers return. On the thread itself it only
    // asks, and the thread frees itself after its current operation.
    void Terminate();
    // Sets the scheduling priority (best effort).
    void ApplyPriority(TThreadPriority APriority);
    Integer QueuedCount();
    // The operating system's number of the thread (0 until it runs).
    int KernelThread() const { return FKernelThread.load(); }
    // Whether the calling thread is this filter thread.
    bool IsCurrentThread() const { return ThreadID() != 0 && ThreadID() == CurrentThreadId(); }

protected:
    void Execute() override;

private:
    // Stops accepting operations and wakes waiting producers.
    void Close();

    IPtr<ICBLock> FLock;
    TDFFilterThreadNotify FOwnerNotify;
    TDFThreading* FThreading;
    TPNEvent* FEvent;          // auto: work is queued
    TPNEvent* FProcessedEvent; // auto: the queue has room again
    std::atomic<bool> FStarted{false};
    TPNEvent* FTerminatedEvent; // manual: the thread left its loop
    TDFOperationList* FOperationQueue;
    TPNEvent* FQueueEmptyEvent; // manual, initially set: queue empty, thread idle

    std::mutex FStateLock;      // guards the queue's emptiness with FQueueEmptyEvent, and FProducers
    std::condition_variable FProducersLeft;
    Integer FProducers = 0;     // threads inside PushOperation
    std::atomic<bool> FClosed{false};   // no more operations are accepted
    std::atomic<bool> FStopWhenEmpty{false};
    std::atomic<int> FKernelThread{0};
    std::atomic<TThreadPriority> FPriority;
};

class TDFBasicThreadedFilter : public TCBComponent {
    PN_CLASS(TDFBasicThreadedFilter, TCBComponent)
    explicit TDFBasicThreadedFilter(TComponent* AOwner);
    ~TDFBasicThreadedFilter() override;

    void BeforeDestruction() override;

    TDFThreading* Threading() const { return FThreading; }
    void SetThreading(TDFThreading* AValue) { FThreading->Assign(AValue); }
    const IPtr<ICBLock>& InputLock() const { return FInputLock; }
    const IPtr<ICBLock>& OutputLock() const { return FOutputLock; }
    // The running filter thread (null when processing inline).
    TDFFilterThread* FilterThread() const { return FFilterThread; }
    bool Running() const { return FRunning; }

    static void DeclareProperties(TPropertyDeclarer<TDFBasicThreadedFilter>& P) {
        P.Property("Threading", &TDFBasicThreadedFilter::Threading, &TDFBasicThreadedFilter::SetThreading);
    }

    // The input pin's operation event: start-sample-rate starts, stop stops
    // (both are then forwarded), a supplied buffer is processed or queued and
    // not forwarded, everything else is forwarded.
    virtual TPNNotifyResult InputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                              const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);

protected:
    // An operation from downstream at a filter's output: upstream through
    // AInputPin when it is connected, else handled as an input operation.
    TPNNotifyResult PassUpstream(TPNBasicPin* AInputPin, TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                 const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State) {
        if (AInputPin->IsConnected())
            return AInputPin->Notify(Operation);
        return InputNotification(Sender, DataTypeID, Operation, State);
    }
    // The pins of a filter with one input and one output: AFilter's
    // OutputNotification takes the output's operations from downstream,
    // InputNotification the input's, and the output depends on the input.
    template <class TSourcePin, class TSinkPin, class TFilter>
    void CreatePins(TFilter* AFilter, TSourcePin*& AOutputPin, TSinkPin*& AInputPin) {
        AOutputPin = Create<TSourcePin>(this, FOutputLock, FInputLock, MakeMethod<&TFilter::OutputNotification>(AFilter));
        AInputPin = Create<TSinkPin>(this, FInputLock, MakeMethod<&TDFBasicThreadedFilter::InputNotification>(this));
        AOutputPin->FunctionSources()->Add(AInputPin);
    }

    virtual bool CanProcess() { return true; }
    // The filter thread's callback: ProcessOperation under the output lock.
    virtual void ThreadOperation(const IPtr<IPNNotifyOperation>& AOperation);
    // A copy of the operation's buffer to ProcessBuffer.
    virtual TPNNotifyResult ProcessOperation(const IPtr<IPNNotifyOperation>& AOperation);
    virtual TPNNotifyResult ProcessBuffer(const IPtr<IDFDataBuffer>& ABuffer) { return {}; }
    // Drops the buffer when CanProcess is false; queues it when a filter
    // thread runs; else processes it now.
    virtual TPNNotifyResult SubmitOperation(const IPtr<IPNNotifyOperation>& AOperation, TPNNotifyState AState);
    virtual void EnabledChanged() {}
    // Ends the filter thread (after it processed what was queued, unless the
    // component is being destroyed); not running afterwards.
    virtual void StopProcessing();
    // Running; starts a filter thread when Threading.Enabled.
    virtual void StartProcessing();
    // What a start-sample-rate operation at the input does: StartProcessing.
    virtual void StartStream(Real ARate) { StartProcessing(); }
    virtual TPNNotifyResult ForwardOperation(const IPtr<IPNNotifyOperation>& AOperation);
    virtual TDFPNSourcePin* GetOutputPin() { return nullptr; }
    // Ends the filter thread, after it processed what was queued when
    // ADrain, and wakes blocked producers.
    void EndFilterThread(bool ADrain);
    // The start of BeforeDestruction of a filter with an input pin: marks
    // the destruction, ends the filter thread first (a producer blocked on a
    // full queue holds the upstream fan-out that disconnecting waits for),
    // then disconnects the pin under the stop lock.
    void ReleaseInputPin(TPNBasicPin* AInputPin);
    // Set once destruction began: a stop then no longer drains the queue.
    bool FDestroying = false;

    TDFThreading* FThreading;
    IPtr<ICBLock> FInputLock;
    IPtr<ICBLock> FOutputLock;
    TDFFilterThread* FFilterThread = nullptr; // guarded by the input lock
    bool FRunning = false;

private:
    void PriorityChanged();
};

class TDFBasicThreadedEnableFilter : public TDFBasicThreadedFilter {
    PN_CLASS(TDFBasicThreadedEnableFilter, TDFBasicThreadedFilter)
    explicit TDFBasicThreadedEnableFilter(TComponent* AOwner);
    ~TDFBasicThreadedEnableFilter() override;

    TPNBoolSinkPin* EnablePin() const { return FEnablePin; }
    Boolean Enabled() const { return FLock->Getter(static_cast<const Boolean&>(FEnabled)); }
    void SetEnabled(Boolean AValue) { UpdateEnabled(AValue); }

    static void DeclareProperties(TPropertyDeclarer<TDFBasicThreadedEnableFilter>& P) {
        P.Property("EnablePin", &TDFBasicThreadedEnableFilter::EnablePin);
        P.Property("Enabled", &TDFBasicThreadedEnableFilter::Enabled, &TDFBasicThreadedEnableFilter::SetEnabled)
            .Default(true);
    }

protected:
    // Asked on the input side, where the input lock is held.
    bool CanProcess() override { return FInputLock->Getter(static_cast<const Boolean&>(FEnabled)); }
    virtual void UpdateEnabled(Boolean Value);
    // Enabled read under the output lock alone, for the processing side
    // (which holds the output lock; writers hold both locks, so either one
    // alone gives a consistent value without waiting for the other side).
    Boolean EnabledForOutput() { return FOutputLock->Getter(static_cast<const Boolean&>(FEnabled)); }

private:
    void EnablePinChanged(TPNPin* Sender, Boolean AValue) { SetEnabled(AValue); }

    TPNBoolSinkPin* FEnablePin;
    Boolean FEnabled = true;
};

class TDFBasicCommonFilter : public TDFBasicThreadedEnableFilter {
    PN_CLASS(TDFBasicCommonFilter, TDFBasicThreadedEnableFilter)
    using TDFBasicThreadedEnableFilter::TDFBasicThreadedEnableFilter;

protected:
    // AOutBuffer: a copy of AInBuffer; ProcessData decides.
    TPNNotifyResult ProcessBuffer(const IPtr<IDFDataBuffer>& AInBuffer) override;
    // Processes also while disabled (ProcessData decides what that means).
    TPNNotifyResult SubmitOperation(const IPtr<IPNNotifyOperation>& AOperation, TPNNotifyState AState) override;
    virtual TPNNotifyResult ProcessData(const IPtr<IDFDataBuffer>& AInBuffer, const IPtr<IDFDataBuffer>& AOutBuffer) {
        return {};
    }
    virtual bool CanProcessInPlace() { return false; }
};

class TDFCommonFilter : public TDFBasicCommonFilter {
    PN_CLASS(TDFCommonFilter, TDFBasicCommonFilter)
    using TDFBasicCommonFilter::TDFBasicCommonFilter;

    // The rate of the last start-sample-rate operation; 0 after a stop.
    Real SampleRate();

protected:
    // Stores the rate, then starts.
    void StartStream(Real ARate) override;
    void StopProcessing() override;
    virtual void SetSampleRate(Real ARate);

private:
    Real FSampleRate = 0;
};

class TDFCommonBinaryFilter : public TDFCommonFilter {
    PN_CLASS(TDFCommonBinaryFilter, TDFCommonFilter)
    explicit TDFCommonBinaryFilter(TComponent* AOwner);
    ~TDFCommonBinaryFilter() override;

    void BeforeDestruction() override;

    TDFPNBinarySourcePin* OutputPin() const { return FOutputPin; }
    TDFPNBinarySinkPin* InputPin() const { return FInputPin; }

    static void DeclareProperties(TPropertyDeclarer<TDFCommonBinaryFilter>& P) {
        P.Property("OutputPin", &TDFCommonBinaryFilter::OutputPin);
        P.Property("InputPin", &TDFCommonBinaryFilter::InputPin);
    }

    // Operations from downstream: upstream when InputPin is connected, else
    // handled as input operations.
    virtual TPNNotifyResult OutputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                               const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);

protected:
    TDFPNSourcePin* GetOutputPin() override { return FOutputPin; }
    // Enabled: ProcessBlock; disabled: an unchanged copy. Sends the output
    // unless the processing cleared SendOutputData.
    TPNNotifyResult ProcessData(const IPtr<IDFDataBuffer>& AInBuffer, const IPtr<IDFDataBuffer>& AOutBuffer) override;
    // Runs ProcessBlockData only when the output is connected.
    virtual void ProcessBlock(const IPtr<IDFBlockBuffer>& AInBuffer, IPtr<IDFBlockBuffer>& AOutBuffer,
                              bool& SendOutputData, bool AOutputConnected);
    // The hook of concrete filters.
    virtual void ProcessBlockData(const IPtr<IDFBlockBuffer>& AInBuffer, IPtr<IDFBlockBuffer>& AOutBuffer,
                                  bool& SendOutputData) {}

    TDFPNBinarySourcePin* FOutputPin;
    TDFPNBinarySinkPin* FInputPin;
};

// A buffer as a block buffer: itself when it is one, else a byte view
// sharing its data block.
IPtr<IDFBlockBuffer> AsBlockBuffer(const IPtr<IDFData>& ABuffer);
