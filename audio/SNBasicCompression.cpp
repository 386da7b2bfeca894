/*
 * Creates the single pin each codec base adds and frees it under the stop lock. The compressor's
 * output pin uses the output and input locks and sends downstream operations to
 * OutputNotification. The decompressor's input pin feeds the threaded filter's InputNotification.
 */
#include "audio/SNBasicCompression.h"

TSNBasicCompressor::TSNBasicCompressor(TComponent* AOwner) : TDFBasicThreadedEnableFilter(AOwner) {
    FOutputPin = Create<TDFPNBinarySourcePin>(this, FOutputLock, FInputLock,
                                              MakeMethod<&TSNBasicCompressor::OutputNotification>(this));
}

TSNBasicCompressor::~TSNBasicCompressor() {
    IPtr<IPNLockSection> S = FLock->StopLock();
    ::Free(FOutputPin);
}

TSNBasicDecompressor::TSNBasicDecompressor(TComponent* AOwner) : TDFBasicThreadedEnableFilter(AOwner) {
    FInputPin = Create<TDFPNBinarySinkPin>(
        this, FInputLock, MakeMethod<&TDFBasicThreadedFilter::InputNotification>(static_cast<TDFBasicThreadedFilter*>(this)));
}

TSNBasicDecompressor::~TSNBasicDecompressor() {
    IPtr<IPNLockSection> S = FLock->StopLock();
    ::Free(FInputPin);
}
