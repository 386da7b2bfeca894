// An example of the framework at work: start-up registers the standard
// stream types, a component changes a property through its lock, and a timer
// component ticks three times under the main thread's message loop before the
// program shuts the framework down again.
#include <cstdio>

#include "framework/CBComponent.h"
#include "framework/CBComponentTimer.h"
#include "framework/FrameworkStartup.h"
#include "framework/PNPins.h"

namespace {

class TExampleComponent : public TCBComponent {
    PN_CLASS(TExampleComponent, TCBComponent)
    explicit TExampleComponent(TComponent* AOwner) : TCBComponent(AOwner) {}

    void SetBlockSize(Integer AValue) { FLock->SetterMin(FBlockSize, AValue, 1); }
    Integer BlockSize() { return FLock->Getter(FBlockSize); }

    void Tick(TObject* Sender) {
        ++FTicks;
        std::printf("tick %d\n", FTicks);
        if (FTicks == 3)
            PostQuitMessage();
    }

protected:
    void InitComponent() override { std::puts("component initialised"); }
    void PropertyChanged() override { std::puts("property changed"); }

private:
    Integer FBlockSize = 1024;
    int FTicks = 0;
};

} // namespace

int main() {
    FrameworkStartup();
    std::printf("%zu stream types, %zu converters registered\n", StreamTypeRegistry.size(),
                TypeConverterRegistry.size());
    for (const TPNStreamTypeEntry& Entry : StreamTypeRegistry)
        if (!Entry.Name.empty())
            std::printf("  %-22s %s\n", Entry.Name.c_str(), StreamTypeIDToString(Entry.ID).c_str());

    auto* Component = Create<TExampleComponent>(nullptr);
    Component->SetBlockSize(0); // raised to the minimum of 1
    std::printf("block size %d\n", Component->BlockSize());

    auto* Timer = Create<TCBTimer>(Component);
    Timer->SetOnTimer(MakeMethod<&TExampleComponent::Tick>(Component));
    Timer->SetInterval(100);
    RunMessageLoop();

    Component->Free(); // frees the timer it owns
    FrameworkShutdown();
    return 0;
}
