// Unit Unit1: the demo's one window, Form1 of class TForm1. Its stored
// description (Unit1.form, compiled in) holds a label and six streaming
// components wired into one road:
//
//   SNWavePlayer1 -> SNAudioCompressor1 -> DFGenericFilter1 ..(handlers).. DFGenericFilter2
//     -> SNAudioDecompressor1 -> SNAudioOut1
//
// The two generic filters are joined only by the handlers below: every block
// the first one sees is copied into a new block buffer and sent out of the
// second one, which stands for a transmission link. Playback starts by itself
// when the description has been read (the player's start-up hook).
//
// Threads: the form is built, shown and destroyed on the main thread.
// DFGenericFilter1ProcessData runs on the player's clock thread, inside the
// first filter's output lock; DFGenericFilter1Start, DFGenericFilter1Stop and
// SNAudioOut1PlayedOut run on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/PlatformForms.h"
#include "streaming/DFSimpleDataBufferTyped.h"

class TDFGenericFilter;
class TSNAudioCompressor;
class TSNAudioDecompressor;
class TSNAudioOut;
class TSNWavePlayer;

class TForm1 : public TForm {
    PN_CLASS(TForm1, TForm)

    explicit TForm1(TComponent* AOwner) : TForm(AOwner) {}

    // The components, bound by name when the description has been read.
    TLabel* Label1 = nullptr;
    TSNAudioCompressor* SNAudioCompressor1 = nullptr;
    TDFGenericFilter* DFGenericFilter1 = nullptr;
    TDFGenericFilter* DFGenericFilter2 = nullptr;
    TSNAudioDecompressor* SNAudioDecompressor1 = nullptr;
    TSNWavePlayer* SNWavePlayer1 = nullptr;
    TSNAudioOut* SNAudioOut1 = nullptr;

    // Handlers named in the description.
    void DFGenericFilter1Start(TObject* Sender, Real SampleRate);
    void DFGenericFilter1ProcessData(TObject* Sender, IPtr<IDFBlockBuffer> InBuffer,
                                     IPtr<IDFBlockBuffer>& OutBuffer, bool& SendOutputData);
    void DFGenericFilter1Stop(TObject* Sender);
    void FormDestroy(TObject* Sender);

    // The audio output's OnPlayedOut, bound when the description has been
    // read (the stored description names only the four handlers above).
    void SNAudioOut1PlayedOut(TObject* Sender);

    // A file name that replaces the stored "Demo.wav"; set before the
    // description is read (CreateForm1 does).
    std::string PlayFileName;

    // Whether playback has run to its end: the audio output has played out
    // the stream the player ended (its OnPlayedOut has run).
    bool PlaybackEnded() const { return FPlaybackEnded; }
    // Runs on the main thread once playback has run to its end (the
    // headless program ends its loop there).
    TNotifyEvent OnPlaybackEnded;

    void Loaded() override;

private:
    bool FPlaybackEnded = false; // main thread only
    void StartSending(Integer ARate);
    void SendBlock(const void* AData, Integer ASize);
    void StopSending();
};

// The description compiled into the program (binary, made from Unit1.form at
// build time).
const std::vector<std::uint8_t>& Form1Description();

// Registers the classes and handlers the description names (once).
void RegisterUnit1();

// Form1, owned by AOwner, created from its description: the components are
// created and wired, and playback starts. APlayFileName, when not empty,
// replaces "Demo.wav". An exception while the description is read (for
// example a missing wave file) frees what was made and propagates.
TForm1* CreateForm1(TComponent* AOwner, const std::string& APlayFileName = {});
