// Unit DFCommonFilter: the threading settings and the filter thread.
#include "platform/core/PlatformSync.h"
#include "platform/streaming/PlatformFiler.h"
#include "streaming/DFCommonFilter.h"

// TDFThreadingQueue

void TDFThreadingQueue::SetSize(Cardinal AValue) {
    {
        // The write section covers only the exchange; the notification below runs after the
        // section has ended.
        IPtr<IPNLockSection> S = FLock->WriteLock();
        // The exchange returns the old size, so storing the same size again returns here without a
        // change notification.
        if (FSize.exchange(AValue) == AValue)
            return;
    }
    // Listeners are called without the write section held, so they can read the settings back.
    PropertyChanged();
}

void TDFThreadingQueue::SetFullMode(TDFQueueFullMode AValue) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    FFullMode = AValue;
}

// TDFThreading

TDFThreading::TDFThreading(TCBComponent* AOwner, const IPtr<ICBLock>& ALock, TCBPropUpdateFunc APriorityNotify)
    : TCBPersistent(AOwner, ALock), FOwner(AOwner), FPriorityNotify(APriorityNotify),
      FQueue(Create<TDFThreadingQueue>(static_cast<TCBPersistent*>(this))) {}

// The queue settings object was made in the constructor and belongs to this object alone.
TDFThreading::~TDFThreading() { ::Free(FQueue); }

TThreadPriority TDFThreading::Priority() const {
    IPtr<IPNLockSection> S = FLock->ReadLock();
    return FPriority;
}

// The new priority is stored under the write section, and the owner is told afterwards, outside
// it.
void TDFThreading::SetPriority(TThreadPriority AValue) {
    {
        IPtr<IPNLockSection> S = FLock->WriteLock();
        FPriority = AValue;
    }
    if (FPriorityNotify)
        FPriorityNotify();
}

// Copies the settings of AValue into the owned queue; the pointer is never replaced, and a null
// value or the own queue is ignored.
void TDFThreading::SetQueue(TDFThreadingQueue* AValue) {
    if (AValue && AValue != FQueue)
        FQueue->Assign(AValue);
}

void TDFThreading::DefineProperties(TFiler& Filer) {
    TCBPersistent::DefineProperties(Filer);
    // A stored QueueSize value is read into the queue size; no writer is given, so nothing is
    // written back under that name.
    Filer.DefineProperty(
        "QueueSize", [this](TReader& R) { FQueue->SetSize(static_cast<Cardinal>(R.ReadInteger())); }, nullptr,
        false);
}

// TDFFilterThread

TDFFilterThread::TDFFilterThread(TComponent* AOwner, const IPtr<ICBLock>& ALock, TDFThreading* AThreading,
                                 TDFFilterThreadNotify AOwnerNotify)
    : TCBThread(OwnerThreadName(AOwner) + ".TDFFilterThread"), FLock(ALock), FOwnerNotify(AOwnerNotify),
      FThreading(AThreading), FEvent(Create<TPNEvent>(false, false)),
      FProcessedEvent(Create<TPNEvent>(false, false)), FTerminatedEvent(Create<TPNEvent>(true, false)),
      FOperationQueue(Create<TDFOperationList>()), FQueueEmptyEvent(Create<TPNEvent>(true, true)),
      FPriority(AThreading->Priority()) {}

// Order matters: stop new pushes and wake waiters, let every producer leave, join the thread, and
// only then free the events those producers and the thread use.
TDFFilterThread::~TDFFilterThread() {
    if (!IsCurrentThread())
        Terminate();
    // Producers woken by Close may still be on their way out of PushOperation.
    {
        std::unique_lock<std::mutex> G(FStateLock);
        FProducersLeft.wait(G, [this] { return FProducers == 0; });
    }
    WaitFor();
    FOperationQueue->Clear();
    ::Free(FEvent);
    ::Free(FProcessedEvent);
    ::Free(FTerminatedEvent);
    ::Free(FOperationQueue);
    ::Free(FQueueEmptyEvent);
}

// The processed event wakes one waiting producer; each producer that then sees FClosed signals it
// again, so every waiter leaves in turn.
void TDFFilterThread::Close() {
    {
        std::lock_guard<std::mutex> G(FStateLock);
        FClosed = true;
    }
    FProcessedEvent->Signal();
}

bool TDFFilterThread::PushOperation(const IPtr<IPNNotifyOperation>& AValue) {
    {
        std::lock_guard<std::mutex> G(FStateLock);
        if (FClosed)
            return false;
        // Counting producers lets the destructor wait until none is still inside this method.
        ++FProducers;
    }
    struct TLeave {
        TDFFilterThread* T;
        ~TLeave() {
            std::lock_guard<std::mutex> G(T->FStateLock);
            if (--T->FProducers == 0)
                T->FProducersLeft.notify_all();
        }
    } Leave{this};
    for (;;) {
        // The settings live on the input lock: read them before the state lock.
        const Cardinal Size = FThreading->Queue()->Size();
        const TDFQueueFullMode Mode = FThreading->Queue()->FullMode();
        {
            std::lock_guard<std::mutex> G(FStateLock);
            if (FClosed) {
                // Pass the wake-up on to the next waiting producer.
                FProcessedEvent->Signal();
                return false;
            }
            // A push is allowed while the count is at most Size, so the queue can reach Size + 1
            // entries (Size 4: pushes at 0 to 4 queued items, 5 at most).
            if (static_cast<Cardinal>(FOperationQueue->ItemsCount()) <= Size) {
                // Reset before the push, so a waiter on the empty event cannot see it set while an
                // item is queued.
                FQueueEmptyEvent->Reset();
                FOperationQueue->Push(AValue);
                FEvent->Signal();
                return true;
            }
            // In drop mode a full queue refuses at once, without waiting.
            if (Mode == fmDropData)
                return false;
        }
        // Wait for room with every hold on the input lock given up, so the
        // thread and the stopping code can take it; re-taken before the test.
        IPtr<IPNLockSection> Released = FLock->UnlockAll();
        // The thread signals this event after each operation that leaves room, and Close signals
        // it as well; the loop then tests the settings and the queue again.
        FProcessedEvent->WaitFor(INFINITE);
    }
}

// FStopWhenEmpty is set before the wake-up, so the thread ends once the queue is empty; Close
// makes any later push fail.
void TDFFilterThread::Drain() {
    FStopWhenEmpty = true;
    Close();
    FEvent->Signal();
    WaitFor();
}

void TDFFilterThread::Terminate() {
    TCBThread::Terminate();
    Close();
    FEvent->Signal();
    // A thread cannot wait for itself, so from inside Execute it only asks and frees itself when
    // it ends.
    if (IsCurrentThread()) {
        FreeOnTerminate = true;
        return;
    }
    // FTerminatedEvent is set only at the end of Execute, so it is waited for only when Execute
    // has started.
    if (FStarted)
        FTerminatedEvent->WaitFor(INFINITE);
    WaitFor();
}

void TDFFilterThread::ApplyPriority(TThreadPriority APriority) {
    // The stored value is what Execute applies at its start.
    FPriority = APriority;
    SetThreadPriority(FKernelThread.load(), APriority);
}

Integer TDFFilterThread::QueuedCount() { return FOperationQueue->ItemsCount(); }

void TDFFilterThread::Execute() {
    NameThread();
    FKernelThread = CurrentKernelThread();
    // The kernel handle is published before FStarted, so ApplyPriority and Terminate find it.
    SetThreadPriority(FKernelThread.load(), FPriority.load());
    FStarted = true;
    while (!Terminated()) {
        FEvent->WaitFor(INFINITE);
        for (;;) {
            IPtr<IPNNotifyOperation> Operation;
            {
                // Popping and the terminated test share the state lock with PushOperation.
                std::lock_guard<std::mutex> G(FStateLock);
                if (Terminated())
                    break;
                Operation = FOperationQueue->Pop();
                if (!Operation) {
                    FQueueEmptyEvent->Signal();
                    break;
                }
            }
            try {
                // The handler runs without the state lock, so producers can push meanwhile.
                FOwnerNotify(Operation);
            } catch (...) {
                // A failing buffer must not end the thread; the stream goes on.
            }
            // The operation is released before room is signalled.
            Operation = nullptr;
            const Cardinal Size = FThreading->Queue()->Size();
            // The same room test as in PushOperation, so a woken producer can push.
            if (static_cast<Cardinal>(FOperationQueue->ItemsCount()) <= Size)
                FProcessedEvent->Signal();
        }
        if (FStopWhenEmpty && FOperationQueue->ItemsCount() == 0)
            break;
    }
    // Whatever is left after termination is dropped, then both the empty and terminated waiters
    // are released.
    FOperationQueue->Clear();
    FQueueEmptyEvent->Signal();
    FTerminatedEvent->Signal();
}
