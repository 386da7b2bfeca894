// Unit DFGenericFilter: block-buffer filters that hand every buffer passing
// through them to an event of the application, which may change the output,
// suppress it, or send data of its own out of another generic filter.
//
//   TDFBasicGenericFilter       OnStop, SynchronizeType, start and stop
//                               commands, the hand-over to the main thread
//   TDFBasicStartGenericFilter  OnStart (with the rate of each start)
//   TDFGenericFilter            OnProcessData and SendData
//
// The data event runs on the thread that delivered the buffer (stNone, under
// the output lock), or on the main thread through the buffer hand-over queue
// (stSingleBuffer: at most one buffer waits, later ones are dropped; stQueue:
// every buffer waits), where it gets a fresh copy as its output. Without an
// OnProcessData the filter passes copies through; disabled it passes copies
// and runs no event. OnStart and OnStop run on the thread that delivered the
// start or stop; at a stop the filter thread has ended and buffers still
// waiting for the main thread are dropped.
//
// Example (two filters as the ends of a link, joined only by handlers):
//     First->SetOnProcessData(MakeMethod<&TForm1::Send>(Form));   // calls
//     Second->SendData(TDFBlockBuffer::CreateData(Bytes, Size));  // in Send
//
// Threads: as the filter bases; SendStartCommand, SendStopCommand and
// SendData from any thread without this filter's locks held.
#pragma once

#include "streaming/DFCommonFilter.h"
#include "streaming/DFFilterTypes.h"

using TDFStartNotify = TMethod<void(TObject* Sender, Real SampleRate)>;
using TDFProcessBlockNotify = TMethod<void(TObject* Sender, IPtr<IDFBlockBuffer> InBuffer,
                                           IPtr<IDFBlockBuffer>& OutBuffer, bool& SendOutputData)>;

class TDFBasicGenericFilter : public TDFCommonBinaryFilter {
    PN_CLASS(TDFBasicGenericFilter, TDFCommonBinaryFilter)
    explicit TDFBasicGenericFilter(TComponent* AOwner);
    ~TDFBasicGenericFilter() override;

    // A start-sample-rate operation with ARate: upstream through InputPin
    // when it is connected, else downstream through OutputPin.
    void SendStartCommand(Real ARate);
    // A stop: upstream when InputPin is connected, else downstream.
    void SendStopCommand();
    // Drops the buffers waiting for the main thread.
    void ClearQueue();
    TDFMainThreadBufferQueue* BufferQueue() const { return FBufferQueue; }

    TNotifyEvent OnStop() const { return FOnStop; }
    void SetOnStop(TNotifyEvent AValue);
    TDFSynchronizeType SynchronizeType() const;
    void SetSynchronizeType(TDFSynchronizeType AValue) { FLock->Setter(FSynchronizeType, AValue); }

    static void DeclareProperties(TPropertyDeclarer<TDFBasicGenericFilter>& P) {
        P.Property("OnStop", &TDFBasicGenericFilter::OnStop, &TDFBasicGenericFilter::SetOnStop);
        P.Property("SynchronizeType", &TDFBasicGenericFilter::SynchronizeType,
                   &TDFBasicGenericFilter::SetSynchronizeType)
            .Default(stNone);
    }

protected:
    virtual bool HasProcessHandler() { return false; }
    virtual void DoProcessData(const IPtr<IDFBlockBuffer>& AInBuffer, IPtr<IDFBlockBuffer>& AOutBuffer,
                               bool& SendOutputData) {}
    // Output := a copy of the input; then the event now (stNone) or a
    // hand-over to the main thread with nothing sent now. Runs also when
    // nothing is connected to OutputPin.
    void ProcessBlock(const IPtr<IDFBlockBuffer>& AInBuffer, IPtr<IDFBlockBuffer>& AOutBuffer,
                      bool& SendOutputData, bool AOutputConnected) override;
    // The filter's stop, the hand-over queue emptied, then OnStop.
    void StopProcessing() override;

private:
    // The buffer queue's handler, on the main thread.
    void DeliverToMainThread(TObject* Sender, IPtr<IDFData> ABuffer);

    TNotifyEvent FOnStop;
    TDFSynchronizeType FSynchronizeType = stNone;
    TDFMainThreadBufferQueue* FBufferQueue;
};

class TDFBasicStartGenericFilter : public TDFBasicGenericFilter {
    PN_CLASS(TDFBasicStartGenericFilter, TDFBasicGenericFilter)
    using TDFBasicGenericFilter::TDFBasicGenericFilter;

    TDFStartNotify OnStart() const { return FOnStart; }
    void SetOnStart(TDFStartNotify AValue);

    static void DeclareProperties(TPropertyDeclarer<TDFBasicStartGenericFilter>& P) {
        P.Property("OnStart", &TDFBasicStartGenericFilter::OnStart, &TDFBasicStartGenericFilter::SetOnStart);
    }

protected:
    // OnStart first, before the filter starts and forwards the start.
    void SetSampleRate(Real ARate) override;

private:
    TDFStartNotify FOnStart;
};

class TDFGenericFilter : public TDFBasicStartGenericFilter {
    PN_CLASS(TDFGenericFilter, TDFBasicStartGenericFilter)
    using TDFBasicStartGenericFilter::TDFBasicStartGenericFilter;

    // Sends OutBuffer unchanged out of OutputPin.
    void SendData(const IPtr<IDFBlockBuffer>& OutBuffer);

    TDFProcessBlockNotify OnProcessData() const { return FOnProcessData; }
    void SetOnProcessData(TDFProcessBlockNotify AValue);

    static void DeclareProperties(TPropertyDeclarer<TDFGenericFilter>& P) {
        P.Property("OnProcessData", &TDFGenericFilter::OnProcessData, &TDFGenericFilter::SetOnProcessData);
    }

protected:
    bool HasProcessHandler() override;
    void DoProcessData(const IPtr<IDFBlockBuffer>& AInBuffer, IPtr<IDFBlockBuffer>& AOutBuffer,
                       bool& SendOutputData) override;

private:
    TDFProcessBlockNotify FOnProcessData;
};

// Registers the generic filter classes for form descriptions.
void DFGenericFilterInitialization();
