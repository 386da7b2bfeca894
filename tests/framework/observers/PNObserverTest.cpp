// Change observers: directions of the fan-outs, swallowed exceptions, and an
// empty list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/FrameworkStartup.h"
#include "framework/PNPins.h"

namespace {

// Shared log that every recorder appends to, one "name:event" entry per callback. SetUp clears it,
// and each case clears it again, so a check sees only the calls made since then.
std::vector<std::string> Heard;

// Change observer that logs each callback under its own name. When built with AThrow it raises
// after logging, so one test can check both the order in which observers are called and that a
// raising observer does not stop the others.
class TRecorder : public TInterfacedObject, public IPNChangeObserver {
    PN_CLASS(TRecorder, TInterfacedObject)
    TRecorder(const char* AName, bool AThrow = false) : FName(AName), FThrow(AThrow) {}
    void PinCreated(TPNBasicPin*) override { Hear("PinCreated"); }
    void PinDestroying(TPNBasicPin*, Boolean) override { Hear("PinDestroying"); }
    void PinChanged(TPNBasicPin*) override { Hear("PinChanged"); }
    void PinLinked(TPNBasicPin*, TPNPinObject*) override { Hear("PinLinked"); }
    void PinUnlinked(TPNBasicPin*, TPNPinObject*) override { Hear("PinUnlinked"); }
    void PinListCreated(TPNPinList*) override { Hear("PinListCreated"); }
    void PinListDestroying(TPNPinList*) override { Hear("PinListDestroying"); }
    void PinListChanged(TPNPinList*) override { Hear("PinListChanged"); }
    void PinListPinAdded(TPNPinList*, TPNBasicPin*, Integer) override { Hear("PinListPinAdded"); }
    void PinListPinRemoved(TPNPinList*, TPNBasicPin*, Integer) override { Hear("PinListPinRemoved"); }
    void PinListPinsSwapped(TPNPinList*, TPNBasicPin*, Integer, Integer, TPNBasicPin*) override {
        Hear("PinListPinsSwapped");
    }
    void DispatcherCreated(TPNStateDispatcher*) override { Hear("DispatcherCreated"); }
    void DispatcherDestroying(TPNStateDispatcher*, Boolean) override { Hear("DispatcherDestroying"); }
    void DispatcherChanged(TPNStateDispatcher*) override { Hear("DispatcherChanged"); }
    // Answers a query for IPNChangeObserver itself and passes any other interface to the base;
    // this is what lets the recorder be handed to RegisterChangeObserver.
    bool GetInterface(const TGUID& IID, void** Obj) override {
        return GetInterfaceOf<IPNChangeObserver>(this, IID, Obj) || TInterfacedObject::GetInterface(IID, Obj);
    }

private:
    // The entry is written before the throw, so a raising observer's call still shows up in Heard.
    void Hear(const char* What) {
        Heard.push_back(std::string(FName) + ":" + What);
        if (FThrow)
            throw Exception("observer failed");
    }
    // The name is stored as a raw pointer, so it must outlive the recorder; string literals do.
    const char* FName;
    bool FThrow;
};

class PNObserverTest : public ::testing::Test {
protected:
    // The framework is started before each test and shut down after it, so observers registered in
    // one test are not still listening in the next.
    void SetUp() override {
        FrameworkStartup();
        Heard.clear();
    }
    void TearDown() override { FrameworkShutdown(); }
};

// With no observer registered, notifications, even with null arguments, return without reaching
// any recorder.
TEST_F(PNObserverTest, EmptyListCallsNothing) {
    NotifyPinCreated(nullptr);
    NotifyDispatcherChanged(nullptr);
    EXPECT_TRUE(Heard.empty());
}

// A is registered before B, so "first to last" means A's entry comes before B's. Because A raises
// on every call, a B entry in the log shows that the exception did not stop the fan-out.
TEST_F(PNObserverTest, EveryFanOutInItsDirectionAndFailuresSwallowed) {
    RegisterChangeObserver(CreateRef<TRecorder>("A", true)); // A raises every time
    RegisterChangeObserver(CreateRef<TRecorder>("B"));
    // Each case fires one notification and says whether observers hear it in registration order
    // (true) or in reverse (false).
    struct TCase {
        void (*Fire)();
        const char* Name;
        bool FirstToLast;
    } Cases[] = {
        {[] { NotifyPinCreated(nullptr); }, "PinCreated", true},
        {[] { NotifyPinDestroying(nullptr, false); }, "PinDestroying", false},
        {[] { NotifyPinChanged(nullptr); }, "PinChanged", false},
        {[] { NotifyPinLinked(nullptr, nullptr); }, "PinLinked", true},
        {[] { NotifyPinUnlinked(nullptr, nullptr); }, "PinUnlinked", false},
        {[] { NotifyPinListCreated(nullptr); }, "PinListCreated", true},
        {[] { NotifyPinListDestroying(nullptr); }, "PinListDestroying", false},
        {[] { NotifyPinListChanged(nullptr); }, "PinListChanged", true},
        {[] { NotifyPinListPinAdded(nullptr, nullptr, 0); }, "PinListPinAdded", true},
        {[] { NotifyPinListPinRemoved(nullptr, nullptr, 0); }, "PinListPinRemoved", false},
        {[] { NotifyPinListPinsSwapped(nullptr, nullptr, 0, 1, nullptr); }, "PinListPinsSwapped", true},
        {[] { NotifyDispatcherCreated(nullptr); }, "DispatcherCreated", true},
        {[] { NotifyDispatcherDestroying(nullptr, false); }, "DispatcherDestroying", false},
        {[] { NotifyDispatcherChanged(nullptr); }, "DispatcherChanged", true},
    };
    for (const TCase& C : Cases) {
        Heard.clear();
        C.Fire(); // returns normally although A raised
        std::string A = std::string("A:") + C.Name, B = std::string("B:") + C.Name;
        // For example, PinDestroying runs last to first, so the expected log is
        // {"B:PinDestroying", "A:PinDestroying"}; PinCreated runs first to last and gives the A
        // entry first.
        EXPECT_EQ(Heard, C.FirstToLast ? (std::vector<std::string>{A, B}) : (std::vector<std::string>{B, A}))
            << C.Name;
    }
}

// After UnregisterChangeObserver the second PinChanged reaches nobody, so only the first call is
// logged.
TEST_F(PNObserverTest, UnregisteredObserverHearsNoMore) {
    IPtr<IPNChangeObserver> A(Create<TRecorder>("A"));
    RegisterChangeObserver(A);
    NotifyPinChanged(nullptr);
    UnregisterChangeObserver(A);
    NotifyPinChanged(nullptr);
    EXPECT_EQ(Heard, std::vector<std::string>{"A:PinChanged"});
}

} // namespace
