// A small pin graph: a Float source pin feeds two sink pins that accept only
// Real values, so the framework inserts one Float-to-Real converter from the
// converter registry and shares it between both sinks. Two threads send
// values; every delivery is printed.
//
//     Float source --(Float)--> converter --(Real)--> sink A
//                                          \--(Real)--> sink B
#include <cstdio>
#include <mutex>
#include <thread>

#include "framework/FrameworkStartup.h"
#include "framework/PNPins.h"
#include "framework/PNStdTypesPins.h"

namespace {

std::mutex PrintLock;

// A sink pin that answers the Real stream only and prints what arrives.
class TPrintingSinkPin : public TPNSinkPin {
    PN_CLASS(TPrintingSinkPin, TPNSinkPin)
    TPrintingSinkPin(TComponent* AOwner, const char* AName) : TPNSinkPin(AOwner), FName(AName) {
        AddAnsweredStream(IPNRealStream::IID);
    }
    TPNNotifyResult DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                 TPNNotifyState State) override {
        std::lock_guard<std::mutex> G(PrintLock);
        if (auto* Value = dynamic_cast<TPNSuppliedRealOperation*>(Operation->Instance()))
            std::printf("%s: %-5g as %s%s (thread %u)\n", FName, Value->Value,
                        GetStreamTypeDisplayName(*DataTypeID).c_str(),
                        State.Contains(nsNewLink) ? ", new link" : "", CurrentThreadId());
        return {};
    }

private:
    const char* FName;
};

} // namespace

int main() {
    FrameworkStartup();
    {
        TComponent* Form = Create<TComponent>(nullptr);
        Form->SetName("Form1");
        auto* Source = Create<TPNFloatSourcePin>(Form);
        auto* A = Create<TPrintingSinkPin>(Form, "sink A");
        auto* B = Create<TPrintingSinkPin>(Form, "sink B");
        Source->SetValue(0.5f);
        A->Connect(Source); // each sink hears the current value at once
        B->Connect(Source);
        std::printf("converters between the source and its %d sinks: %d (%s)\n", Source->SinkCount(),
                    Source->ConverterCount(),
                    A->FormatConverter() ? A->FormatConverter()->Instance()->ClassName() : "none");

        auto Send = [&](float First) {
            for (int I = 0; I < 3; ++I)
                Source->Notify(NewOperation<TPNSuppliedSingleOperation>(First + I));
        };
        std::thread T1(Send, 10.0f), T2(Send, 20.0f);
        T1.join();
        T2.join();

        Free(A);
        Free(B);
        std::printf("after the sinks went: %d converters\n", Source->ConverterCount());
        Free(Source);
        Free(Form);
    }
    FrameworkShutdown();
    return 0;
}
