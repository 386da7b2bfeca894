/*
 * Links the form's two generic filters by hand: the first filter's start, data and stop handlers
 * become a start command, a copied block and a stop command on the second. Loaded binds the
 * component fields by name, hooks the audio output's played-out event and applies the file name
 * override before the base class finishes loading. CreateForm1 registers classes and handlers
 * once, creates the form, sets the file name, then reads the description, freeing the form if
 * reading throws.
 */
#include "app/Unit1.h"

#include "audio/SNAudioCompressor.h"
#include "audio/SNAudioDecompressor.h"
#include "audio/SNAudioOut.h"
#include "audio/SNWavePlayer.h"
#include "platform/streaming/PlatformFiler.h"
#include "streaming/DFGenericFilter.h"

// The second filter starts at 11025 whatever SampleRate the first one reports.
void TForm1::DFGenericFilter1Start(TObject* Sender, Real SampleRate) { StartSending(11025); }

void TForm1::DFGenericFilter1ProcessData(TObject* Sender, IPtr<IDFBlockBuffer> InBuffer,
                                         IPtr<IDFBlockBuffer>& OutBuffer, bool& SendOutputData) {
    // OutBuffer and SendOutputData are left as passed; the data leaves only through the second
    // filter.
    SendBlock(InBuffer->Read(), Integer(InBuffer->GetSize()));
}

void TForm1::DFGenericFilter1Stop(TObject* Sender) { StopSending(); }

void TForm1::FormDestroy(TObject* Sender) {
    // The fields are bound once the description is read; a form whose reading
    // failed early has none.
    if (SNWavePlayer1)
        SNWavePlayer1->Stop();
    // With OnStop cleared, no later stop of the first filter runs StopSending on the second one.
    if (DFGenericFilter1)
        DFGenericFilter1->SetOnStop({});
}

void TForm1::StartSending(Integer ARate) { DFGenericFilter2->SendStartCommand(ARate); }

void TForm1::SendBlock(const void* AData, Integer ASize) {
    // The bytes are copied into a new block buffer, so the sent block does not share the incoming
    // one.
    DFGenericFilter2->SendData(TDFBlockBuffer::CreateData(static_cast<const std::uint8_t*>(AData), Cardinal(ASize)));
}

void TForm1::StopSending() { DFGenericFilter2->SendStopCommand(); }

void TForm1::SNAudioOut1PlayedOut(TObject* Sender) {
    // Set before the callback, so a handler reading PlaybackEnded already sees true.
    FPlaybackEnded = true;
    if (OnPlaybackEnded)
        OnPlaybackEnded(this);
}

void TForm1::Loaded() {
    // The fields of the form class, bound by name as the components were read.
    auto Bind = [this](auto*& AField, const char* AName) {
        // dynamic_cast leaves the field null when no component has that name or it has another
        // class; later uses check for null.
        AField = dynamic_cast<std::remove_reference_t<decltype(AField)>>(FindComponent(AName));
    };
    Bind(Label1, "Label1");
    Bind(SNAudioCompressor1, "SNAudioCompressor1");
    Bind(DFGenericFilter1, "DFGenericFilter1");
    Bind(DFGenericFilter2, "DFGenericFilter2");
    Bind(SNAudioDecompressor1, "SNAudioDecompressor1");
    Bind(SNWavePlayer1, "SNWavePlayer1");
    Bind(SNAudioOut1, "SNAudioOut1");
    if (SNAudioOut1)
        SNAudioOut1->SetOnPlayedOut(MakeMethod<&TForm1::SNAudioOut1PlayedOut>(this));
    // The root is loaded before its components, so the player still waits
    // for its start-up hook and takes the new name without starting.
    if (!PlayFileName.empty() && SNWavePlayer1)
        SNWavePlayer1->SetFileName(PlayFileName);
    TForm::Loaded();
}

void RegisterUnit1() {
    // A function-local static initialized by a lambda, so repeated calls of CreateForm1 register
    // everything only once.
    static const bool Registered = [] {
        for (const TClassInfo* C : {&TLabel::StaticClass(), &TSNAudioCompressor::StaticClass(),
                                    &TDFGenericFilter::StaticClass(), &TSNAudioDecompressor::StaticClass(),
                                    &TSNWavePlayer::StaticClass(), &TSNAudioOut::StaticClass()})
            RegisterClass(*C);
        RegisterMethod<&TForm1::DFGenericFilter1Start>("DFGenericFilter1Start");
        RegisterMethod<&TForm1::DFGenericFilter1ProcessData>("DFGenericFilter1ProcessData");
        RegisterMethod<&TForm1::DFGenericFilter1Stop>("DFGenericFilter1Stop");
        RegisterMethod<&TForm1::FormDestroy>("FormDestroy");
        return true;
    }();
    (void)Registered;
}

TForm1* CreateForm1(TComponent* AOwner, const std::string& APlayFileName) {
    RegisterUnit1();
    TForm1* Form = Create<TForm1>(AOwner);
    // Set before the description is read so that Loaded can pass it to the player.
    Form->PlayFileName = APlayFileName;
    try {
        ReadComponentFromBytes(Form1Description(), Form);
    } catch (...) {
        Form->Free();
        // The form is freed before rethrowing, so a failed creation leaves the caller no
        // half-built form.
        throw;
    }
    return Form;
}
