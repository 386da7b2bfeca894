// The pins example's graph, built against the installed package alone: a
// Float source pin feeds two sink pins that accept only Real values, through
// one Float-to-Real converter from the converter registry that both share.
// Each sink must hold the source's value once linked; then two threads send
// three values each, and each sink must receive all six as Real, each
// thread's in the order sent. Exits with 1 and names what differs otherwise.
//
//     Float source --(Float)--> converter --(Real)--> sink A
//                                          \--(Real)--> sink B
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/ProgramStartup.h"
#include "framework/PNPins.h"
#include "framework/PNStdTypesPins.h"

namespace {

// Answers the Real stream only; records every Real value that arrives, and
// counts whatever else does.
class TRecordingSinkPin : public TPNSinkPin {
    PN_CLASS(TRecordingSinkPin, TPNSinkPin)
    explicit TRecordingSinkPin(TComponent* AOwner) : TPNSinkPin(AOwner) {
        AddAnsweredStream(IPNRealStream::IID);
    }
    TPNNotifyResult DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                 TPNNotifyState) override {
        std::lock_guard<std::mutex> G(Lock);
        auto* Value = dynamic_cast<TPNSuppliedRealOperation*>(Operation->Instance());
        if (Value && *DataTypeID == IPNRealStream::IID)
            Values.push_back(Value->Value);
        else
            ++Others;
        return {};
    }

    // What has arrived since the last call.
    std::vector<Real> Take() {
        std::lock_guard<std::mutex> G(Lock);
        return std::exchange(Values, {});
    }
    int OthersReceived() {
        std::lock_guard<std::mutex> G(Lock);
        return Others;
    }

private:
    std::mutex Lock;
    std::vector<Real> Values; // guarded by Lock
    int Others = 0;           // guarded by Lock
};

int Failures = 0;

void Expect(bool Holds, const char* What) {
    if (!Holds) {
        std::fprintf(stderr, "pins_graph: %s\n", What);
        ++Failures;
    }
}

void Report(const char* Name, const char* What, const std::vector<Real>& Values) {
    std::fprintf(stderr, "pins_graph: %s %s:", Name, What);
    for (Real V : Values)
        std::fprintf(stderr, " %g", V);
    std::fprintf(stderr, "\n");
    ++Failures;
}

void ExpectLinked(TRecordingSinkPin* Sink, const char* Name) {
    const std::vector<Real> Values = Sink->Take();
    if (Values.empty() || Values.back() != 0.5)
        Report(Name, "does not hold the source's 0.5 once linked; received", Values);
}

// Sent: 10 11 12 from one thread, 20 21 22 from the other.
void ExpectSent(TRecordingSinkPin* Sink, const char* Name) {
    const std::vector<Real> Values = Sink->Take();
    std::vector<Real> First, Second;
    for (Real V : Values)
        (V < 20 ? First : Second).push_back(V);
    if (First != std::vector<Real>{10, 11, 12} || Second != std::vector<Real>{20, 21, 22})
        Report(Name, "did not receive 10 11 12 and 20 21 22, each in order; received", Values);
    if (const int Others = Sink->OthersReceived(); Others != 0) {
        std::fprintf(stderr, "pins_graph: %s received %d operations that are not Real values\n", Name, Others);
        ++Failures;
    }
}

} // namespace

int main() {
    ProgramStartup();
    {
        TComponent* Form = Create<TComponent>(nullptr);
        auto* Source = Create<TPNFloatSourcePin>(Form);
        auto* A = Create<TRecordingSinkPin>(Form);
        auto* B = Create<TRecordingSinkPin>(Form);
        Source->SetValue(0.5f);
        A->Connect(Source);
        B->Connect(Source);
        ExpectLinked(A, "sink A");
        ExpectLinked(B, "sink B");
        Expect(Source->SinkCount() == 2, "the source does not have two sinks");
        Expect(Source->ConverterCount() == 1, "the sinks do not share one converter");
        Expect(A->FormatConverter() != nullptr && A->FormatConverter() == B->FormatConverter(),
               "the sinks are not fed through the same converter");

        auto Send = [&](float First) {
            for (int I = 0; I < 3; ++I)
                Source->Notify(NewOperation<TPNSuppliedSingleOperation>(First + I));
        };
        std::thread T1(Send, 10.0f), T2(Send, 20.0f);
        T1.join();
        T2.join();
        ExpectSent(A, "sink A");
        ExpectSent(B, "sink B");

        Free(A);
        Free(B);
        Expect(Source->ConverterCount() == 0, "the converter outlived the sinks");
        Free(Source);
        Free(Form);
    }
    ProgramShutdown();
    if (Failures == 0)
        std::printf("pins_graph: both sinks received 0.5, then 10 11 12 and 20 21 22, as Real through one converter\n");
    return Failures == 0 ? 0 : 1;
}
