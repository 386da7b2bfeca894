#include "audio/SNWaveThread.h"

#include "platform/core/PlatformClasses.h"

TSNWaveThread::TSNWaveThread(TComponent* AOwner, TSNWaveProcessMessage AOnProcess)
    : TCBThread(OwnerThreadName(AOwner) + ".TSNWaveThread"), FOnProcess(AOnProcess),
      FSemaphore(Create<TPNSemaphore>(0, 2000)), FSection(Create<TPNCriticalSection>()) {}

TSNWaveThread::~TSNWaveThread() {
    // The thread must be gone before its semaphore and list are.
    Terminate();
    ClearRecords();
    while (TSNWaveItemNode* Node = FFreeNodes) {
        FFreeNodes = Node->Next;
        delete Node;
    }
    FSemaphore->Free();
    FSection->Free();
}

void TSNWaveThread::PushRecord(Cardinal uMsg, HWAVEOUT hwo, WAVEHDR* AWaveHdr) {
    if (Terminated())
        return;
    {
        TPNCriticalSectionGuard G(FSection);
        // Nodes are used again, and reserved ahead: the callback takes no
        // memory (the heap's lock could hold up the device's thread).
        TSNWaveItemNode* Node = FFreeNodes;
        if (Node) {
            FFreeNodes = Node->Next;
        } else {
            Node = new TSNWaveItemNode;
            ++FNodeCount;
        }
        *Node = TSNWaveItemNode{nullptr, hwo, uMsg, AWaveHdr};
        if (FLastNode)
            FLastNode->Next = Node;
        else
            FFirstNode = Node;
        FLastNode = Node;
    }
    // After the list's lock: the thread it wakes takes that lock first.
    FSemaphore->Increment(1);
}

bool TSNWaveThread::PopRecord(Cardinal& uMsg, HWAVEOUT& hwo, WAVEHDR*& AWaveHdr) {
    TPNCriticalSectionGuard G(FSection);
    TSNWaveItemNode* Node = FFirstNode;
    if (!Node)
        return false;
    FFirstNode = Node->Next;
    if (!FFirstNode)
        FLastNode = nullptr;
    uMsg = Node->uMsg;
    hwo = Node->hwo;
    AWaveHdr = Node->WaveHdr;
    Node->Next = FFreeNodes;
    FFreeNodes = Node;
    return true;
}

void TSNWaveThread::ClearRecords() {
    TPNCriticalSectionGuard G(FSection);
    if (FLastNode) {
        FLastNode->Next = FFreeNodes;
        FFreeNodes = FFirstNode;
    }
    FFirstNode = FLastNode = nullptr;
}

void TSNWaveThread::ReserveRecords(Integer ACount) {
    Integer Missing;
    {
        TPNCriticalSectionGuard G(FSection);
        Missing = ACount - FNodeCount;
    }
    if (Missing <= 0)
        return;
    // Made outside the section, which the device's callback takes.
    TSNWaveItemNode* First = nullptr;
    TSNWaveItemNode* Last = nullptr;
    try {
        for (Integer I = 0; I < Missing; ++I) {
            First = new TSNWaveItemNode{First, nullptr, 0, nullptr};
            if (!Last)
                Last = First;
        }
    } catch (...) {
        while (TSNWaveItemNode* Node = First) {
            First = Node->Next;
            delete Node;
        }
        throw;
    }
    TPNCriticalSectionGuard G(FSection);
    Last->Next = FFreeNodes;
    FFreeNodes = First;
    FNodeCount += Missing;
}

Integer TSNWaveThread::QueuedCount() {
    TPNCriticalSectionGuard G(FSection);
    Integer N = 0;
    for (TSNWaveItemNode* Node = FFirstNode; Node; Node = Node->Next)
        ++N;
    return N;
}

void TSNWaveThread::Terminate() {
    if (Finished())
        return;
    if (!Terminated()) {
        TThread::Terminate();
        FSemaphore->Increment(1);
    }
    if (ThreadID() != CurrentThreadId())
        WaitFor();
}

void TSNWaveThread::Execute() {
    NameThread();
    // Best effort: without privileges the thread keeps its priority.
    SetThreadPriority(CurrentKernelThread(), tpHighest);
    while (!Terminated()) {
        FSemaphore->Decrement(INFINITE);
        if (Terminated())
            break;
        Cardinal Msg = 0;
        HWAVEOUT Hwo = nullptr;
        WAVEHDR* Hdr = nullptr;
        Lock();
        const bool Taken = PopRecord(Msg, Hwo, Hdr);
        if (Terminated()) {
            Unlock();
            break;
        }
        Unlock();
        if (!Taken || !FOnProcess)
            continue;
        // An error raised by the handler must not end the thread: buffers
        // still at the device would never be handed back.
        try {
            FOnProcess(Msg, Hwo, Hdr);
        } catch (...) {
            Application()->HandleException(this);
        }
    }
    ClearRecords();
}

bool TSNAudioParams::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<ISNAudioParams>(this, IID, Obj) || TInterfacedObject::GetInterface(IID, Obj);
}
