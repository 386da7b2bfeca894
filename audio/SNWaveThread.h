// Unit SNWaveThread: moves wave-out device events off the device's callback
// thread. The callback only appends a small record to a locked list and
// releases a semaphore (PushRecord); the wave thread takes the records off in
// order and hands each to its owner's handler outside the lock. Records taken
// off are kept for the next ones, and the owner reserves records ahead for
// the events it will cause (ReserveRecords), so the callback takes no memory
// as long as no more events wait at once than were reserved. Also here:
// TSNAudioParams, the state the audio output shares with its wave thread
// (device open, pump role, buffers at the device) under one critical section.
//
// Ownership: the audio output creates a wave thread per device open and frees
// it after closing the device; queued records belong to the thread. The
// params object lives as long as the output (interface reference); the wave
// buffers in its list belong to the output.
// Threads: PushRecord from the device callback thread; ClearRecords, Lock,
// Unlock and Terminate from the output's threads; the handler runs on the
// wave thread with no lock of this unit held.
#pragma once

#include <atomic>
#include <vector>

#include "framework/PNPinsLocks.h"
#include "platform/waveout/PlatformWaveOut.h"
#include "streaming/DFClockGen.h"

// One device event.
struct TSNWaveItemNode {
    TSNWaveItemNode* Next = nullptr;
    HWAVEOUT hwo = nullptr;
    Cardinal uMsg = 0;
    WAVEHDR* WaveHdr = nullptr;
};

using TSNWaveProcessMessage = TMethod<void(Cardinal uMsg, HWAVEOUT hwo, WAVEHDR* AWaveHdr)>;

class TSNWaveThread : public TCBThread {
    PN_CLASS(TSNWaveThread, TCBThread)
    // Named "<owner>.TSNWaveThread"; starts at once.
    TSNWaveThread(TComponent* AOwner, TSNWaveProcessMessage AOnProcess);
    ~TSNWaveThread() override;

    // Queues one record (device callback); nothing once terminated.
    void PushRecord(Cardinal uMsg, HWAVEOUT hwo, WAVEHDR* AWaveHdr);
    // Drops every queued record.
    void ClearRecords();
    // Makes records until ACount exist (queued or kept for reuse), so that
    // as many events can wait at once without the callback taking memory.
    void ReserveRecords(Integer ACount);
    void Lock() { FSection->Enter(); }
    void Unlock() { FSection->Leave(); }
    // Ends the thread and waits for it; records still queued are discarded.
    void Terminate();
    // Records queued and not yet taken (tests).
    Integer QueuedCount();

protected:
    void Execute() override;

private:
    bool PopRecord(Cardinal& uMsg, HWAVEOUT& hwo, WAVEHDR*& AWaveHdr);

    TSNWaveProcessMessage FOnProcess;
    TPNSemaphore* FSemaphore;
    TPNCriticalSection* FSection;
    TSNWaveItemNode* FFirstNode = nullptr; // guarded by FSection
    TSNWaveItemNode* FLastNode = nullptr;  // guarded by FSection
    TSNWaveItemNode* FFreeNodes = nullptr; // guarded by FSection; nodes taken off the list, for the next records
    Integer FNodeCount = 0;                // guarded by FSection; nodes queued and free
};

class TSNWaveBuffer;

struct ISNAudioParams : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{EDF390D0-01DA-47DE-BE7D-8ECEB497AE7D}");
    virtual bool GetIsOpen() = 0;
    virtual void SetIsOpen(bool AValue) = 0;
    virtual bool GetIsPump() = 0;
    virtual void SetIsPump(bool AValue) = 0;
    virtual std::vector<TSNWaveBuffer*>& GetList() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

// The getters and setters do not lock: callers hold Lock around every access
// that must agree with the list. The flags are atomic so that a quick look
// without the lock is still well defined.
class TSNAudioParams : public TInterfacedObject, public ISNAudioParams {
    PN_CLASS(TSNAudioParams, TInterfacedObject)
    TSNAudioParams() = default;
    bool GetInterface(const TGUID& IID, void** Obj) override;

    bool GetIsOpen() override { return FIsOpen.load(); }
    void SetIsOpen(bool AValue) override { FIsOpen.store(AValue); }
    bool GetIsPump() override { return FIsPump.load(); }
    void SetIsPump(bool AValue) override { FIsPump.store(AValue); }
    std::vector<TSNWaveBuffer*>& GetList() override { return FBufferList; }
    void Lock() override { FSection.Enter(); }
    void Unlock() override { FSection.Leave(); }

private:
    std::atomic<bool> FIsOpen{false};
    std::atomic<bool> FIsPump{false};
    std::vector<TSNWaveBuffer*> FBufferList; // guarded by FSection; not owned
    TPNCriticalSection FSection;
};

// Holds ISNAudioParams::Lock for its lifetime.
class TSNAudioParamsGuard {
public:
    explicit TSNAudioParamsGuard(ISNAudioParams* AParams) : FParams(AParams) { FParams->Lock(); }
    ~TSNAudioParamsGuard() {
        if (FHeld)
            FParams->Unlock();
    }
    void Unlock() {
        if (FHeld)
            FParams->Unlock();
        FHeld = false;
    }
    void Relock() {
        if (!FHeld)
            FParams->Lock();
        FHeld = true;
    }
    TSNAudioParamsGuard(const TSNAudioParamsGuard&) = delete;
    TSNAudioParamsGuard& operator=(const TSNAudioParamsGuard&) = delete;

private:
    ISNAudioParams* FParams;
    bool FHeld = true;
};
