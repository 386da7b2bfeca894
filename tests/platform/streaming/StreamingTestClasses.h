// Small components shaped like the demo form's, for the streaming tests and
// the form-reader fuzz target: a form with event handlers, six components
// with nested settings objects, a collection whose items carry binary data,
// pin-like sub-objects that store their links as defined properties, and a
// legacy property name claimed by DefineProperties.
#pragma once

#include <string>
#include <vector>

#include "platform/streaming/PlatformFiler.h"

enum class TTestMode : std::uint8_t { tmIdle, tmRun, tmHold };
enum class TTestOption : std::uint8_t { toFast, toSafe, toLoud };
using TTestOptions = TSet<TTestOption>;
PN_ENUM_NAMES(TTestMode, "tmIdle", "tmRun", "tmHold")
PN_ENUM_NAMES(TTestOption, "toFast", "toSafe", "toLoud")

namespace streaming_test {

// Order in which Loaded ran, as component names.
std::vector<std::string>& LoadedLog();

// Stands in for a pin: stores its root's name as "Form" and its links as a
// list of identifiers ("SinkPins") or one identifier ("SourcePin"). Names
// read back have a stored form name replaced by the current root's name.
class TTestPin : public TPersistent {
    PN_CLASS(TTestPin, TPersistent)

    TTestPin(TComponent* AOwner, bool ASource) : FOwner(AOwner), FSource(ASource) {}

    std::vector<std::string> Links; // names with root: "Form1.Filter1.InputPin"
    std::string LoadFormName;

protected:
    void DefineProperties(TFiler& Filer) override;

private:
    TComponent* RootOf() const;
    std::string FixName(const std::string& AName) const;

    TComponent* FOwner;
    bool FSource;
};

class TTestSettings : public TPersistent {
    PN_CLASS(TTestSettings, TPersistent)

    static void DeclareProperties(TPropertyDeclarer<TTestSettings>& P) {
        P.Property("Enabled", &TTestSettings::Enabled).Default(false);
        P.Property("StopSample", &TTestSettings::StopSample).Default(-1);
        P.Property("Gain", &TTestSettings::Gain);
        P.Property("DeviceName", &TTestSettings::DeviceName);
    }
    bool Enabled = false;
    Int64 StopSample = -1;
    double Gain = 5.0; // a non-zero constructor value
    std::string DeviceName;
};

class TTestFormat : public TPersistent {
    PN_CLASS(TTestFormat, TPersistent)
    std::vector<std::uint8_t> FormatData;

protected:
    void DefineProperties(TFiler& Filer) override {
        Filer.DefineBinaryProperty(
            "FormatData", [this](const std::vector<std::uint8_t>& D) { FormatData = D; },
            [this](std::vector<std::uint8_t>& D) { D = FormatData; }, !FormatData.empty());
    }
};

class TTestItem : public TCollectionItem {
    PN_CLASS(TTestItem, TCollectionItem)

    explicit TTestItem(TCollection* ACollection) : TCollectionItem(ACollection) {}
    ~TTestItem() override { Format->Free(); }
    TTestFormat* GetFormat() const { return Format; }
    static void DeclareProperties(TPropertyDeclarer<TTestItem>& P) {
        P.Property("Caption", &TTestItem::Caption);
        P.Property("Format", &TTestItem::GetFormat);
    }
    std::string Caption;
    TTestFormat* Format = Create<TTestFormat>();
};

// Base of the six components: an input and an output pin.
class TTestComponent : public TComponent {
    PN_CLASS(TTestComponent, TComponent)

    explicit TTestComponent(TComponent* AOwner) : TComponent(AOwner) {}
    ~TTestComponent() override {
        InputPin->Free();
        OutputPin->Free();
    }
    void Loaded() override {
        TComponent::Loaded();
        LoadedLog().push_back(Name());
        ++LoadedCount;
    }
    TTestPin* GetInputPin() const { return InputPin; }
    TTestPin* GetOutputPin() const { return OutputPin; }
    static void DeclareProperties(TPropertyDeclarer<TTestComponent>& P) {
        P.Property("Enabled", &TTestComponent::Enabled).Default(true);
        P.Property("InputPin", &TTestComponent::GetInputPin);
        P.Property("OutputPin", &TTestComponent::GetOutputPin);
    }
    bool Enabled = true;
    int LoadedCount = 0;
    TTestPin* InputPin = Create<TTestPin>(this, false);
    TTestPin* OutputPin = Create<TTestPin>(this, true);
};

using TStartEvent = TMethod<void(TObject* Sender, double SampleRate)>;

class TTestFilter : public TTestComponent {
    PN_CLASS(TTestFilter, TTestComponent)

    explicit TTestFilter(TComponent* AOwner) : TTestComponent(AOwner) {}
    static void DeclareProperties(TPropertyDeclarer<TTestFilter>& P) {
        P.Property("Mode", &TTestFilter::Mode).Default(TTestMode::tmIdle);
        P.Property("Options", &TTestFilter::Options);
        P.Property("BufferCount", &TTestFilter::BufferCount).Default(4);
        P.Property("OnStart", &TTestFilter::OnStart);
        P.Property("OnStop", &TTestFilter::OnStop);
    }
    TTestMode Mode = TTestMode::tmIdle;
    TTestOptions Options;
    Integer BufferCount = 4;
    TStartEvent OnStart;
    TNotifyEvent OnStop;

protected:
    // "QueueSize" is the old name of BufferCount: read, never written.
    void DefineProperties(TFiler& Filer) override {
        TTestComponent::DefineProperties(Filer);
        Filer.DefineProperty(
            "QueueSize", [this](TReader& R) { BufferCount = static_cast<Integer>(R.ReadInteger()); },
            nullptr, false);
    }
};

class TTestCollection : public TCollection {
    PN_CLASS(TTestCollection, TCollection)
    TTestCollection() : TCollection(TTestItem::StaticClass()) {}
};

class TTestCompressor : public TTestComponent {
    PN_CLASS(TTestCompressor, TTestComponent)

    explicit TTestCompressor(TComponent* AOwner) : TTestComponent(AOwner) {}
    ~TTestCompressor() override { Compressions->Free(); }
    TTestCollection* GetCompressions() const { return Compressions; }
    static void DeclareProperties(TPropertyDeclarer<TTestCompressor>& P) {
        P.Property("Compressions", &TTestCompressor::GetCompressions);
    }
    TTestCollection* Compressions = Create<TTestCollection>();
};

class TTestPlayer : public TTestComponent {
    PN_CLASS(TTestPlayer, TTestComponent)

    explicit TTestPlayer(TComponent* AOwner) : TTestComponent(AOwner) {}
    ~TTestPlayer() override { PlaySegment->Free(); }
    TTestSettings* GetPlaySegment() const { return PlaySegment; }
    static void DeclareProperties(TPropertyDeclarer<TTestPlayer>& P) {
        P.Property("FileName", &TTestPlayer::FileName);
        P.Property("PlaySegment", &TTestPlayer::GetPlaySegment);
        P.Property("Rate", &TTestPlayer::Rate);
        P.Property("Position", &TTestPlayer::Position).Default(0);
    }
    std::string FileName;
    TTestSettings* PlaySegment = Create<TTestSettings>();
    float Rate = 0;
    Int64 Position = 0;
};

class TTestOut : public TTestComponent {
    PN_CLASS(TTestOut, TTestComponent)

    explicit TTestOut(TComponent* AOwner) : TTestComponent(AOwner) {}
    ~TTestOut() override { Device->Free(); }
    TTestSettings* GetDevice() const { return Device; }
    void SetPartner(TTestComponent* A) { Partner = A; }
    static void DeclareProperties(TPropertyDeclarer<TTestOut>& P) {
        P.Property("Device", &TTestOut::GetDevice);
        P.Property("Partner", &TTestOut::Partner, &TTestOut::SetPartner);
    }
    TTestSettings* Device = Create<TTestSettings>();
    TTestComponent* Partner = nullptr; // a reference to another component
};

class TTestForm : public TComponent {
    PN_CLASS(TTestForm, TComponent)

    explicit TTestForm(TComponent* AOwner) : TComponent(AOwner) {}
    void Loaded() override {
        TComponent::Loaded();
        LoadedLog().push_back(Name());
    }
    static void DeclareProperties(TPropertyDeclarer<TTestForm>& P) {
        P.Property("Caption", &TTestForm::Caption);
        P.Property("Left", &TTestForm::Left);
        P.Property("Color", &TTestForm::Color).Default(MakeColor(0));
        P.Property("OnDestroy", &TTestForm::OnDestroy);
    }
    void FormDestroy(TObject* Sender) { ++Destroyed; }
    void Filter1Start(TObject* Sender, double SampleRate) { StartRate = SampleRate; }
    void Filter1Stop(TObject* Sender) { ++Stopped; }

    std::string Caption;
    Integer Left = 0;
    TColor Color = MakeColor(0);
    TNotifyEvent OnDestroy;
    int Destroyed = 0, Stopped = 0;
    double StartRate = 0;
};

// Registers the classes and the form's handlers (once).
void RegisterTestClasses();

// The demo-shaped form: six components, linked on both ends, with nested
// settings, a collection with binary data and event handlers.
TTestForm* MakeDemoForm(const std::string& AName = "Form1");

} // namespace streaming_test
