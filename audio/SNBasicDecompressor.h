// Unit SNBasicDecompressor: a decoder filter with a binary input pin and an
// audio output pin. Operations from downstream go upstream; a master pump
// request is repeated upstream until a decoded buffer went out, the stream
// closed, or MaxPumpRepeats repetitions brought nothing (a source that yields
// nothing must not keep the pumping thread spinning).
//
// Ownership: the filter owns its pins. Threads: as TSNBasicDecompressor.
#pragma once

#include <atomic>

#include "audio/SNBasicCompression.h"
#include "audio/SNStreamTypes.h"

class TSNBasicAudioDecompressor : public TSNBasicDecompressor {
    PN_CLASS(TSNBasicAudioDecompressor, TSNBasicDecompressor)
    static constexpr int MaxPumpRepeats = 8;

    explicit TSNBasicAudioDecompressor(TComponent* AOwner);
    ~TSNBasicAudioDecompressor() override;

    void BeforeDestruction() override;

    TSNPNAudioSourcePin* OutputPin() const { return FOutputPin; }

    static void DeclareProperties(TPropertyDeclarer<TSNBasicAudioDecompressor>& P) {
        P.Property("OutputPin", &TSNBasicAudioDecompressor::OutputPin);
    }

    virtual TPNNotifyResult OutputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                               const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);

protected:
    TDFPNSourcePin* GetOutputPin() override { return FOutputPin; }

    TSNPNAudioSourcePin* FOutputPin;
    std::atomic<bool> FDataPumped{false}; // a decoded buffer was sent
    std::atomic<bool> FOpened{false};     // between start and stop of a stream
};
