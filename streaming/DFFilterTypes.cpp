// Unit DFFilterTypes: hidden window, main-thread notifiers, buffer hand-over
// and the notify thread.
#include "streaming/DFFilterTypes.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/core/PlatformSync.h"

namespace {
// The one node of the process and its registrations; touched only on the
// main thread (notifiers are made and freed there).
TDFMainWindowNode* MainWindowNode = nullptr;
Integer NotifyCount = 0;
// The node's window, read by posting threads.
std::atomic<HWND> MainWindowHandle{nullptr};
// Messages carry a serial number rather than the notifier's address, so a
// message left over from a freed notifier cannot reach a new one that got
// the same address.
std::atomic<std::uintptr_t> NotifySerials{0};
} // namespace

void DFReportError(TObject* ASender, const TDFErrorEvent& AOnError, const std::string& AText, Integer ACode) {
    bool Handled = false;
    if (AOnError)
        AOnError(ASender, AText, ACode, Handled);
    if (Handled)
        return;
    char Code[48];
    std::snprintf(Code, sizeof Code, " - %u - %x", Cardinal(ACode), Cardinal(ACode));
    throw EDFException(AText + Code);
}

// ---- TDFHiddenForm -----------------------------------------------------------

TDFHiddenForm::TDFHiddenForm(TDFHiddenFormMessageEvent AOnMessage) : FOnMessage(AOnMessage) {
    FHandle = AllocateHWnd(MakeMethod<&TDFHiddenForm::WndProc>(this));
}

TDFHiddenForm::~TDFHiddenForm() { DeallocateHWnd(FHandle); }

void TDFHiddenForm::WndProc(TMessage& Message) {
    // Every message also gets the default treatment. It comes first, and
    // nothing of this object is touched after the handler: a notifier's
    // handler may free the last notifier and with it this window.
    TDFHiddenFormMessageEvent OnMessage = FOnMessage;
    Message.Result = DefWindowProc(FHandle, Message);
    if (OnMessage)
        OnMessage(Message);
}

// ---- TDFMainWindowNode ---------------------------------------------------------

TDFMainWindowNode::TDFMainWindowNode()
    : FForm(Create<TDFHiddenForm>(MakeMethod<&TDFMainWindowNode::HandleMessage>(this))) {}

TDFMainWindowNode::~TDFMainWindowNode() { FForm->Free(); }

void TDFMainWindowNode::AddReff(TDFMainThreadNotify* ANotifyItem) {
    if (!MainWindowNode) {
        MainWindowNode = Create<TDFMainWindowNode>();
        MainWindowHandle.store(MainWindowNode->FForm->Handle());
    }
    MainWindowNode->FNotifyList.push_back(ANotifyItem);
    ++NotifyCount;
}

void TDFMainWindowNode::RemoveReff(TDFMainThreadNotify* ANotifyItem) {
    if (!MainWindowNode)
        return;
    --NotifyCount;
    auto& List = MainWindowNode->FNotifyList;
    auto It = std::find(List.rbegin(), List.rend(), ANotifyItem);
    if (It != List.rend())
        List.erase(std::next(It).base());
    if (NotifyCount <= 0) {
        NotifyCount = 0;
        MainWindowHandle.store(nullptr);
        MainWindowNode->Free();
        MainWindowNode = nullptr;
    }
}

HWND TDFMainWindowNode::GetHandle() { return MainWindowHandle.load(); }

Integer TDFMainWindowNode::RegisteredCount() { return NotifyCount; }

bool TDFMainWindowNode::HandleMessage(TMessage& Message) {
    if (Message.Msg != DFNotifyMessage)
        return false;
    for (TDFMainThreadNotify* Item : FNotifyList)
        if (Item->FSerial == Message.WParam) {
            Item->Run(); // may free this node: nothing of it is touched after
            return true;
        }
    return true;
}

// ---- TDFMainThreadNotify -------------------------------------------------------

TDFMainThreadNotify::TDFMainThreadNotify(TNotifyEvent AOnNotify)
    : FOnNotify(AOnNotify), FSerial(NotifySerials.fetch_add(1) + 1) {
    TDFMainWindowNode::AddReff(this);
}

TDFMainThreadNotify::~TDFMainThreadNotify() {
    FOnNotify = {};
    TDFMainWindowNode::RemoveReff(this);
}

void TDFMainThreadNotify::Notify(bool ForcePost) {
    if (CurrentThreadId() == MainThreadID() && !ForcePost) {
        Run();
        return;
    }
    if (FSignaled.exchange(true))
        return; // the pending message serves this request too
    // The window belongs to the main thread, which keeps it while any
    // notifier lives; a failed post leaves the notifier idle so that a later
    // request posts again instead of being absorbed for good.
    if (!PostMessage(TDFMainWindowNode::GetHandle(), DFNotifyMessage, FSerial, 0))
        FSignaled.store(false);
}

void TDFMainThreadNotify::Run() {
    FSignaled.store(false); // first, so a request made by the handler posts anew
    if (FOnNotify)
        FOnNotify(this);
}

// ---- TDFMainThreadBufferQueue --------------------------------------------------

TDFMainThreadBufferQueue::TDFMainThreadBufferQueue(TDFBufferNotifyEvent AOnBuffer)
    : FMainThreadNotify(Create<TDFMainThreadNotify>(MakeMethod<&TDFMainThreadBufferQueue::Deliver>(this))),
      FBufferQueue(Create<TDFBufferList>()), FOnBuffer(AOnBuffer),
      FSemaphore(Create<TPNSemaphore>(Capacity, Capacity)) {}

TDFMainThreadBufferQueue::~TDFMainThreadBufferQueue() {
    // Let every producer waiting for a place leave before anything is freed.
    FClosing.store(true);
    while (FProducers.load() > 0) {
        FSemaphore->Increment(1);
        std::this_thread::yield();
    }
    FMainThreadNotify->Free();
    FBufferQueue->Clear();
    FBufferQueue->Free();
    FSemaphore->Free();
}

bool TDFMainThreadBufferQueue::AddBuffer(const IPtr<IDFData>& ABuffer, bool Queue) {
    FProducers.fetch_add(1);
    struct TLeave {
        std::atomic<Integer>& Count;
        ~TLeave() { Count.fetch_sub(1); }
    } Leave{FProducers};
    if (FClosing.load())
        return false;
    // Only the main thread frees places: there a full queue drops the buffer.
    bool OnMain = CurrentThreadId() == MainThreadID();
    if (!FSemaphore->Decrement(OnMain ? 0 : INFINITE))
        return false;
    if (FClosing.load()) {
        FSemaphore->Increment(1);
        return false;
    }
    if (!FBufferQueue->Add(ABuffer, Queue)) {
        FSemaphore->Increment(1);
        return false;
    }
    FMainThreadNotify->Notify(true);
    return true;
}

void TDFMainThreadBufferQueue::Deliver(TObject*) {
    IPtr<IDFData> Buffer;
    while (FBufferQueue->PopFirst(Buffer)) {
        // The place goes back before the handler runs: a producer waiting for
        // it may hold a lock the handler needs.
        FSemaphore->Increment(1);
        if (FOnBuffer)
            FOnBuffer(this, Buffer);
        Buffer = {};
    }
}

void TDFMainThreadBufferQueue::Clear() {
    Integer Removed = FBufferQueue->Clear();
    if (Removed > 0)
        FSemaphore->Increment(Removed);
}

// ---- TDFNotifyThread -----------------------------------------------------------

TDFNotifyThread::TDFNotifyThread(TComponent* AOwner, TNotifyEvent AOnNotify)
    : TCBThread(OwnerThreadName(AOwner) + ".TDFNotifyThread"), FOnNotify(AOnNotify),
      FSemaphore(Create<TPNSemaphore>(0, 2000)) {}

TDFNotifyThread::~TDFNotifyThread() {
    if (!Terminated())
        Terminate();
    // Also when termination was only requested: the thread must be gone
    // before its semaphore is.
    TThread::Terminate();
    FSemaphore->Increment(1);
    TThread::WaitFor();
    FSemaphore->Free();
}

bool TDFNotifyThread::Notify() { return FSemaphore->Increment(1); }

void TDFNotifyThread::Terminate() {
    TThread::Terminate();
    FSemaphore->Increment(1);
    if (ThreadID() != CurrentThreadId())
        TThread::WaitFor();
}

void TDFNotifyThread::Execute() {
    NameThread();
    // Best effort: without privileges the thread keeps its priority.
    SetThreadPriority(CurrentKernelThread(), tpHighest);
    while (!Terminated()) {
        FSemaphore->Decrement(INFINITE);
        if (Terminated())
            break;
        if (FOnNotify)
            FOnNotify(this);
    }
}
