/*
 * Implements the audio-output test rig. The constructor points the wave-out mapper at a temporary
 * file (or at a given target) and turns on the file sink's log. It then builds a "Form1" owner
 * holding a source component and an SNAudioOut wired to the source's pin, with the output's errors
 * and warnings collected under ReportLock. Tests call StartWave before Send, so that buffers take
 * the current format, and read results back through the sink's log or the file's data chunk.
 */
#include "AudioOutTestSupport.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/ThreadTestSupport.h"

TSNWaveFormatExtensible PcmWaveFormat(Word AChannels, Cardinal ARate, Word ABits) {
    // The mask sets one bit per channel: 2 channels gives (1 << 2) - 1 = 3.
    return SNPcmWaveFormat(AChannels, ARate, ABits, (1u << AChannels) - 1);
}

std::string AudioOutTempPath(const std::string& AStem) {
    // Run is drawn once per process and Counter rises on each call, so paths differ across calls
    // and across processes sharing the temporary folder.
    static const unsigned Run = std::random_device{}();
    static std::atomic<int> Counter{0};
    return (std::filesystem::temp_directory_path() /
            ("pn_audioout_" + AStem + "_" + std::to_string(Run) + "_" + std::to_string(++Counter) + ".wav"))
        .string();
}

std::string ReadWholeFile(const std::string& APath) {
    std::ifstream In(APath, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

std::string WavData(const std::string& AFile) {
    // The data chunk follows a 16- or 40-byte fmt chunk.
    const std::size_t At = AFile.find("data", 12);
    if (At == std::string::npos || AFile.size() < At + 8)
        return {};
    std::uint32_t Size = 0;
    // The size is read little-endian from the four bytes after the tag; substr clips it if the
    // file ends early.
    for (int I = 0; I < 4; ++I)
        Size |= static_cast<std::uint32_t>(static_cast<unsigned char>(AFile[At + 4 + I])) << (8 * I);
    return AFile.substr(At + 8, Size);
}

TSourceComponent::TSourceComponent(TComponent* AOwner) : TBufferRecorder(AOwner) {
    FPin = Create<TSNPNAudioSourcePin>(this, nullptr, nullptr, MakeMethod<&TSourceComponent::Handle>(this));
}

TSourceComponent::~TSourceComponent() { ::Free(FPin); }

TPNNotifyResult TSourceComponent::Handle(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                         const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State) {
    // With Record off nothing is kept, but the master-pump hook below still runs.
    if (Record)
        Received(Sender, DataTypeID, Operation, State);
    if (OperationOf<TPNMasterPumpOperation>(Operation) && OnMasterPump)
        OnMasterPump();
    return {};
}

Integer TSourceComponent::MasterPumps() {
    Integer N = 0;
    // The count comes from the recorded kinds, so it stays at zero for pumps that arrived while
    // Record was off.
    for (const std::string& K : Kinds())
        N += K == "TPNMasterPumpOperation";
    return N;
}

TClockCounter::TClockCounter(TComponent* AOwner) : TComponent(AOwner) {
    FPin = Create<TPNClockSinkPin>(this, MakeMethod<&TClockCounter::Tick>(this));
}

TClockCounter::~TClockCounter() { ::Free(FPin); }

TAudioOutRig::TAudioOutRig(const std::string& ATarget) : FPath(AudioOutTempPath("out")) {
    WaveOutSetMapperSetting(ATarget.empty() ? "filefast:" + FPath : ATarget);
    WaveFileSinkLogging(true);
    Form = Create<TComponent>(nullptr);
    Form->SetName("Form1");
    Source = Create<TSourceComponent>(Form);
    Out = Create<TSNAudioOut>(Form);
    Out->SetName("SNAudioOut1");
    Out->SetOnError(MakeMethod<&TAudioOutRig::Error>(this));
    Out->SetOnWarning(MakeMethod<&TAudioOutRig::Warning>(this));
    EXPECT_TRUE(Out->InputPin()->Connect(Source->Pin()));
}

TAudioOutRig::~TAudioOutRig() {
    // Emptied before the form is freed, so a pump that arrives during teardown skips the hook.
    Source->OnMasterPump = nullptr;
    ::Free(Form);
    WaveOutSetMapperSetting(std::nullopt);
    std::filesystem::remove(FPath);
    const std::filesystem::path Path(FPath);
    // Numbered files share the output file's stem followed by a dash.
    const std::string Numbered = Path.stem().string() + "-";
    for (const auto& E : std::filesystem::directory_iterator(Path.parent_path()))
        if (E.path().filename().string().starts_with(Numbered))
            std::filesystem::remove(E.path());
}

std::string TAudioOutRig::StreamFile() {
    // The first "file " entry in the sink's log wins; with none, the rig's own path is returned.
    for (const std::string& E : Log())
        if (E.starts_with("file "))
            return E.substr(5);
    return FPath;
}

void TAudioOutRig::Error(TObject*, std::string Text, Integer Code, bool& Handled) {
    std::lock_guard<std::mutex> G(ReportLock);
    Errors.push_back({Text, Code});
    // Whether the error counts as handled is left to the test through HandleErrors.
    Handled = HandleErrors;
}

void TAudioOutRig::Warning(TObject*, std::string Text, Integer Code) {
    std::lock_guard<std::mutex> G(ReportLock);
    Warnings.push_back({Text, Code});
}

void TAudioOutRig::StartWave(Word AChannels, Cardinal ARate, Word ABits) {
    FFormat = PcmWaveFormat(AChannels, ARate, ABits);
    // Sent is reset here so that it holds only the bytes of this wave.
    Sent.clear();
    Send(NewOperation<TPNStartWaveOperation>(&FFormat, false));
}

std::string TAudioOutRig::Send(Cardinal AFrames, std::uint32_t ASeed) {
    // Size is frames times block align: 1024 frames of 16-bit stereo make 4096 bytes. The same
    // seed always gives the same bytes.
    std::string Bytes(AFrames * FFormat.Format.nBlockAlign, '\0');
    std::mt19937 Random(ASeed);
    for (char& B : Bytes)
        B = static_cast<char>(Random());
    IPtr<TSNAudioBuffer> Buffer =
        TSNAudioBuffer::CreateData(Bytes.data(), static_cast<Integer>(FFormat.Format.nSamplesPerSec),
                                   FFormat.Format.wBitsPerSample, FFormat.Format.nChannels,
                                   static_cast<Integer>(AFrames));
    Source->Pin()->SubmitBuffer(Buffer.Get());
    Sent += Bytes;
    return Bytes;
}

void TAudioOutRig::Stop() { Send(NewOperation<TPNStopOperation>()); }

bool TAudioOutRig::WaitAllPlayed(std::uint64_t ATimeoutMs) {
    // Done only when the device holds no buffers and no operations wait in the queue.
    return WaitUntil([&] { return Out->BuffersAtDevice() == 0 && Out->QueuedOperations() == 0; }, ATimeoutMs);
}

std::vector<std::size_t> TAudioOutRig::Find(const std::string& AEntry) {
    std::vector<std::size_t> At;
    const std::vector<std::string> L = Log();
    for (std::size_t I = 0; I < L.size(); ++I)
        if (L[I] == AEntry)
            At.push_back(I);
    return At;
}
