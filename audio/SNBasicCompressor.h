// Unit SNBasicCompressor: an encoder filter with an audio input pin and a
// binary output pin. Operations from downstream go upstream when the input
// is connected, else they are handled as input operations.
//
// Ownership: the filter owns its pins. Threads: as TSNBasicCompressor.
#pragma once

#include "audio/SNBasicCompression.h"
#include "audio/SNStreamTypes.h"

class TSNBasicAudioCompressor : public TSNBasicCompressor {
    PN_CLASS(TSNBasicAudioCompressor, TSNBasicCompressor)
    explicit TSNBasicAudioCompressor(TComponent* AOwner);
    ~TSNBasicAudioCompressor() override;

    void BeforeDestruction() override;

    TSNPNAudioSinkPin* InputPin() const { return FInputPin; }

    static void DeclareProperties(TPropertyDeclarer<TSNBasicAudioCompressor>& P) {
        P.Property("InputPin", &TSNBasicAudioCompressor::InputPin);
    }

    TPNNotifyResult OutputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                       const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State) override;

protected:
    TSNPNAudioSinkPin* FInputPin;
};
