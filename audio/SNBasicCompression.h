// Unit SNBasicCompression: the pin-carrying bases of the codec filters.
// TSNBasicCompressor has the binary output pin of an encoder (its input pin
// comes with the concrete input type); TSNBasicDecompressor has the binary
// input pin of a decoder.
//
// Ownership: the filter owns its pins. Threads: as TDFBasicThreadedFilter
// (pin events under the input lock, output under the output lock).
#pragma once

#include "streaming/DFCommonFilter.h"

class TSNBasicCompressor : public TDFBasicThreadedEnableFilter {
    PN_CLASS(TSNBasicCompressor, TDFBasicThreadedEnableFilter)
    explicit TSNBasicCompressor(TComponent* AOwner);
    ~TSNBasicCompressor() override;

    TDFPNBinarySourcePin* OutputPin() const { return FOutputPin; }

    static void DeclareProperties(TPropertyDeclarer<TSNBasicCompressor>& P) {
        P.Property("OutputPin", &TSNBasicCompressor::OutputPin);
    }

    // Operations arriving at the output pin from downstream.
    virtual TPNNotifyResult OutputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                               const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State) = 0;

protected:
    TDFPNSourcePin* GetOutputPin() override { return FOutputPin; }

    TDFPNBinarySourcePin* FOutputPin;
};

class TSNBasicDecompressor : public TDFBasicThreadedEnableFilter {
    PN_CLASS(TSNBasicDecompressor, TDFBasicThreadedEnableFilter)
    explicit TSNBasicDecompressor(TComponent* AOwner);
    ~TSNBasicDecompressor() override;

    TDFPNBinarySinkPin* InputPin() const { return FInputPin; }

    static void DeclareProperties(TPropertyDeclarer<TSNBasicDecompressor>& P) {
        P.Property("InputPin", &TSNBasicDecompressor::InputPin);
    }

protected:
    TDFPNBinarySinkPin* FInputPin;
};
