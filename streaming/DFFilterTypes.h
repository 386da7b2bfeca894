// Unit DFFilterTypes: the way back to the main thread and the notify thread.
//
// One hidden window per process (TDFMainWindowNode) exists while at least one
// main-thread notifier exists. A notifier (TDFMainThreadNotify) runs its
// handler at once when asked on the main thread, or posts one message 0x8600
// to the hidden window; requests made while a message is pending are served by
// that message. TDFMainThreadBufferQueue hands buffers to a handler on the main
// thread through a queue of at most 600 entries. TDFNotifyThread runs a handler
// on a thread of its own once per Notify, which may come from a system
// callback. Also here: the components' exception class and event types.
//
// Ownership: notifiers and buffer queues are created and freed on the main
// thread (they register with the hidden window without a lock).
// Threads: Notify, AddBuffer and TDFNotifyThread::Notify may be called from any
// thread; handlers run on the main thread (notify thread for TDFNotifyThread).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/PlatformExceptions.h"
#include "platform/msgloop/PlatformMessageLoop.h"
#include "streaming/DFClockGen.h"
#include "streaming/DFVariantStorages.h"

// Raised by components when no OnError handler takes an error.
class EDFException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EDFException"; }
};

using TDFErrorEvent = TMethod<void(TObject* Sender, std::string ErrorText, Integer ErrorCode, bool& Handled)>;
using TDFWarningEvent = TMethod<void(TObject* Sender, std::string ErrorText, Integer ErrorCode)>;
using TDFTextCaptionEvent = TMethod<void(TObject* Sender, std::string Text)>;

// How components report a failure: AOnError first, when assigned; unless it
// sets Handled, raises EDFException "<AText> - <ACode> - <ACode in hex>".
void DFReportError(TObject* ASender, const TDFErrorEvent& AOnError, const std::string& AText, Integer ACode);

// Message of the main-thread notifications; WParam names the notifier.
constexpr Cardinal DFNotifyMessage = WM_APP + 0x600;

using TDFHiddenFormMessageEvent = TMethod<bool(TMessage& Message)>;

// A hidden window of the calling thread that offers every message to
// FOnMessage and then gives it its default treatment.
class TDFHiddenForm : public TObject {
    PN_CLASS(TDFHiddenForm, TObject)
    explicit TDFHiddenForm(TDFHiddenFormMessageEvent AOnMessage);
    ~TDFHiddenForm() override;
    HWND Handle() const { return FHandle; }

private:
    void WndProc(TMessage& Message);
    HWND FHandle = nullptr;
    TDFHiddenFormMessageEvent FOnMessage;
};

class TDFMainThreadNotify;

class TDFMainWindowNode : public TObject {
    PN_CLASS(TDFMainWindowNode, TObject)
    TDFMainWindowNode();
    ~TDFMainWindowNode() override;

    static void AddReff(TDFMainThreadNotify* ANotifyItem);
    static void RemoveReff(TDFMainThreadNotify* ANotifyItem);
    // The hidden window; null while no notifier exists.
    static HWND GetHandle();
    static Integer RegisteredCount();

private:
    bool HandleMessage(TMessage& Message);
    TDFHiddenForm* FForm;
    std::vector<TDFMainThreadNotify*> FNotifyList;
};

class TDFMainThreadNotify : public TObject {
    PN_CLASS(TDFMainThreadNotify, TObject)
    explicit TDFMainThreadNotify(TNotifyEvent AOnNotify);
    ~TDFMainThreadNotify() override;

    // Runs the handler now (main thread, not forced) or posts one message.
    void Notify(bool ForcePost = false);
    bool Signaled() const { return FSignaled.load(); }
    // The number carried by this notifier's messages (never reused).
    std::uintptr_t Serial() const { return FSerial; }

private:
    friend class TDFMainWindowNode;
    void Run();
    TNotifyEvent FOnNotify;
    std::atomic<bool> FSignaled{false};
    std::uintptr_t FSerial;
};

using TDFBufferNotifyEvent = TMethod<void(TObject* Sender, IPtr<IDFData> ABuffer)>;

class TDFMainThreadBufferQueue : public TObject {
    PN_CLASS(TDFMainThreadBufferQueue, TObject)
    static constexpr Integer Capacity = 600;

    explicit TDFMainThreadBufferQueue(TDFBufferNotifyEvent AOnBuffer);
    ~TDFMainThreadBufferQueue() override;

    // Queues a copy of ABuffer for the main thread (Queue false: only when
    // none is pending) and posts a delivery. A worker waits for a free place;
    // on the main thread, which alone frees places, a full queue drops the
    // buffer instead. True when the buffer was queued.
    bool AddBuffer(const IPtr<IDFData>& ABuffer, bool Queue);
    void Clear();
    Integer PendingCount() { return FBufferQueue->Count(); }
    Integer FreePlaces() { return FSemaphore->GetHandle()->Count(); }

private:
    void Deliver(TObject* Sender);
    TDFMainThreadNotify* FMainThreadNotify;
    TDFBufferList* FBufferQueue;
    TDFBufferNotifyEvent FOnBuffer;
    TPNSemaphore* FSemaphore;
    std::atomic<bool> FClosing{false};
    std::atomic<Integer> FProducers{0}; // threads inside AddBuffer
};

// Runs its handler once per Notify on a thread of its own at the highest
// priority (best effort: without privileges it keeps the normal one), so that
// system callbacks only release a semaphore.
class TDFNotifyThread : public TCBThread {
    PN_CLASS(TDFNotifyThread, TCBThread)
    TDFNotifyThread(TComponent* AOwner, TNotifyEvent AOnNotify);
    ~TDFNotifyThread() override;

    // Releases the thread once; false when 2000 releases are already pending.
    bool Notify();
    // Ends the thread and waits for it (from inside the handler: only asks).
    void Terminate();

protected:
    void Execute() override;

private:
    TNotifyEvent FOnNotify;
    TPNSemaphore* FSemaphore;
};
