/*
 * Holds the shared Loaded log, the pin link storage, one-time registration and the demo form
 * builder. A pin writes its root's name as "Form" next to its links. When reading, that name is
 * kept in LoadFormName, and FixName swaps it for the current root's name in each link it reads
 * later, so a form loaded under another name keeps its links. MakeDemoForm registers the classes
 * first, then builds six components owned by the form and links them in pairs, storing each link
 * on both ends.
 */
#include "tests/platform/streaming/StreamingTestClasses.h"

namespace streaming_test {

// A function-local static, so the log exists from its first use. Nothing in this file clears it,
// so entries pile up across every load in the process.
std::vector<std::string>& LoadedLog() {
    static std::vector<std::string> Log;
    return Log;
}

// Climbs owners until one has no owner. FOwner must not be null, since the first step already
// dereferences it.
TComponent* TTestPin::RootOf() const {
    TComponent* Root = FOwner;
    while (Root->Owner())
        Root = Root->Owner();
    return Root;
}

// Only a prefix of the stored name plus a dot counts. With LoadFormName "Form1" and the root now
// "Form2", "Form1.DFGenericFilter1.InputPin" becomes "Form2.DFGenericFilter1.InputPin", while
// "Form10.X" is left alone. Before Form has been read, LoadFormName is empty and names pass
// through unchanged.
std::string TTestPin::FixName(const std::string& AName) const {
    if (!LoadFormName.empty() && AName.starts_with(LoadFormName + "."))
        return RootOf()->Name() + AName.substr(LoadFormName.size());
    return AName;
}

void TTestPin::DefineProperties(TFiler& Filer) {
    // One flag decides the storing of all three properties, so Form is written only for a pin that
    // has links. SourcePin's writer takes Links.front() only when the list is non-empty.
    bool HasLinks = !Links.empty();
    Filer.DefineProperty(
        "Form", [this](TReader& R) { LoadFormName = R.ReadIdent(); },
        [this](TWriter& W) { W.WriteIdent(RootOf()->Name()); }, HasLinks);
    if (FSource)
        Filer.DefineProperty(
            "SinkPins",
            [this](TReader& R) {
                R.ReadListBegin();
                // Cleared first, so reading again replaces the list instead of appending to it.
                Links.clear();
                while (!R.EndOfList())
                    Links.push_back(FixName(R.ReadIdent()));
                R.ReadListEnd();
            },
            [this](TWriter& W) {
                W.WriteListBegin();
                for (const std::string& L : Links)
                    W.WriteIdent(L);
                W.WriteListEnd();
            },
            HasLinks);
    else
        Filer.DefineProperty(
            "SourcePin", [this](TReader& R) { Links = {FixName(R.ReadIdent())}; },
            [this](TWriter& W) { W.WriteIdent(Links.front()); }, HasLinks);
}

void RegisterTestClasses() {
    // A static initialized from a lambda runs its body once per process, so repeated calls from
    // tests and the fuzz target register nothing twice.
    static const bool Done = [] {
        RegisterClass(TTestFilter::StaticClass());
        RegisterClass(TTestCompressor::StaticClass());
        RegisterClass(TTestPlayer::StaticClass());
        RegisterClass(TTestOut::StaticClass());
        RegisterMethod<&TTestForm::FormDestroy>("FormDestroy");
        // The handler is registered under the component's name, DFGenericFilter1Start, not under
        // the method's own name.
        RegisterMethod<&TTestForm::Filter1Start>("DFGenericFilter1Start");
        RegisterMethod<&TTestForm::Filter1Stop>("DFGenericFilter1Stop");
        return true;
    }();
    (void)Done;
}

namespace {
// A 54-byte codec block like the demo's "FormatData".
std::vector<std::uint8_t> CodecBlock() {
    // Fills each byte with I*37+11 cut to 8 bits, e.g. I = 7 gives 270, stored as 14, so the bytes
    // vary and a reordering would show. The first byte is then overwritten.
    std::vector<std::uint8_t> B(54);
    for (std::size_t I = 0; I < B.size(); ++I)
        B[I] = static_cast<std::uint8_t>(I * 37 + 11);
    B[0] = 50;
    return B;
}

// Each end stores the other end's full name, so every link is written twice: as a sink on the
// source pin and as the source on the sink pin.
void Link(TTestPin* ASource, TTestPin* ASink, const std::string& ASourceName,
          const std::string& ASinkName) {
    ASource->Links.push_back(ASinkName);
    ASink->Links.push_back(ASourceName);
}
} // namespace

TTestForm* MakeDemoForm(const std::string& AName) {
    RegisterTestClasses();
    TTestForm* Form = Create<TTestForm>(nullptr);
    Form->SetName(AName);
    Form->Caption = "Audio Compression Demo";
    Form->Left = 100;
    Form->OnDestroy = MakeMethod<&TTestForm::FormDestroy>(Form);

    auto* Compressor = Create<TTestCompressor>(Form);
    Compressor->SetName("SNAudioCompressor1");
    auto* Filter1 = Create<TTestFilter>(Form);
    Filter1->SetName("DFGenericFilter1");
    auto* Filter2 = Create<TTestFilter>(Form);
    Filter2->SetName("DFGenericFilter2");
    auto* Decompressor = Create<TTestCompressor>(Form);
    Decompressor->SetName("SNAudioDecompressor1");
    auto* Player = Create<TTestPlayer>(Form);
    Player->SetName("SNWavePlayer1");
    auto* Out = Create<TTestOut>(Form);
    Out->SetName("SNAudioOut1");

    // Link names start with the form's name and a dot, the prefix that FixName rewrites when the
    // form is read under another name.
    std::string F = AName + ".";
    Link(Player->OutputPin, Compressor->InputPin, F + "SNWavePlayer1.OutputPin",
         F + "SNAudioCompressor1.InputPin");
    Link(Compressor->OutputPin, Filter1->InputPin, F + "SNAudioCompressor1.OutputPin",
         F + "DFGenericFilter1.InputPin");
    Link(Filter2->OutputPin, Decompressor->InputPin, F + "DFGenericFilter2.OutputPin",
         F + "SNAudioDecompressor1.InputPin");
    Link(Decompressor->OutputPin, Out->InputPin, F + "SNAudioDecompressor1.OutputPin",
         F + "SNAudioOut1.InputPin");

    for (TTestCompressor* C : {Compressor, Decompressor}) {
        auto* Item = static_cast<TTestItem*>(C->Compressions->Add());
        Item->Caption = "mu-law";
        Item->Format->FormatData = CodecBlock();
    }
    Filter1->OnStart = MakeMethod<&TTestForm::Filter1Start>(Form);
    Filter1->OnStop = MakeMethod<&TTestForm::Filter1Stop>(Form);
    Filter1->Mode = TTestMode::tmRun;
    Filter1->Options = {TTestOption::toFast, TTestOption::toLoud};
    Filter2->BufferCount = 8;
    Player->FileName = "Demo.wav";
    Player->PlaySegment->StopSample = 100;
    Player->PlaySegment->Gain = 0; // zero floats are not stored
    Player->Rate = 1.5f;
    // 2^40 does not fit in 32 bits, so this value needs the 64-bit integer form.
    Player->Position = Int64(1) << 40;
    Out->Device->DeviceName = "Default";
    // A reference to a sibling, which a reader has to resolve by name within the same form.
    Out->Partner = Player;
    Out->Enabled = false;
    return Form;
}

} // namespace streaming_test
